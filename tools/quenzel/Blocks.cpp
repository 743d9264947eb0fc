/*
 * Cuts matrices into runs of columns, computes each run separately and puts the partial results
 * back at the same columns. Worker threads, the caller's among them, draw block numbers from one
 * atomic counter until the blocks run out or one fails. They write to disjoint columns of the
 * shared result, so that copying takes no lock; the first exception and the progress bar each have
 * a mutex.
 */
#include "quenzel/Blocks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quenzel::cli {

namespace {

constexpr uint64_t kBlockColumns = 4096;
constexpr uint64_t kProgressThreshold = kBlockColumns;

class Progress {
  public:
    Progress(uint64_t totalBlocks, bool enabled) : total_(totalBlocks), enabled_(enabled) {}
    // Erases the bar when the scope ends, also by an exception, by returning to the line's start
    // and clearing the rest of it.
    ~Progress() {
        if (enabled_) {
            std::fputs("\r\033[K", stderr);
        }
    }
    void advance() {
        const uint64_t done = ++done_;
        if (!enabled_) {
            return;
        }
        std::lock_guard lock(mutex_);
        const int width = 40;
        // With 1 of 3 blocks done, 1 * 40 / 3 gives 13 hashes, padded with 27 spaces, and 33%.
        const int filled = static_cast<int>(done * width / total_);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled,
                     "########################################", width - filled, "",
                     static_cast<int>(done * 100 / total_));
        std::fflush(stderr);
    }

  private:
    uint64_t total_;
    bool enabled_;
    std::atomic<uint64_t> done_{0};
    std::mutex mutex_;
};

} // namespace

// begin + count must stay within numCols(), as memcpy takes count doubles from each row.
MatrixRef columnBlock(const Matrix& matrix, uint64_t begin, uint64_t count) {
    MatrixRef block = Matrix::initWithRows(matrix.numRows(), count);
    if (block) {
        for (uint64_t i = 0; i < matrix.numRows(); ++i) {
            std::memcpy(block->data()[i], matrix.data()[i] + begin, count * sizeof(double));
        }
    }
    return block;
}

void placeColumnBlock(const Matrix& block, Matrix& target, uint64_t begin) {
    for (uint64_t i = 0; i < block.numRows(); ++i) {
        std::memcpy(target.data()[i] + begin, block.data()[i], block.numCols() * sizeof(double));
    }
}

MatrixRef computeInBlocks(const std::vector<MatrixRef>& inputs, uint64_t resultRows,
                          unsigned threads,
                          const std::function<MatrixRef(const std::vector<MatrixRef>&)>& compute) {
    const uint64_t columns = inputs.front()->numCols();
    // One thread and at most one block gain nothing from splitting, so the inputs go through
    // uncopied.
    if (threads <= 1 && columns <= kProgressThreshold) {
        return compute(inputs);
    }
    MatrixRef result = Matrix::initWithRows(resultRows, columns);
    if (!result) {
        return nullptr;
    }
    // Rounds up: 10000 columns make 14095 / 4096 = 3 blocks, of 4096, 4096 and 1808 columns.
    const uint64_t blocks = (columns + kBlockColumns - 1) / kBlockColumns;
    Progress progress(blocks, columns > kProgressThreshold && ::isatty(STDERR_FILENO));
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    const auto worker = [&] {
        for (uint64_t b = next++; b < blocks && !failed; b = next++) {
            const uint64_t begin = b * kBlockColumns;
            const uint64_t count = std::min(kBlockColumns, columns - begin);
            try {
                std::vector<MatrixRef> blockInputs;
                for (const MatrixRef& input : inputs) {
                    blockInputs.push_back(columnBlock(*input, begin, count));
                }
                MatrixRef blockResult = compute(blockInputs);
                if (!blockResult) {
                    failed = true;
                    continue;
                }
                placeColumnBlock(*blockResult, *result, begin);
                progress.advance();
            } catch (...) {
                std::lock_guard lock(errorMutex);
                // The first exception to take the lock is the one rethrown; later ones are
                // dropped.
                if (!firstError) {
                    firstError = std::current_exception();
                }
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    const unsigned count = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(blocks)));
    // The calling thread is a worker too, so the pool starts at 1: 8 threads for 3 blocks give 2
    // pool threads plus the caller.
    for (unsigned t = 1; t < count; ++t) {
        pool.emplace_back(worker);
    }
    worker();
    // The workers hold references to this function's locals, so it must wait for them; after the
    // joins firstError needs no lock.
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
    return failed ? nullptr : result;
}

} // namespace quenzel::cli
