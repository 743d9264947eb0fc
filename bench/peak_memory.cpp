/*
 * Wraps the C allocation functions around glibc's and adjusts a running byte total on the way
 * through. Allocations add to the total and may raise its high-water mark, and releases subtract
 * from it. A measurement copies the current total into both the baseline and the peak, then later
 * reads how far the peak has risen above that baseline. The counters are atomic because several
 * threads may allocate at once.
 */
#include "peak_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
// These names reach glibc's allocator directly; calling malloc from the replacement below would
// recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};
std::atomic<int64_t> baseline{0};

void* counted(void* pointer) {
    if (pointer != nullptr) {
        // fetch_add returns the total before the addition, so the size is added once more to get
        // the total after it.
        const int64_t now = live.fetch_add(static_cast<int64_t>(malloc_usable_size(pointer))) +
                            static_cast<int64_t>(malloc_usable_size(pointer));
        int64_t highest = peak.load();
        // A failed exchange reloads `highest`, so the loop ends once the peak is at least `now`,
        // whichever thread raised it.
        while (now > highest && !peak.compare_exchange_weak(highest, now)) {
        }
    }
    return pointer;
}

void uncount(void* pointer) {
    if (pointer != nullptr) {
        live.fetch_sub(static_cast<int64_t>(malloc_usable_size(pointer)));
    }
}

} // namespace

extern "C" {

void* malloc(size_t size) {
    return counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
    return counted(__libc_calloc(count, size));
}

void* realloc(void* pointer, size_t size) {
    // Read first, because a successful realloc may already have released the old block.
    const int64_t before =
        pointer != nullptr ? static_cast<int64_t>(malloc_usable_size(pointer)) : 0;
    void* moved = __libc_realloc(pointer, size);
    // A failed realloc leaves the old block allocated, so its bytes stay counted. Size 0 also
    // returns null for an existing block but frees it, so its bytes are taken off.
    if (moved != nullptr || size == 0) {
        live.fetch_sub(before);
        return counted(moved);
    }
    return nullptr;
}

void free(void* pointer) {
    uncount(pointer);
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

// Reports failure through the return value and then leaves *result untouched.
int posix_memalign(void** result, size_t alignment, size_t size) {
    void* pointer = memalign(alignment, size);
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *result = pointer;
    return 0;
}

void* valloc(size_t size) {
    return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

// Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, or 8192
// bytes.
void* pvalloc(size_t size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}

} // extern "C"

namespace peak_memory {

void reset() {
    const int64_t now = live.load();
    baseline = now;
    peak = now;
}

int64_t extraSinceReset() {
    return peak.load() - baseline.load();
}

} // namespace peak_memory
