#include "ml/kernels/FloatKernels.h"

#include "ml/kernels/Blas.h"
#include "ml/kernels/ThreadPool.h"

#include <immintrin.h>

namespace {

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
    const std::int64_t whole = columns / 16 * 16;
    for (std::int64_t r = r0; r < r1; ++r) {
        const float* row = w + r * columns;
        __m256 a = _mm256_setzero_ps();
        __m256 b = _mm256_setzero_ps();
        for (std::int64_t c = 0; c < whole; c += 16) {
            a = _mm256_fmadd_ps(_mm256_loadu_ps(row + c), _mm256_loadu_ps(x + c), a);
            b = _mm256_fmadd_ps(_mm256_loadu_ps(row + c + 8), _mm256_loadu_ps(x + c + 8), b);
        }
        const __m256 v = _mm256_add_ps(a, b);
        const __m128 sum4 = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        const __m128 sum2 = _mm_add_ps(sum4, _mm_movehl_ps(sum4, sum4));
        float sum = _mm_cvtss_f32(_mm_add_ss(sum2, _mm_shuffle_ps(sum2, sum2, 1)));
        for (std::int64_t c = whole; c < columns; ++c)
            sum += row[c] * x[c];
        y[r] = sum;
    }
}

} // namespace

void floatMatVec(ThreadPool& pool, const float* w, const float* x, float* y, std::int64_t rows,
                 std::int64_t columns, KernelPath path) {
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
        blas.multiplyTransposed(int(n), int(end - begin), int(columns), x, int(columns), w + begin * columns,
                                int(columns), 0.0f, y + begin, int(rows));
    });
}
