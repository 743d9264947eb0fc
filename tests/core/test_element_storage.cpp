#include "core/ElementStorage.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Sanitizers.h"
#include "quenzel/Matrix.h"

using quenzel::detail::allocateElements;
using quenzel::detail::hugePageBytes;
using quenzel::detail::keptElementBytes;
using quenzel::detail::releaseElements;
using quenzel::detail::releaseKeptElements;

namespace {

struct Freed {
    void operator()(double* values) const { releaseElements(values); }
};
using Block = std::unique_ptr<double[], Freed>;

// True when the kernel takes huge-page advice for anonymous memory.
bool kernelTakesAdvice() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(mode, text);
    return !text.empty() && text.find("[never]") == std::string::npos;
}

// The end of the mapping that holds `at` when the kernel has it advised for
// huge pages (VmFlags "hg" in /proc/self/smaps), else 0.
uintptr_t advisedUpTo(const void* at) {
    const auto address = reinterpret_cast<uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    uintptr_t end = 0;
    while (std::getline(smaps, line)) {
        uintptr_t from = 0;
        uintptr_t to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
            end = to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.find(" hg") != std::string::npos ? end : 0;
        }
    }
    return 0;
}

} // namespace

// Blocks below a huge page are the allocator's own; from one huge page on,
// a block starts on a huge-page boundary, holds every element writable, and
// its whole huge pages are advised, the last one padded when that adds at
// most an eighth to the block.
TEST(ElementStorage, LargeBlocksStartOnHugePagesAndAreAdvisedAsSuch) {
    struct Case {
        size_t count;
        size_t advised; // bytes from the start advised for huge pages
    };
    constexpr size_t perPage = hugePageBytes / sizeof(double);
    const Case cases[] = {
        {perPage - 1, 0},                     // below a huge page: not aligned, not advised
        {perPage, hugePageBytes},             // exactly one
        {perPage + 1, hugePageBytes},         // one and a tail: padding would double it
        {9 * perPage - 1, 9 * hugePageBytes}, // one double short of nine: padded
        {3000000, 12 * hugePageBytes},        // a 3 × 10⁶ result: padded to 12
        {2 * perPage + perPage / 4, 2 * hugePageBytes}, // padding would add a third
    };
    const bool advice = kernelTakesAdvice();
    for (const Case& c : cases) {
        for (bool zeroed : {false, true}) {
            Block block(allocateElements(c.count, zeroed));
            ASSERT_NE(block, nullptr) << c.count;
            const auto start = reinterpret_cast<uintptr_t>(block.get());
            if (c.advised > 0) {
                EXPECT_EQ(start % hugePageBytes, 0u) << c.count;
            }
            for (size_t i = 0; i < c.count; i += 4096) {
                if (zeroed) {
                    ASSERT_EQ(block[i], 0.0) << c.count << " at " << i;
                }
                block[i] = static_cast<double>(i);
            }
            block[c.count - 1] = 1.0;
            if (zeroed) {
                EXPECT_EQ(block[c.count - 2], 0.0) << c.count;
            }
            if (c.advised == 0 || !advice) {
                continue;
            }
            EXPECT_GE(advisedUpTo(block.get()), start + c.advised) << c.count;
            EXPECT_NE(advisedUpTo(block.get() + c.advised / sizeof(double) - 1), 0u) << c.count;
        }
    }
}

// A matrix's large element block comes from the same storage: zeroed for
// initWithRows, on a huge-page boundary, released by the matrix.
TEST(ElementStorage, MatricesTakeTheirElementsFromIt) {
    MatrixRef zeros = Matrix::initWithRows(3, 1000000);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zeros->dataBuffer()) % hugePageBytes, 0u);
    for (uint64_t row = 0; row < 3; ++row) {
        EXPECT_EQ(zeros->data()[row], zeros->dataBuffer() + row * 1000000);
        for (uint64_t j = 0; j < 1000000; j += 999) {
            ASSERT_EQ(zeros->data()[row][j], 0.0) << row << ", " << j;
        }
    }
    if (kernelTakesAdvice()) {
        EXPECT_NE(advisedUpTo(zeros->dataBuffer()), 0u);
    }
}

namespace {

constexpr size_t mebibyte = size_t(1) << 20;

double* large(size_t bytes) {
    return allocateElements(bytes / sizeof(double), false);
}

} // namespace

// Released large blocks come back for the next requests they fit (at least
// the request, at most twice it), the most recent first; two at most and
// 64 MiB in all are kept, the oldest let go; a block that is not one of the
// library's large ones (not on a huge-page boundary, or beyond the limit)
// is freed at once.
TEST(ElementStorage, ReleasedLargeBlocksComeBackForRequestsTheyFit) {
#ifdef QZL_ADDRESS_SANITIZER
    GTEST_SKIP() << "nothing is kept under AddressSanitizer";
#endif
    releaseKeptElements();
    ASSERT_EQ(keptElementBytes(), 0u);

    double* eight = large(8 * mebibyte);
    const size_t eightBytes = malloc_usable_size(eight);
    releaseElements(eight);
    EXPECT_EQ(keptElementBytes(), eightBytes);
    for (size_t misfit : {3 * mebibyte, eightBytes + mebibyte}) {
        Block other(large(misfit));
        EXPECT_NE(other.get(), eight) << misfit;
        other.reset();
        releaseKeptElements();
        releaseElements(eight = large(8 * mebibyte));
    }
    double* again = large(6 * mebibyte);
    EXPECT_EQ(again, eight);
    EXPECT_EQ(keptElementBytes(), 0u);
    releaseElements(again);

    releaseKeptElements();
    double* blocks[3] = {large(4 * mebibyte), large(4 * mebibyte), large(4 * mebibyte)};
    size_t usable[3] = {};
    for (int i = 0; i < 3; ++i) {
        usable[i] = malloc_usable_size(blocks[i]);
        releaseElements(blocks[i]);
    }
    EXPECT_EQ(keptElementBytes(), usable[1] + usable[2]);
    Block first(large(4 * mebibyte));
    Block second(large(4 * mebibyte));
    EXPECT_EQ(first.get(), blocks[2]);
    EXPECT_EQ(second.get(), blocks[1]);
    EXPECT_EQ(keptElementBytes(), 0u);
    first.reset();
    second.reset();

    releaseKeptElements();
    double* forty = large(40 * mebibyte);
    double* thirty = large(30 * mebibyte);
    const size_t thirtyBytes = malloc_usable_size(thirty);
    releaseElements(forty);
    releaseElements(thirty);
    EXPECT_EQ(keptElementBytes(), thirtyBytes);

    releaseKeptElements();
    releaseElements(large(70 * mebibyte));
    releaseElements(static_cast<double*>(std::malloc(8 * mebibyte + 8)));
    releaseElements(nullptr);
    EXPECT_EQ(keptElementBytes(), 0u);
}

// Threads that make and release large blocks at once each get a block of
// their own: what one writes, no other overwrites before it is released.
TEST(ElementStorage, ThreadsEachGetABlockOfTheirOwn) {
    constexpr size_t count = 3 * mebibyte / sizeof(double);
    std::vector<std::thread> threads;
    std::vector<int> mixed(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &mixed] {
            for (int round = 0; round < 40; ++round) {
                Block block(allocateElements(count, round % 2 == 0));
                const double mark = t * 1000.0 + round;
                for (size_t i = 0; i < count; i += 512) {
                    block[i] = mark;
                }
                std::this_thread::yield();
                for (size_t i = 0; i < count; i += 512) {
                    mixed[t] += block[i] != mark ? 1 : 0;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(mixed[t], 0) << "thread " << t;
    }
}

// Keeps a large block, limits the address space to what is in use and
// 20 MiB more, and asks for 48 MiB: the exit status of a child process.
int requestWithBlockKept() {
    releaseKeptElements();
    // Larger than glibc's largest mmap threshold, so that its release gives
    // the address space back.
    releaseElements(large(40 * mebibyte));
    if (keptElementBytes() == 0) {
        return 2;
    }
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t bound =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::getpagesize()) + 20 * mebibyte;
    const rlimit limit{bound, bound};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        return 3;
    }
    double* values = allocateElements(48 * mebibyte / sizeof(double), false);
    return values != nullptr && keptElementBytes() == 0 ? 0 : 1;
}

// A request that storage cannot meet while blocks are kept gets them back
// first: the kept blocks never turn a call that fits into one that fails.
TEST(ElementStorage, KeptBlocksGoBackBeforeARequestFails) {
#ifdef QZL_ADDRESS_SANITIZER
    GTEST_SKIP() << "nothing is kept under AddressSanitizer";
#endif
#ifdef QZL_THREAD_SANITIZER
    GTEST_SKIP() << "ThreadSanitizer's allocator fails under an address-space limit itself";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(requestWithBlockKept()), ::testing::ExitedWithCode(0), "");
}
