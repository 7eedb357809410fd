#include "ml/kernels/QuantizedKernels.h"

#include "ml/kernels/Blas.h"
#include "ml/kernels/SimdLanes.h"
#include "ml/kernels/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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
        y[r - r0] = acc;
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
        y[r - r0] = horizontalSum(acc) + biasTerm;
    }
}

// x as 16-bit integers under one scale (off by at most 2^-16 of its largest element), ordered per
// block of `block` columns (64 for 256-bit vectors, 128 for 512-bit ones) so that step j meets, in
// 16-bit lane k of block/8 loaded 4-bit words, nibble j of that lane: column (k/2)·8 + (k%2)·4 + j.
struct IntLanes {
    std::vector<std::int16_t> values;
    float scale = 1.0f;
};

IntLanes intLanes(const QuantizedMatrix& w, const float* x, int block) {
    IntLanes lanes;
    float largest = 0.0f;
    for (std::int64_t c = 0; c < w.columns; ++c)
        largest = std::max(largest, std::fabs(x[c]));
    lanes.scale = largest > 0.0f ? largest / 32767.0f : 1.0f;
    lanes.values.resize(std::size_t(w.columns));
    const int perStep = block / 4;
    for (std::int64_t b = 0; b < w.columns; b += block) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < perStep; ++k)
                lanes.values[std::size_t(b + j * perStep + k)] =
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
    const std::int64_t groups = w.groupsPerRow();
    const __m256i mask = _mm256_set1_epi16(0xf);
    const auto* xs = reinterpret_cast<const __m256i*>(lanes.values.data());
    for (std::int64_t r = r0; r < r1; ++r) {
        const RowView v = row(w, r);
        __m256 acc = _mm256_setzero_ps();
        float biasTerm = 0.0f;
        for (std::int64_t g = 0; g < groups; ++g) {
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
        y[r - r0] = horizontalSum(acc) * lanes.scale + biasTerm;
    }
}

#define QUINBLE_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma")))

// GCC 12 takes the undefined source lanes inside its own 512-bit intrinsics for uninitialised reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The scales of the two 64-column halves of 128-column step s, each spread over its eight lanes:
// two groups of 64, or one group of 128.
QUINBLE_WIDE inline __m512 stepScales(const std::uint16_t* scales, std::int64_t s, bool pairs) {
    if (!pairs)
        return _mm512_set1_ps(bf16ToFloat(scales[s]));
    std::uint32_t two;
    std::memcpy(&two, scales + 2 * s, sizeof two);
    const __m512i both = _mm512_set1_epi32(int(two));
    const __m512i high = _mm512_and_si512(both, _mm512_set1_epi32(int(0xffff0000u)));
    return _mm512_castsi512_ps(_mm512_mask_slli_epi32(high, 0x00ff, both, 16));
}

// Σg bias[g]·sums[g] over a row's groups, sixteen at a time.
QUINBLE_WIDE inline __m512 biasTerms(const std::uint16_t* biases, const float* sums, std::int64_t groups) {
    __m512 acc = _mm512_setzero_ps();
    for (std::int64_t g = 0; g < groups; g += 16) {
        const __mmask16 take = groups - g >= 16 ? __mmask16(0xffff) : __mmask16((1u << (groups - g)) - 1);
        const __m256i halves = _mm256_maskz_loadu_epi16(take, biases + g);
        const __m512 values = _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(halves), 16));
        acc = _mm512_fmadd_ps(values, _mm512_maskz_loadu_ps(take, sums + g), acc);
    }
    return acc;
}

// The 16-bit multiply-add of matVecInt on 512-bit vectors with the add folded in (VNNI): 128 codes
// a step, in four multiply-adds of at most 8·15·32767 a lane.
QUINBLE_WIDE void matVecWide(const QuantizedMatrix& w, const IntLanes& lanes, const float* sums, float* y,
                             std::int64_t r0, std::int64_t r1) {
    const std::int64_t steps = w.columns / 128;
    const std::int64_t groups = w.groupsPerRow();
    const bool pairs = w.groupSize == 64;
    const __m512i mask = _mm512_set1_epi16(0xf);
    const __m512 laneScale = _mm512_set1_ps(lanes.scale);
    const std::int16_t* xs = lanes.values.data();
    for (std::int64_t r = r0; r < r1; ++r) {
        const RowView v = row(w, r);
        __m512 codeSum = _mm512_setzero_ps();
        for (std::int64_t s = 0; s < steps; ++s) {
            __m512i words = _mm512_loadu_si512(v.words + s * 16);
            // One load of the step's words, not one per use: rows need not start on a cache line.
            __asm__("" : "+v"(words));
            const std::int16_t* x = xs + s * 128;
            __m512i dot = _mm512_madd_epi16(_mm512_and_si512(words, mask), _mm512_loadu_si512(x));
            dot = _mm512_dpwssd_epi32(dot, _mm512_and_si512(_mm512_srli_epi16(words, 4), mask),
                                      _mm512_loadu_si512(x + 32));
            dot = _mm512_dpwssd_epi32(dot, _mm512_and_si512(_mm512_srli_epi16(words, 8), mask),
                                      _mm512_loadu_si512(x + 64));
            dot = _mm512_dpwssd_epi32(dot, _mm512_srli_epi16(words, 12), _mm512_loadu_si512(x + 96));
            codeSum = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), stepScales(v.scales, s, pairs), codeSum);
        }
        y[r - r0] =
            _mm512_reduce_add_ps(_mm512_fmadd_ps(codeSum, laneScale, biasTerms(v.biases, sums, groups)));
    }
}

#pragma GCC diagnostic pop

// The row loop a product runs and its input made ready for it: Σx per group always, the 16-bit
// lanes for the integer loops.
enum class RowLoop { Portable, Float, Int, Wide };

struct Prepared {
    RowLoop loop = RowLoop::Portable;
    std::vector<float> input; // x itself, for the float loops
    std::vector<float> sums;
    IntLanes lanes;
};

RowLoop rowLoop(const QuantizedMatrix& w, KernelPath path) {
    if (path == KernelPath::Portable || !simdAvailable())
        return RowLoop::Portable;
    if (w.bits != 4 || w.groupSize % 64 != 0)
        return RowLoop::Float;
    if (path == KernelPath::Wide && wideAvailable() && w.columns % 128 == 0)
        return RowLoop::Wide;
    return RowLoop::Int;
}

Prepared prepare(const QuantizedMatrix& w, const float* x, KernelPath path) {
    Prepared p;
    p.loop = rowLoop(w, path);
    p.input.assign(x, x + w.columns);
    p.sums = groupSums(w, x);
    if (p.loop == RowLoop::Int || p.loop == RowLoop::Wide)
        p.lanes = intLanes(w, x, p.loop == RowLoop::Wide ? 128 : 64);
    return p;
}

// Rows [r0, r1) into y[0, r1 − r0).
void matVecRows(const QuantizedMatrix& w, const Prepared& p, float* y, std::int64_t r0, std::int64_t r1) {
    const float* x = p.input.data();
    switch (p.loop) {
    case RowLoop::Wide:
        matVecWide(w, p.lanes, p.sums.data(), y, r0, r1);
        break;
    case RowLoop::Int:
        matVecInt(w, p.lanes, p.sums.data(), y, r0, r1);
        break;
    case RowLoop::Float:
        matVecSimd(w, x, p.sums.data(), y, r0, r1);
        break;
    case RowLoop::Portable:
        matVecPortable(w, x, p.sums.data(), y, r0, r1);
        break;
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

std::int64_t matVecChunk(const ThreadPool& pool, std::int64_t rows, std::int64_t columns) {
    return matVecChunkOf(pool.threads(), rows * columns, columns);
}

std::int64_t matVecChunkOf(int threads, std::int64_t weights, std::int64_t columns) {
    const std::int64_t least = 32768;
    const std::int64_t share = weights / (8 * std::int64_t(threads));
    const std::int64_t rows = (std::max(least, share) + columns - 1) / std::max<std::int64_t>(1, columns);
    return (rows + 15) / 16 * 16;
}

bool simdAvailable() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

bool wideAvailable() {
    static const bool available = simdAvailable() && __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                  __builtin_cpu_supports("avx512vnni");
    return available;
}

KernelPath bestKernelPath() {
    if (wideAvailable())
        return KernelPath::Wide;
    return simdAvailable() ? KernelPath::Simd : KernelPath::Portable;
}

void quantizedMatVec(const QuantizedMatrix& w, const float* x, float* y, std::int64_t rowBegin,
                     std::int64_t rowEnd, KernelPath path) {
    matVecRows(w, prepare(w, x, path), y + rowBegin, rowBegin, rowEnd);
}

void quantizedMatVec(ThreadPool& pool, const QuantizedMatrix& w, const float* x, float* y,
                     const PieceFinish& finish) {
    quantizedMatVecs(pool, {{&w, x, y}}, finish);
}

namespace {

// What the pieces of one job of products read: copies, as a thread the system held back may still
// be working a piece that another thread has since published and the caller has moved on.
struct MatVecJob {
    struct Piece {
        std::size_t product;
        std::int64_t begin, end;
    };
    std::vector<QuantizedMatrix> matrices;
    std::vector<Prepared> prepared;
    std::vector<std::size_t> preparedOf;
    std::vector<Piece> pieces;
    int helpers = 0;
};

constexpr std::int64_t kWeightsPerHelper = std::int64_t(1) << 23;
constexpr std::int64_t kWeightsPerFreeHelper = std::int64_t(1) << 21;

std::shared_ptr<MatVecJob> matVecJob(ThreadPool& pool, const std::vector<MatVec>& products) {
    const KernelPath path = bestKernelPath();
    auto job = std::make_shared<MatVecJob>();
    std::int64_t weights = 0;
    for (std::size_t i = 0; i < products.size(); ++i) {
        const MatVec& p = products[i];
        job->matrices.push_back(*p.w);
        // Products of one input share its preparation (the queries, keys and values of a token).
        std::size_t j = 0;
        while (j < i && !(products[j].x == p.x && products[j].w->columns == p.w->columns &&
                          products[j].w->bits == p.w->bits && products[j].w->groupSize == p.w->groupSize))
            ++j;
        if (j == i) {
            job->preparedOf.push_back(job->prepared.size());
            job->prepared.push_back(prepare(*p.w, p.x, path));
        } else {
            job->preparedOf.push_back(job->preparedOf[j]);
        }
        weights += p.w->rows * p.w->columns;
    }
    // Each thread beyond the caller's takes a few hundred microseconds' worth or sits out: on a busy
    // machine a thread may wait a scheduler slice to run, and one more thread in a small product
    // is one more chance of that. Cores nobody else wants take a quarter of that.
    const std::int64_t eager = std::min<std::int64_t>(weights / kWeightsPerFreeHelper, pool.freeCores() - 1);
    job->helpers =
        int(std::min<std::int64_t>(pool.threads() - 1, std::max(weights / kWeightsPerHelper, eager)));
    for (std::size_t i = 0; i < products.size(); ++i) {
        const QuantizedMatrix& w = *products[i].w;
        const std::int64_t chunk = matVecChunkOf(job->helpers + 1, weights, w.columns);
        for (std::int64_t begin = 0; begin < w.rows; begin += chunk)
            job->pieces.push_back({i, begin, std::min(w.rows, begin + chunk)});
    }
    return job;
}

} // namespace

void quantizedMatVecs(ThreadPool& pool, const std::vector<MatVec>& products, const PieceFinish& finish) {
    const std::shared_ptr<MatVecJob> job = matVecJob(pool, products);
    pool.parallelPieces(
        std::int64_t(job->pieces.size()), job->helpers,
        [job](std::int64_t i, std::vector<float>& scratch) {
            const MatVecJob::Piece& piece = job->pieces[std::size_t(i)];
            scratch.resize(std::size_t(piece.end - piece.begin));
            matVecRows(job->matrices[piece.product], job->prepared[job->preparedOf[piece.product]],
                       scratch.data(), piece.begin, piece.end);
        },
        [&](std::int64_t i, const std::vector<float>& scratch) {
            const MatVecJob::Piece& piece = job->pieces[std::size_t(i)];
            std::copy(scratch.begin(), scratch.end(), products[piece.product].y + piece.begin);
            if (finish)
                finish(piece.product, piece.begin, piece.end);
        });
}

void dequantizeRows(const QuantizedMatrix& w, std::int64_t rowBegin, std::int64_t rowEnd, float* out,
                    KernelPath path) {
    if (path != KernelPath::Portable && simdAvailable())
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
