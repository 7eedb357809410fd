#pragma once

#include "ml/kernels/QuantizedKernels.h"

#include <cstdint>

class ThreadPool;

// y[r] = Σc w[r,c]·x[c] for a row-major float matrix, rows split among the pool's threads: the
// decoder's one-token products, where sgemm's set-up costs more than the product.
void floatMatVec(ThreadPool& pool, const float* w, const float* x, float* y, std::int64_t rows,
                 std::int64_t columns, KernelPath path = bestKernelPath());

// values[i] = cap·tanh(values[i]/cap): the soft cap of output logits, eight at a time where AVX2 is
// (within 3·10⁻⁷·cap of the portable path).
void softcap(float* values, std::int64_t count, float cap, KernelPath path = bestKernelPath());

// values[i] = gelu(values[i])·factors[i], gelu in its tanh form: the gated MLPs' activation, eight at
// a time where AVX2 is (the tanh as in softcap).
void geluGate(float* values, const float* factors, std::int64_t count, KernelPath path = bestKernelPath());

// row[i] = e^(scale·(row[i] − max)), answering their sum: a softmax whose division is left to the
// caller (attention divides its outputs, fewer than its scores), eight at a time where AVX2 is.
float softmaxNumerators(float* row, std::int64_t count, float scale, KernelPath path = bestKernelPath());

// values[i] = gelu(values[i]) in its erf form, eight at a time where AVX2 is (erf within 2·10⁻⁷).
void geluErf(float* values, std::int64_t count, KernelPath path = bestKernelPath());

class Blas;

// Y[n×rows] = X[n×columns] · Wᵀ with the rows of W split among the pool's threads (OpenBLAS on one).
void floatMatMul(ThreadPool& pool, const Blas& blas, const float* w, const float* x, float* y,
                 std::int64_t rows, std::int64_t columns, std::int64_t n);
