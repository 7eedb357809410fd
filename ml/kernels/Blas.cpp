/*
 * Opens OpenBLAS at run time and hands float matrix products to it. The first call of get loads
 * the library and looks up its symbols under a once_flag, and later calls from any thread get the
 * same pointer or the same failure text. The products then go through the stored function
 * pointers, with row-major order and alpha 1 fixed here.
 */
#include "ml/kernels/Blas.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The CBLAS enumeration values.
constexpr int kRowMajor = 101;
constexpr int kNoTrans = 111;
constexpr int kTrans = 112;

} // namespace

const Blas* Blas::get(std::string* error) {
    static std::once_flag once;
    static const Blas* loaded = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        void* library = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            failure = std::string("cannot load OpenBLAS: ") + ::dlerror();
            return;
        }
        auto* sgemm = reinterpret_cast<Sgemm>(::dlsym(library, "cblas_sgemm"));
        if (!sgemm) {
            failure = "OpenBLAS lacks cblas_sgemm";
            return;
        }
        // Kept for the life of the process: unloading a BLAS with live threads is unsafe.
        loaded = new Blas(sgemm, reinterpret_cast<SetThreads>(::dlsym(library, "openblas_set_num_threads")));
    });
    // The failure text outlives the single attempt, so each later caller can report it too;
    // nothing retries the load.
    if (!loaded && error)
        *error = failure;
    return loaded;
}

void Blas::setThreads(int threads) const {
    // This symbol is optional: without it the call does nothing and products still run.
    if (m_setThreads)
        m_setThreads(threads);
}

void Blas::multiplyTransposed(int m, int n, int k, const float* a, int lda, const float* b, int ldb,
                              float beta, float* c, int ldc) const {
    m_sgemm(kRowMajor, kNoTrans, kTrans, m, n, k, 1.0f, a, lda, b, ldb, beta, c, ldc);
}

void Blas::multiply(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float beta,
                    float* c, int ldc) const {
    m_sgemm(kRowMajor, kNoTrans, kNoTrans, m, n, k, 1.0f, a, lda, b, ldb, beta, c, ldc);
}
