#pragma once

#include <string>

// Matrix products through OpenBLAS, opened on first use rather than linked: the library starts
// its worker threads when it loads, which the application's start-up must not pay for.
class Blas {
public:
    // The loaded library, or nothing with `error` set when it cannot be opened.
    static const Blas* get(std::string* error);

    // How many threads OpenBLAS itself runs a product on (for the whole process). Engines that split
    // products among their own pool set 1, so that two sets of threads never spin against each other.
    void setThreads(int threads) const;

    // C[m×n] = A[m×k] · B[n×k]ᵀ + beta·C, all row-major with the given leading dimensions.
    void multiplyTransposed(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float beta,
                            float* c, int ldc) const;
    // C[m×n] = A[m×k] · B[k×n] + beta·C, all row-major.
    void multiply(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float beta, float* c,
                  int ldc) const;

private:
    using Sgemm = void (*)(int order, int transA, int transB, int m, int n, int k, float alpha,
                           const float* a, int lda, const float* b, int ldb, float beta, float* c, int ldc);
    using SetThreads = void (*)(int threads);
    Blas(Sgemm sgemm, SetThreads setThreads)
        : m_sgemm(sgemm)
        , m_setThreads(setThreads) {}

    Sgemm m_sgemm;
    SetThreads m_setThreads;
};
