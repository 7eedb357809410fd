/*
 * Float kernels for inference: matrix products, and in-place activations and softmax numerators
 * over flat arrays. The element-wise entry points and floatMatVec pick an AVX2 loop or a portable
 * one from the requested path and the processor, while floatMatMul goes to OpenBLAS. The AVX2
 * activations rest on one another: expNonPositive feeds tanhSimd and erfSimd, which feed the soft
 * cap and the two gelu forms. Elements left over after the last whole vector go through the scalar
 * formula, so a value's last bits can depend on its position.
 */
#include "ml/kernels/FloatKernels.h"

#include "ml/kernels/Blas.h"
#include "ml/kernels/SimdLanes.h"
#include "ml/kernels/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
namespace {

// Results land at y[r] with the absolute row index, so disjoint row ranges can run at once on the
// same y.
void rowsPortable(const float* w, const float* x, float* y, std::int64_t r0, std::int64_t r1,
                  std::int64_t columns) {
    for (std::int64_t r = r0; r < r1; ++r) {
        const float* row = w + r * columns;
        float sum = 0.0f;
        for (std::int64_t c = 0; c < columns; ++c)
            sum += row[c] * x[c];
        y[r] = sum;
    }
}

__attribute__((target("avx2,fma"))) void rowsSimd(const float* w, const float* x, float* y, std::int64_t r0,
                                                  std::int64_t r1, std::int64_t columns) {
    // 40 columns give whole = 32: two vector steps, then 8 scalar products. Unaligned loads are
    // used since a row may start at any float.
    const std::int64_t whole = columns / 16 * 16;
    for (std::int64_t r = r0; r < r1; ++r) {
        const float* row = w + r * columns;
        // Two independent sums let one fused multiply-add start before the previous one has
        // finished; they are joined only after the loop.
        __m256 a = _mm256_setzero_ps();
        __m256 b = _mm256_setzero_ps();
        for (std::int64_t c = 0; c < whole; c += 16) {
            a = _mm256_fmadd_ps(_mm256_loadu_ps(row + c), _mm256_loadu_ps(x + c), a);
            b = _mm256_fmadd_ps(_mm256_loadu_ps(row + c + 8), _mm256_loadu_ps(x + c + 8), b);
        }
        float sum = horizontalSum(_mm256_add_ps(a, b));
        for (std::int64_t c = whole; c < columns; ++c)
            sum += row[c] * x[c];
        y[r] = sum;
    }
}

// e^z for z in [-87, 0]: 2^k·e^r with |r| ≤ ln2/2, e^r by its series to r⁷ (error below 10⁻⁸).
__attribute__((target("avx2,fma"))) inline __m256 expNonPositive(__m256 z) {
    // The clamp keeps k at -126 or above, so the exponent field built below stays at least 1 and
    // 2^k is a normal float. Anything lower, minus infinity included, yields about 1.6e-38 rather
    // than zero.
    z = _mm256_max_ps(z, _mm256_set1_ps(-87.0f));
    const __m256 k = _mm256_round_ps(_mm256_mul_ps(z, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln2 is subtracted in two parts: 0.693359375 has so few significant bits that k times it is
    // exact, and the second part restores the rest. For z = -1, k = -1 and r = -0.3069, so the
    // result is 0.7358 / 2 = 0.3679.
    __m256 r = _mm256_fnmadd_ps(k, _mm256_set1_ps(0.693359375f), z);
    r = _mm256_fnmadd_ps(k, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.0f / 5040);
    // Horner's scheme, from the r⁷ coefficient down to the constant term.
    for (const float c : {1.0f / 720, 1.0f / 120, 1.0f / 24, 1.0f / 6, 0.5f, 1.0f, 1.0f})
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(c));
    // Writes k + 127 straight into a float's exponent bits, which gives 2^k with an empty
    // mantissa.
    const __m256i power =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(power));
}

// tanh t = sign(t)·(1 − e^−2|t|)/(1 + e^−2|t|).
__attribute__((target("avx2,fma"))) inline __m256 tanhSimd(__m256 t) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    // Clearing the sign bit gives |t|, so the exponent is never above zero, as expNonPositive
    // needs. For large |t|, e vanishes beside 1 and the magnitude is exactly 1.
    const __m256 e = expNonPositive(_mm256_mul_ps(_mm256_andnot_ps(sign, t), _mm256_set1_ps(-2.0f)));
    const __m256 magnitude = _mm256_div_ps(_mm256_sub_ps(one, e), _mm256_add_ps(one, e));
    // The magnitude is not negative, so its sign bit is free and OR can put back the sign of t.
    return _mm256_or_ps(magnitude, _mm256_and_ps(sign, t));
}

// The cap must not be zero, as both loops divide by it. 19 values make two vector steps and three
// scalar ones.
__attribute__((target("avx2,fma"))) void softcapSimd(float* values, std::int64_t count, float cap) {
    const __m256 scale = _mm256_set1_ps(cap);
    const __m256 inverse = _mm256_set1_ps(1.0f / cap);
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(values + i,
                         _mm256_mul_ps(tanhSimd(_mm256_mul_ps(_mm256_loadu_ps(values + i), inverse)), scale));
    for (; i < count; ++i)
        values[i] = std::tanh(values[i] / cap) * cap;
}

constexpr float kRoot2OverPi = 0.7978845608028654f;

// For x = 1 the inner term is 0.8336, its tanh 0.6824, and the result 0.8412. geluGateSimd
// computes the same formula and must keep the same constants.
float geluTanh(float x) {
    return 0.5f * x * (1.0f + std::tanh(kRoot2OverPi * (x + 0.044715f * x * x * x)));
}

__attribute__((target("avx2,fma"))) void geluGateSimd(float* values, const float* factors,
                                                      std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(values + i);
        const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(x, x), x);
        const __m256 inner =
            _mm256_mul_ps(_mm256_set1_ps(kRoot2OverPi), _mm256_fmadd_ps(cube, _mm256_set1_ps(0.044715f), x));
        const __m256 gelu = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), x),
                                          _mm256_add_ps(_mm256_set1_ps(1.0f), tanhSimd(inner)));
        _mm256_storeu_ps(values + i, _mm256_mul_ps(gelu, _mm256_loadu_ps(factors + i)));
    }
    for (; i < count; ++i)
        values[i] = geluTanh(values[i]) * factors[i];
}

// Two passes over the row: the peak must be known over all elements, tail included, before the
// first one is overwritten. The scale must not be negative, or the exponents would rise above
// zero.
__attribute__((target("avx2,fma"))) float softmaxNumeratorsSimd(float* row, std::int64_t count, float scale) {
    const std::int64_t whole = count / 8 * 8;
    float peak = -std::numeric_limits<float>::infinity();
    // The first load reads eight floats, so a shorter row skips it and finds its peak in the
    // scalar loop.
    if (whole > 0) {
        __m256 peaks = _mm256_loadu_ps(row);
        for (std::int64_t i = 8; i < whole; i += 8)
            peaks = _mm256_max_ps(peaks, _mm256_loadu_ps(row + i));
        peak = horizontalMax(peaks);
    }
    for (std::int64_t i = whole; i < count; ++i)
        peak = std::max(peak, row[i]);
    const __m256 factor = _mm256_set1_ps(scale);
    // Folds the subtraction into the multiply-add: scale·row[i] − scale·peak equals scale·(row[i]
    // − peak).
    const __m256 shift = _mm256_set1_ps(-scale * peak);
    __m256 sums = _mm256_setzero_ps();
    for (std::int64_t i = 0; i < whole; i += 8) {
        const __m256 e = expNonPositive(_mm256_fmadd_ps(_mm256_loadu_ps(row + i), factor, shift));
        _mm256_storeu_ps(row + i, e);
        sums = _mm256_add_ps(sums, e);
    }
    float sum = horizontalSum(sums);
    for (std::int64_t i = whole; i < count; ++i) {
        row[i] = std::exp(scale * (row[i] - peak));
        sum += row[i];
    }
    return sum;
}

// Subtracting the peak keeps every exponent at or below zero, so large scores cannot overflow. The
// row {1, 3} with scale 0.5 becomes {0.368, 1} and answers 1.368; an empty row answers 0.
float softmaxNumeratorsPortable(float* row, std::int64_t count, float scale) {
    float peak = -std::numeric_limits<float>::infinity();
    for (std::int64_t i = 0; i < count; ++i)
        peak = std::max(peak, row[i]);
    float sum = 0.0f;
    for (std::int64_t i = 0; i < count; ++i) {
        row[i] = std::exp(scale * (row[i] - peak));
        sum += row[i];
    }
    return sum;
}

// erf by Abramowitz and Stegun 7.1.26 (absolute error below 1.5·10⁻⁷), odd in x.
__attribute__((target("avx2,fma"))) __m256 erfSimd(__m256 x) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    // The approximation holds for non-negative arguments, so it runs on |x| and the sign is put
    // back at the end.
    const __m256 a = _mm256_andnot_ps(sign, x);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(a, _mm256_set1_ps(0.3275911f), one));
    __m256 p = _mm256_set1_ps(1.061405429f);
    // Horner's scheme in t; the multiplication by t after the loop supplies the missing lowest
    // power, as the polynomial has no constant term.
    for (const float c : {-1.453152027f, 1.421413741f, -0.284496736f, 0.254829592f})
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(c));
    p = _mm256_mul_ps(p, t);
    const __m256 e = expNonPositive(_mm256_mul_ps(_mm256_mul_ps(a, a), _mm256_set1_ps(-1.0f)));
    return _mm256_or_ps(_mm256_fnmadd_ps(p, e, one), _mm256_and_ps(sign, x));
}

// For x = 1, erf(0.7071) is 0.6827 and the result 0.8413, close to but not the same as geluTanh.
float geluErfOne(float x) {
    return 0.5f * x * (1.0f + std::erf(x * float(M_SQRT1_2)));
}

__attribute__((target("avx2,fma"))) void geluErfSimd(float* values, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 x = _mm256_loadu_ps(values + i);
        const __m256 erf = erfSimd(_mm256_mul_ps(x, _mm256_set1_ps(float(M_SQRT1_2))));
        _mm256_storeu_ps(values + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), x),
                                                   _mm256_add_ps(_mm256_set1_ps(1.0f), erf)));
    }
    for (; i < count; ++i)
        values[i] = geluErfOne(values[i]);
}

} // namespace

float softmaxNumerators(float* row, std::int64_t count, float scale, KernelPath path) {
    // Paths other than Portable, Wide included, take the AVX2 loop. The processor check must stay:
    // running that code without AVX2 and FMA would be an illegal instruction.
    if (path != KernelPath::Portable && simdAvailable())
        return softmaxNumeratorsSimd(row, count, scale);
    return softmaxNumeratorsPortable(row, count, scale);
}

void geluErf(float* values, std::int64_t count, KernelPath path) {
    if (path != KernelPath::Portable && simdAvailable()) {
        geluErfSimd(values, count);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i)
        values[i] = geluErfOne(values[i]);
}

void softcap(float* values, std::int64_t count, float cap, KernelPath path) {
    if (path != KernelPath::Portable && simdAvailable()) {
        softcapSimd(values, count, cap);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i)
        values[i] = std::tanh(values[i] / cap) * cap;
}

// The factors are only read, and need count elements like the values.
void geluGate(float* values, const float* factors, std::int64_t count, KernelPath path) {
    if (path != KernelPath::Portable && simdAvailable()) {
        geluGateSimd(values, factors, count);
        return;
    }
    for (std::int64_t i = 0; i < count; ++i)
        values[i] = geluTanh(values[i]) * factors[i];
}

void floatMatVec(ThreadPool& pool, const float* w, const float* x, float* y, std::int64_t rows,
                 std::int64_t columns, KernelPath path) {
    // Decided once, before the threads start, so all chunks of one product use the same loop.
    const bool simd = path != KernelPath::Portable && simdAvailable();
    pool.parallelChunks(rows, matVecChunk(pool, rows, columns), [&](std::int64_t begin, std::int64_t end) {
        if (simd)
            rowsSimd(w, x, y, begin, end, columns);
        else
            rowsPortable(w, x, y, begin, end, columns);
    });
}

void floatMatMul(ThreadPool& pool, const Blas& blas, const float* w, const float* x, float* y,
                 std::int64_t rows, std::int64_t columns, std::int64_t n) {
    pool.parallelFor(rows, 64, [&](std::int64_t begin, std::int64_t end) {
        // Each chunk fills columns begin to end of Y, hence the offset y + begin with the full row
        // count as leading dimension: with 128 rows, a chunk from 64 to 128 writes the right half
        // of each output row. Beta 0 means y need not be initialised. The sizes are narrowed to
        // int, so they must fit one.
        blas.multiplyTransposed(int(n), int(end - begin), int(columns), x, int(columns), w + begin * columns,
                                int(columns), 0.0f, y + begin, int(rows));
    });
}
