#include "ml/kernels/QuantizedKernels.h"

#include "ml/kernels/Blas.h"
#include "ml/kernels/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include <vector>

namespace {

struct RowView {
    const std::uint32_t* words;
    const std::uint16_t* scales;
    const std::uint16_t* biases;
};

RowView row(const QuantizedMatrix& w, std::int64_t r) {
    return {w.words + r * w.wordsPerRow(), w.scales + r * w.groupsPerRow(), w.biases + r * w.groupsPerRow()};
}

// Σ x over each group: the bias term of a group is bias·Σx, shared by every row.
std::vector<float> groupSums(const QuantizedMatrix& w, const float* x) {
    std::vector<float> sums(std::size_t(w.groupsPerRow()), 0.0f);
    for (std::int64_t g = 0; g < w.groupsPerRow(); ++g) {
        for (int k = 0; k < w.groupSize; ++k)
            sums[std::size_t(g)] += x[g * w.groupSize + k];
    }
    return sums;
}

void matVecPortable(const QuantizedMatrix& w, const float* x, const float* sums, float* y, std::int64_t r0,
                    std::int64_t r1) {
    const int perWord = 32 / w.bits;
    const std::uint32_t mask = (1u << w.bits) - 1;
    const int wordsPerGroup = w.groupSize / perWord;
    for (std::int64_t r = r0; r < r1; ++r) {
        const RowView v = row(w, r);
        float acc = 0.0f;
        for (std::int64_t g = 0; g < w.groupsPerRow(); ++g) {
            const std::uint32_t* words = v.words + g * wordsPerGroup;
            const float* xs = x + g * w.groupSize;
            float dot = 0.0f;
            for (int k = 0; k < wordsPerGroup; ++k) {
                for (int j = 0; j < perWord; ++j)
                    dot += float(words[k] >> (w.bits * j) & mask) * xs[k * perWord + j];
            }
            acc += bf16ToFloat(v.scales[g]) * dot + bf16ToFloat(v.biases[g]) * sums[g];
        }
        y[r] = acc;
    }
}

void dequantizePortable(const QuantizedMatrix& w, std::int64_t r0, std::int64_t r1, float* out) {
    const int perWord = 32 / w.bits;
    const std::uint32_t mask = (1u << w.bits) - 1;
    for (std::int64_t r = r0; r < r1; ++r) {
        const RowView v = row(w, r);
        float* o = out + (r - r0) * w.columns;
        for (std::int64_t c = 0; c < w.columns; ++c) {
            const std::int64_t g = c / w.groupSize;
            const std::uint32_t q = v.words[c / perWord] >> (w.bits * (c % perWord)) & mask;
            o[c] = bf16ToFloat(v.scales[g]) * float(q) + bf16ToFloat(v.biases[g]);
        }
    }
}

// Eight codes of the 4-bit word as floats, lowest nibble in lane 0.
__attribute__((target("avx2,fma"))) inline __m256 nibbles(std::uint32_t word) {
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i codes =
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(word)), shifts), _mm256_set1_epi32(0xf));
    return _mm256_cvtepi32_ps(codes);
}

// Eight codes of two 8-bit words (consecutive in memory), lowest byte in lane 0.
__attribute__((target("avx2,fma"))) inline __m256 bytes(const std::uint32_t* words) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(words))));
}

__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v) {
    const __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 sum2 = _mm_add_ps(sum4, _mm_movehl_ps(sum4, sum4));
    return _mm_cvtss_f32(_mm_add_ss(sum2, _mm_shuffle_ps(sum2, sum2, 1)));
}

// Codes 8 at a time: one 4-bit word or two 8-bit words. Group sizes are multiples of 32.
__attribute__((target("avx2,fma"))) inline __m256 eightCodes(const QuantizedMatrix& w,
                                                             const std::uint32_t* words, int i) {
    return w.bits == 4 ? nibbles(words[i]) : bytes(words + 2 * i);
}

__attribute__((target("avx2,fma"))) void matVecSimd(const QuantizedMatrix& w, const float* x,
                                                    const float* sums, float* y, std::int64_t r0,
                                                    std::int64_t r1) {
    const int wordsPerGroup = w.groupSize * w.bits / 32;
    const int eightsPerGroup = w.groupSize / 8;
    for (std::int64_t r = r0; r < r1; ++r) {
        const RowView v = row(w, r);
        __m256 acc = _mm256_setzero_ps();
        float biasTerm = 0.0f;
        for (std::int64_t g = 0; g < w.groupsPerRow(); ++g) {
            const std::uint32_t* words = v.words + g * wordsPerGroup;
            const float* xs = x + g * w.groupSize;
            __m256 dot0 = _mm256_setzero_ps();
            __m256 dot1 = _mm256_setzero_ps();
            for (int i = 0; i < eightsPerGroup; i += 2) {
                dot0 = _mm256_fmadd_ps(eightCodes(w, words, i), _mm256_loadu_ps(xs + 8 * i), dot0);
                dot1 = _mm256_fmadd_ps(eightCodes(w, words, i + 1), _mm256_loadu_ps(xs + 8 * i + 8), dot1);
            }
            acc = _mm256_fmadd_ps(_mm256_set1_ps(bf16ToFloat(v.scales[g])), _mm256_add_ps(dot0, dot1), acc);
            biasTerm += bf16ToFloat(v.biases[g]) * sums[g];
        }
        y[r] = horizontalSum(acc) + biasTerm;
    }
}

// x as 16-bit integers under one scale (off by at most 2^-16 of its largest element), ordered per
// 64-column block so that step j meets, in 16-bit lane k of eight loaded 4-bit words, nibble j of
// that lane: column (k/2)·8 + (k%2)·4 + j. Used for 4-bit rows whose groups are whole blocks.
struct IntLanes {
    std::vector<std::int16_t> values;
    float scale = 1.0f;
};

bool intLanesApply(const QuantizedMatrix& w, KernelPath path) {
    return path == KernelPath::Simd && simdAvailable() && w.bits == 4 && w.groupSize % 64 == 0;
}

IntLanes intLanes(const QuantizedMatrix& w, const float* x) {
    IntLanes lanes;
    float largest = 0.0f;
    for (std::int64_t c = 0; c < w.columns; ++c)
        largest = std::max(largest, std::fabs(x[c]));
    lanes.scale = largest > 0.0f ? largest / 32767.0f : 1.0f;
    lanes.values.resize(std::size_t(w.columns));
    for (std::int64_t b = 0; b < w.columns; b += 64) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 16; ++k)
                lanes.values[std::size_t(b + j * 16 + k)] =
                    std::int16_t(std::lrint(x[b + (k / 2) * 8 + (k % 2) * 4 + j] / lanes.scale));
        }
    }
    return lanes;
}

// Sixteen codes meet their inputs in one 16-bit multiply-add: a group of 64 sums to at most
// 64·15·32767 in 32 bits.
__attribute__((target("avx2,fma"))) void matVecInt(const QuantizedMatrix& w, const IntLanes& lanes,
                                                   const float* sums, float* y, std::int64_t r0,
                                                   std::int64_t r1) {
    const int blocksPerGroup = w.groupSize / 64;
    const __m256i mask = _mm256_set1_epi16(0xf);
    const auto* xs = reinterpret_cast<const __m256i*>(lanes.values.data());
    for (std::int64_t r = r0; r < r1; ++r) {
        const RowView v = row(w, r);
        __m256 acc = _mm256_setzero_ps();
        float biasTerm = 0.0f;
        for (std::int64_t g = 0; g < w.groupsPerRow(); ++g) {
            __m256i dot0 = _mm256_setzero_si256();
            __m256i dot1 = _mm256_setzero_si256();
            for (std::int64_t b = g * blocksPerGroup; b < (g + 1) * blocksPerGroup; ++b) {
                const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.words + b * 8));
                const __m256i* x = xs + b * 4;
                dot0 = _mm256_add_epi32(
                    dot0, _mm256_madd_epi16(_mm256_and_si256(words, mask), _mm256_loadu_si256(x)));
                dot1 = _mm256_add_epi32(dot1,
                                        _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi16(words, 4), mask),
                                                          _mm256_loadu_si256(x + 1)));
                dot0 = _mm256_add_epi32(dot0,
                                        _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi16(words, 8), mask),
                                                          _mm256_loadu_si256(x + 2)));
                dot1 = _mm256_add_epi32(
                    dot1, _mm256_madd_epi16(_mm256_srli_epi16(words, 12), _mm256_loadu_si256(x + 3)));
            }
            acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(dot0, dot1)),
                                  _mm256_set1_ps(bf16ToFloat(v.scales[g])), acc);
            biasTerm += bf16ToFloat(v.biases[g]) * sums[g];
        }
        y[r] = horizontalSum(acc) * lanes.scale + biasTerm;
    }
}

// Rows [r0, r1) by the path asked for; `lanes` is filled where intLanesApply.
void matVecRows(const QuantizedMatrix& w, const float* x, const IntLanes& lanes, const float* sums, float* y,
                std::int64_t r0, std::int64_t r1, KernelPath path) {
    if (!lanes.values.empty())
        matVecInt(w, lanes, sums, y, r0, r1);
    else if (path == KernelPath::Simd && simdAvailable())
        matVecSimd(w, x, sums, y, r0, r1);
    else
        matVecPortable(w, x, sums, y, r0, r1);
}

__attribute__((target("avx2,fma"))) void dequantizeSimd(const QuantizedMatrix& w, std::int64_t r0,
                                                        std::int64_t r1, float* out) {
    const int wordsPerGroup = w.groupSize * w.bits / 32;
    const int eightsPerGroup = w.groupSize / 8;
    for (std::int64_t r = r0; r < r1; ++r) {
        const RowView v = row(w, r);
        float* o = out + (r - r0) * w.columns;
        for (std::int64_t g = 0; g < w.groupsPerRow(); ++g) {
            const __m256 scale = _mm256_set1_ps(bf16ToFloat(v.scales[g]));
            const __m256 bias = _mm256_set1_ps(bf16ToFloat(v.biases[g]));
            const std::uint32_t* words = v.words + g * wordsPerGroup;
            for (int i = 0; i < eightsPerGroup; ++i)
                _mm256_storeu_ps(o + g * w.groupSize + 8 * i,
                                 _mm256_fmadd_ps(eightCodes(w, words, i), scale, bias));
        }
    }
}

} // namespace

std::int64_t matVecChunk(const ThreadPool& pool, std::int64_t rows, std::int64_t columns) {
    const std::int64_t least = 32768 / std::max<std::int64_t>(1, columns);
    const std::int64_t share = rows / (8 * std::int64_t(pool.threads()));
    return (std::max(least, share) + 15) / 16 * 16;
}

bool simdAvailable() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

KernelPath bestKernelPath() {
    return simdAvailable() ? KernelPath::Simd : KernelPath::Portable;
}

void quantizedMatVec(const QuantizedMatrix& w, const float* x, float* y, std::int64_t rowBegin,
                     std::int64_t rowEnd, KernelPath path) {
    const std::vector<float> sums = groupSums(w, x);
    const IntLanes lanes = intLanesApply(w, path) ? intLanes(w, x) : IntLanes();
    matVecRows(w, x, lanes, sums.data(), y, rowBegin, rowEnd, path);
}

void quantizedMatVec(ThreadPool& pool, const QuantizedMatrix& w, const float* x, float* y) {
    const std::vector<float> sums = groupSums(w, x);
    const IntLanes lanes = intLanesApply(w, bestKernelPath()) ? intLanes(w, x) : IntLanes();
    pool.parallelChunks(w.rows, matVecChunk(pool, w.rows, w.columns),
                        [&](std::int64_t begin, std::int64_t end) {
                            matVecRows(w, x, lanes, sums.data(), y, begin, end, bestKernelPath());
                        });
}

void dequantizeRows(const QuantizedMatrix& w, std::int64_t rowBegin, std::int64_t rowEnd, float* out,
                    KernelPath path) {
    if (path == KernelPath::Simd && simdAvailable())
        dequantizeSimd(w, rowBegin, rowEnd, out);
    else
        dequantizePortable(w, rowBegin, rowEnd, out);
}

void quantizedMatMul(const Blas& blas, const QuantizedMatrix& w, const float* x, std::int64_t n, float* y,
                     std::vector<float>& scratch, KernelPath path) {
    // A tile of 256 rows of a 2,048-wide matrix is 2 MB: it stays in cache while sgemm reads it.
    constexpr std::int64_t kTileRows = 256;
    scratch.resize(std::size_t(std::min(kTileRows, w.rows) * w.columns));
    for (std::int64_t r = 0; r < w.rows; r += kTileRows) {
        const std::int64_t tile = std::min(kTileRows, w.rows - r);
        dequantizeRows(w, r, r + tile, scratch.data(), path);
        blas.multiplyTransposed(int(n), int(tile), int(w.columns), x, int(w.columns), scratch.data(),
                                int(w.columns), 0.0f, y + r, int(w.rows));
    }
}

void quantizedMatMul(ThreadPool& pool, const Blas& blas, const QuantizedMatrix& w, const float* x,
                     std::int64_t n, float* y) {
    // 64 rows of a 6,144-wide matrix are 1.5 MB: a tile stays in each core's cache while sgemm reads it.
    constexpr std::int64_t kTileRows = 64;
    pool.parallelFor(w.rows, kTileRows, [&](std::int64_t begin, std::int64_t end) {
        std::vector<float> tile(std::size_t(std::min(kTileRows, end - begin) * w.columns));
        for (std::int64_t r = begin; r < end; r += kTileRows) {
            const std::int64_t rows = std::min(kTileRows, end - r);
            dequantizeRows(w, r, r + rows, tile.data());
            blas.multiplyTransposed(int(n), int(rows), int(w.columns), x, int(w.columns), tile.data(),
                                    int(w.columns), 0.0f, y + r, int(w.rows));
        }
    });
}
