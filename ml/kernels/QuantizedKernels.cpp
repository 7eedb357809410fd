#include "ml/kernels/QuantizedKernels.h"

#include "ml/kernels/Blas.h"
#include "ml/kernels/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>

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
    if (path == KernelPath::Simd && simdAvailable())
        matVecSimd(w, x, sums.data(), y, rowBegin, rowEnd);
    else
        matVecPortable(w, x, sums.data(), y, rowBegin, rowEnd);
}

void quantizedMatVec(ThreadPool& pool, const QuantizedMatrix& w, const float* x, float* y) {
    const std::vector<float> sums = groupSums(w, x);
    const bool simd = simdAvailable();
    // Pieces of whole cache lines of output, so that no two threads write one line, and of at least
    // 32 K weights, so that waking a thread pays.
    pool.parallelFor(w.rows, std::max<std::int64_t>(16, (32768 / w.columns + 15) / 16 * 16),
                     [&](std::int64_t begin, std::int64_t end) {
                         if (simd)
                             matVecSimd(w, x, sums.data(), y, begin, end);
                         else
                             matVecPortable(w, x, sums.data(), y, begin, end);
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
