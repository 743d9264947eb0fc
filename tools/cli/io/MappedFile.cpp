#include "cli/io/MappedFile.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <mutex>

namespace quenzel::cli {

namespace {

// The mappings alive, for the handler of SIGBUS: lock-free atomics only, as
// a signal handler may read them.
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
constexpr size_t kSlots = 32;
std::array<Slot, kSlots> slots;
std::mutex slotsMutex;
uintptr_t pageBytes = 4096;
struct sigaction previousAction {};

// Pages are given back to the system in steps of at least this much: each
// call makes every thread's processor drop the pages from its tables.
constexpr uint64_t kReleaseStep = uint64_t(8) << 20;

// The start of the page that holds `at`.
char* pageOf(const void* at) {
    auto* byte = static_cast<char*>(const_cast<void*>(at));
    return byte - (reinterpret_cast<uintptr_t>(at) & (pageBytes - 1));
}

// A page of a mapping that the file no longer holds: the rest of the
// mapping becomes zeros (the reader then finds the mapping cut, instead of
// the process ending). A bus error elsewhere is handled as it was before.
void onBusError(int signal, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code > 0) {
        for (Slot& slot : slots) {
            const uintptr_t begin = slot.begin.load();
            const uintptr_t end = slot.end.load();
            if (begin != 0 && address >= begin && address < end) {
                char* page = pageOf(info->si_addr);
                void* zeros = ::mmap(page, end - reinterpret_cast<uintptr_t>(page), PROT_READ,
                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
                if (zeros != MAP_FAILED) {
                    slot.cut.store(true);
                    return;
                }
                break;
            }
        }
    }
    ::sigaction(signal, &previousAction, nullptr);
    if (info->si_code <= 0) {
        ::raise(signal); // sent, not a fault: a returning fault repeats by itself
    }
}

// Installs the handler once, before the first mapping.
bool installHandler() {
    static const bool installed = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0) {
            pageBytes = static_cast<uintptr_t>(page);
        }
        struct sigaction action {};
        action.sa_sigaction = &onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &previousAction) == 0;
    }();
    return installed;
}

} // namespace

std::unique_ptr<MappedFile> MappedFile::map(int fd, uint64_t offset, uint64_t length) {
    if (length == 0 || !installHandler()) {
        return nullptr;
    }
    const uint64_t start = offset & ~static_cast<uint64_t>(pageBytes - 1);
    const size_t skip = static_cast<size_t>(offset - start);
    const size_t bytes = skip + static_cast<size_t>(length);
    std::lock_guard lock(slotsMutex);
    int slot = -1;
    for (size_t k = 0; k < kSlots && slot < 0; ++k) {
        if (slots[k].begin.load() == 0) {
            slot = static_cast<int>(k);
        }
    }
    if (slot < 0) {
        return nullptr;
    }
    void* mapping = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    // Read once, front to back: the system reads ahead more and keeps less.
    ::madvise(mapping, bytes, MADV_SEQUENTIAL);
    const auto begin = reinterpret_cast<uintptr_t>(mapping);
    Slot& entry = slots[static_cast<size_t>(slot)];
    entry.cut.store(false);
    entry.end.store(begin + ((bytes + pageBytes - 1) & ~(pageBytes - 1)));
    entry.begin.store(begin);
    return std::unique_ptr<MappedFile>(new MappedFile(mapping, bytes, skip, length, slot));
}

MappedFile::MappedFile(void* mapping, size_t mappedBytes, size_t skip, uint64_t size, int slot)
    : mapping_(mapping), mappedBytes_(mappedBytes), data_(static_cast<const char*>(mapping) + skip),
      size_(size), slot_(slot) {}

MappedFile::~MappedFile() {
    std::lock_guard lock(slotsMutex);
    Slot& entry = slots[static_cast<size_t>(slot_)];
    entry.begin.store(0);
    entry.end.store(0);
    ::munmap(mapping_, mappedBytes_);
}

void MappedFile::prefetch(uint64_t from, uint64_t to) const {
    if (to > size_) {
        to = size_;
    }
    if (from >= to) {
        return;
    }
    char* first = pageOf(data_ + from);
    // Fails (without a signal) on pages the file no longer holds; reading
    // them then finds the mapping cut.
    ::madvise(first, static_cast<size_t>(data_ + to - first), MADV_POPULATE_READ);
}

void MappedFile::release(uint64_t offset) {
    if (offset > size_) {
        offset = size_;
    }
    if (offset < released_ + kReleaseStep && offset < size_) {
        return;
    }
    char* from = pageOf(data_ + released_);
    char* to = pageOf(data_ + offset);
    if (to > from) {
        ::madvise(from, static_cast<size_t>(to - from), MADV_DONTNEED);
    }
    released_ = offset;
}

bool MappedFile::truncated() const {
    return slots[static_cast<size_t>(slot_)].cut.load();
}

} // namespace quenzel::cli
