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

// Rows a thread takes at a time in a mat-vec: whole cache lines of output, so that no two threads
// write one line; at least 32 K weights, so that waking a thread pays; about eight pieces a thread.
std::int64_t matVecChunk(const ThreadPool& pool, std::int64_t rows, std::int64_t columns);

// The same over all rows, split among the pool's threads (decode: each thread streams its rows).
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
