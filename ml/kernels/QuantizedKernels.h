#pragma once

#include "ml/kernels/QuantizedMatrix.h"

#include <vector>

// Which code runs a kernel: AVX2 with FMA where the processor has both, else plain C++.
enum class KernelPath { Portable, Simd };

bool simdAvailable();
KernelPath bestKernelPath();

// y[r] = Σc w[r,c]·x[c] for rows [rowBegin, rowEnd), straight from the codes (decode: one token).
void quantizedMatVec(const QuantizedMatrix& w, const float* x, float* y, std::int64_t rowBegin,
                     std::int64_t rowEnd, KernelPath path = bestKernelPath());
inline void quantizedMatVec(const QuantizedMatrix& w, const float* x, float* y) {
    quantizedMatVec(w, x, y, 0, w.rows);
}

class ThreadPool;

// The same over all rows, split among the pool's threads (decode: each thread streams its own rows).
void quantizedMatVec(ThreadPool& pool, const QuantizedMatrix& w, const float* x, float* y);

// Rows [rowBegin, rowEnd) of w as floats, one row after another in `out`.
void dequantizeRows(const QuantizedMatrix& w, std::int64_t rowBegin, std::int64_t rowEnd, float* out,
                    KernelPath path = bestKernelPath());

class Blas;

// Y[n×rows] = X[n×columns] · Wᵀ for a batch of n inputs (prefill): rows of W are dequantised a tile
// at a time into `scratch` and multiplied by sgemm.
void quantizedMatMul(const Blas& blas, const QuantizedMatrix& w, const float* x, std::int64_t n, float* y,
                     std::vector<float>& scratch, KernelPath path = bestKernelPath());

// The same with the rows of W split among the pool's threads, each dequantising its own tiles; the
// pool's threads call sgemm, so OpenBLAS should run on one thread.
void quantizedMatMul(ThreadPool& pool, const Blas& blas, const QuantizedMatrix& w, const float* x,
                     std::int64_t n, float* y);
