// Taking OpenBLAS's work buffer where its failure can be reported, once per
// process.
#include "core/BlasWorkspace.h"

#include <cblas.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>

bool quenzel::detail::blasWorkspaceReady() {
    static std::atomic<bool> ready{false};
    if (ready.load(std::memory_order_acquire)) {
        return true;
    }
    static std::mutex first;
    const std::lock_guard<std::mutex> lock(first);
    if (ready.load(std::memory_order_relaxed)) {
        return true;
    }
    // Reserved and released: counts against an address-space limit as the
    // buffer would, without touching a page.
    void* probe = ::mmap(nullptr, blasBufferBytes, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) {
        return false;
    }
    ::munmap(probe, blasBufferBytes);
    const double one = 1.0;
    double product = 0.0;
    cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 1, 1, 1, 1.0, &one, 1, &one, 1, 0.0,
                &product, 1);
    ready.store(true, std::memory_order_release);
    return true;
}

quenzel::detail::BlasSection::BlasSection() {
    if (!blasWorkspaceReady()) {
        return;
    }
    static std::mutex serial;
    serial_ = std::unique_lock<std::mutex>(serial);
    ready_ = true;
}
