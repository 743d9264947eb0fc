// The element blocks of matrices. A large result's pages are new to the
// process whenever the allocator has just returned its last one to the
// system, on a first call, and (glibc) on every call for a block aligned to
// a huge page, which it maps anew each time: on 4 KiB pages their faults
// alone cost three times XYZtoLab's arithmetic, on 2 MiB pages a tenth of
// it, and on a block kept from the last call nothing.
#include "core/ElementStorage.h"

#include <malloc.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/Sanitizers.h"

namespace {

using quenzel::detail::hugePageBytes;

// The bytes of a block of `bytes` that take huge pages: its whole huge
// pages, and its last one too, padded, when that adds at most an eighth.
size_t hugeSpan(size_t bytes) {
    const size_t whole = bytes / hugePageBytes * hugePageBytes;
    const size_t padded = whole == bytes ? bytes : whole + hugePageBytes;
    return padded - bytes <= bytes / 8 ? padded : whole;
}

double* ordinaryBlock(size_t count, bool zeroed) {
    return static_cast<double*>(zeroed ? std::calloc(count, sizeof(double))
                                       : std::malloc(count * sizeof(double)));
}

// Large blocks freed by matrices, kept for the next requests they fit, so
// that results made in a loop of calls come back on pages already there.
// At most keptLimit blocks and keptBytesLimit bytes are held; the most
// recent are kept. (Under AddressSanitizer nothing is kept, so that a use
// after release is still caught.)
constexpr size_t keptLimit = 2;
constexpr size_t keptBytesLimit = size_t(64) << 20;

class KeptBlocks {
  public:
    // A kept block of at least `bytes` and at most twice that, or null.
    void* take(size_t bytes) {
        const std::lock_guard<std::mutex> hold(lock_);
        for (size_t i = count_; i-- > 0;) {
            if (bytes <= bytes_[i] && bytes_[i] / 2 <= bytes) {
                void* block = blocks_[i];
                remove(i);
                return block;
            }
        }
        return nullptr;
    }

    // Keeps `block` of `bytes` usable bytes, releasing the oldest kept ones
    // beyond the limits.
    void keep(void* block, size_t bytes) {
        std::array<void*, keptLimit> released{};
        size_t releasing = 0;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            while (count_ > 0 && (count_ == keptLimit || held_ + bytes > keptBytesLimit)) {
                released[releasing++] = blocks_[0];
                remove(0);
            }
            blocks_[count_] = block;
            bytes_[count_] = bytes;
            held_ += bytes;
            ++count_;
        }
        for (size_t i = 0; i < releasing; ++i) {
            std::free(released[i]);
        }
    }

    // Frees every kept block.
    void release() {
        std::array<void*, keptLimit> released{};
        size_t releasing = 0;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            while (count_ > 0) {
                released[releasing++] = blocks_[0];
                remove(0);
            }
        }
        for (size_t i = 0; i < releasing; ++i) {
            std::free(released[i]);
        }
    }

    size_t held() {
        const std::lock_guard<std::mutex> hold(lock_);
        return held_;
    }

  private:
    void remove(size_t i) {
        held_ -= bytes_[i];
        for (size_t j = i + 1; j < count_; ++j) {
            blocks_[j - 1] = blocks_[j];
            bytes_[j - 1] = bytes_[j];
        }
        --count_;
    }

    std::mutex lock_;
    std::array<void*, keptLimit> blocks_{};
    std::array<size_t, keptLimit> bytes_{};
    size_t count_ = 0;
    size_t held_ = 0;
};

// Never destroyed: a matrix may be released after static destruction.
KeptBlocks& keptBlocks() {
    static auto* blocks = new KeptBlocks;
    return *blocks;
}

double* newElements(size_t count, bool zeroed) {
    const size_t bytes = count * sizeof(double);
    if (bytes < hugePageBytes) {
        return ordinaryBlock(count, zeroed);
    }
    const size_t span = hugeSpan(bytes);
    void* block = keptBlocks().take(span > bytes ? span : bytes);
    if (block == nullptr) {
        if (posix_memalign(&block, hugePageBytes, span > bytes ? span : bytes) != 0) {
            // The alignment asks for up to a huge page more address space
            // than the block, which a process near its limit may not have.
            return ordinaryBlock(count, zeroed);
        }
        // Advice only: a kernel without transparent huge pages refuses it,
        // and the block is as good on small pages.
        (void)madvise(block, span, MADV_HUGEPAGE);
    }
    if (zeroed) {
        std::memset(block, 0, bytes);
    }
    return static_cast<double*>(block);
}

} // namespace

double* quenzel::detail::allocateElements(size_t count, bool zeroed) {
    double* values = newElements(count, zeroed);
    if (values == nullptr && keptElementBytes() > 0) {
        // Storage is short: the kept blocks go back before the request fails.
        releaseKeptElements();
        values = newElements(count, zeroed);
    }
    return values;
}

void quenzel::detail::releaseElements(double* values) {
#ifndef QZL_ADDRESS_SANITIZER
    if (values != nullptr && reinterpret_cast<uintptr_t>(values) % hugePageBytes == 0) {
        const size_t bytes = malloc_usable_size(values);
        if (bytes >= hugePageBytes && bytes <= keptBytesLimit) {
            keptBlocks().keep(values, bytes);
            return;
        }
    }
#endif
    std::free(values);
}

void quenzel::detail::releaseKeptElements() {
    keptBlocks().release();
}

size_t quenzel::detail::keptElementBytes() {
    return keptBlocks().held();
}
