#pragma once

#include "ml/kernels/QuantizedMatrix.h"

#include <functional>
#include <vector>

// Which code runs a kernel: AVX2 with FMA where the processor has both, else plain C++; Wide is
// AVX-512 with its 16-bit dot products (VNNI) for the 4-bit mat-vec, and Simd for the rest.
enum class KernelPath { Portable, Simd, Wide };

bool simdAvailable();
bool wideAvailable();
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
// The same for rows of `columns` in a job of `weights` in all on `threads`.
std::int64_t matVecChunkOf(int threads, std::int64_t weights, std::int64_t columns);

// One product y = w·x of a job.
struct MatVec {
    const QuantizedMatrix* w;
    const float* x;
    float* y;
};

// Called on rows [begin, end) of product `index` as soon as they are done, while they are in cache.
using PieceFinish = std::function<void(std::size_t index, std::int64_t begin, std::int64_t end)>;

// The products' rows split among the pool's threads as one job (decode: each thread streams its
// rows), so that the queries, keys and values of a token cost one wake-up, not three.
void quantizedMatVecs(ThreadPool& pool, const std::vector<MatVec>& products, const PieceFinish& finish = {});
void quantizedMatVec(ThreadPool& pool, const QuantizedMatrix& w, const float* x, float* y,
                     const PieceFinish& finish = {});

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
