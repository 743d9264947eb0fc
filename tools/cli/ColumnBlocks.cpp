/*
 * Computes a matrix result in blocks of columns, shared out among threads, and puts the pieces
 * together in one matrix. computeInColumnBlocks lets each worker draw the next block number, copy
 * those columns from all the inputs, call the given function and place its result. The function
 * must therefore bear concurrent calls, and each result column may depend only on the same column
 * of the inputs. A failed block either ends the whole run or, when the caller passes a list for
 * failed samples, is narrowed down to single columns set to NaN.
 */
#include "cli/ColumnBlocks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quenzel::cli {

namespace {

constexpr uint64_t kBlockColumns = 4096;
constexpr uint64_t kProgressThreshold = kBlockColumns;

// The job, samples done of total, rate and time left; redrawn at most ten
// times a second.
class Progress {
  public:
    using Clock = std::chrono::steady_clock;
    Progress(const std::string& job, uint64_t totalSamples, bool enabled)
        : job_(job), total_(totalSamples), enabled_(enabled), start_(Clock::now()) {}
    // Clears the progress line, so that later messages start on an empty one; nothing is sent if
    // no line was drawn.
    ~Progress() {
        if (enabled_ && drawn_) {
            std::fputs("\r\033[K", stderr);
        }
    }
    void advance(uint64_t samples) {
        // The atomic addition returns the new total, so each thread gets its own count before it
        // waits for the drawing lock.
        const uint64_t done = done_ += samples;
        if (!enabled_) {
            return;
        }
        std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        // The last advance is drawn even within the 100 ms, so the line reaches the full count.
        if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100) && done < total_) {
            return;
        }
        lastDraw_ = now;
        drawn_ = true;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        const int width = 30;
        // 8192 of 10000 samples give 8192 * 30 / 10000 = 24 marks and 6 spaces. The string of
        // marks below must be at least `width` long.
        const int filled = static_cast<int>(done * width / total_);
        std::fprintf(stderr, "\r\033[K%s [%.*s%*s] %llu/%llu samples, %.0f/s, %.0f s left",
                     job_.c_str(), filled, "##############################", width - filled, "",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                     rate, std::ceil(left));
        std::fflush(stderr);
    }

  private:
    std::string job_;
    uint64_t total_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
    std::atomic<uint64_t> done_{0};
    std::mutex mutex_;
};

std::vector<MatrixRef> blockInputs(const std::vector<MatrixRef>& inputs, uint64_t begin,
                                   uint64_t count) {
    std::vector<MatrixRef> block;
    for (const MatrixRef& input : inputs) {
        block.push_back(columnBlock(*input, begin, count));
        if (!block.back()) {
            throw std::bad_alloc();
        }
    }
    return block;
}

// The result of columns [begin, begin + count) into `result`. A block with
// no result is computed again sample by sample (so the library's diagnostic
// line appears once for the block and once for each failing sample), and
// the failing samples get NaN. Returns false when the block failed and
// failures are not isolated.
bool computeBlock(const std::vector<MatrixRef>& inputs, uint64_t begin, uint64_t count,
                  const ColumnBlockCompute& compute, Matrix& result,
                  std::vector<uint64_t>* failedSamples, std::mutex& failedMutex) {
    MatrixRef blockResult = compute(blockInputs(inputs, begin, count));
    if (blockResult) {
        placeColumnBlock(*blockResult, result, begin);
        return true;
    }
    if (!failedSamples) {
        return false;
    }
    for (uint64_t sample = begin; sample < begin + count; ++sample) {
        // A block of one column has just failed as it is, so it is not computed a second time.
        MatrixRef sampleResult = count == 1 ? nullptr : compute(blockInputs(inputs, sample, 1));
        if (sampleResult) {
            placeColumnBlock(*sampleResult, result, sample);
            continue;
        }
        for (uint64_t i = 0; i < result.numRows(); ++i) {
            result.data()[i][sample] = std::numeric_limits<double>::quiet_NaN();
        }
        // The list is shared by the workers and needs the lock; the NaN writes above do not, as
        // this column belongs to this block alone.
        std::lock_guard lock(failedMutex);
        failedSamples->push_back(sample);
    }
    return true;
}

} // namespace

// Copies the columns row by row. The caller must keep begin + count within the matrix, since
// nothing is checked here; the result is null when the allocation fails.
MatrixRef columnBlock(const Matrix& matrix, uint64_t begin, uint64_t count) {
    MatrixRef block = Matrix::initWithRows(matrix.numRows(), count);
    if (block) {
        for (uint64_t i = 0; i < matrix.numRows(); ++i) {
            std::memcpy(block->data()[i], matrix.data()[i] + begin, count * sizeof(double));
        }
    }
    return block;
}

// Touches only the block's own columns, which is why workers with separate ranges can write to one
// target without a lock.
void placeColumnBlock(const Matrix& block, Matrix& target, uint64_t begin) {
    for (uint64_t i = 0; i < block.numRows(); ++i) {
        std::memcpy(target.data()[i] + begin, block.data()[i], block.numCols() * sizeof(double));
    }
}

MatrixRef computeInColumnBlocks(const std::vector<MatrixRef>& inputs, uint64_t resultRows,
                                const ColumnBlockJob& job, const ColumnBlockCompute& compute,
                                std::vector<uint64_t>* failedSamples) {
    const uint64_t columns = inputs.front()->numCols();
    // A small single-threaded job gets the inputs uncopied. With failedSamples this shortcut is
    // not taken, because only computeBlock isolates failing columns.
    if (job.threads <= 1 && columns <= kProgressThreshold && !failedSamples) {
        return compute(inputs);
    }
    MatrixRef result = Matrix::initWithRows(resultRows, columns);
    if (!result) {
        throw std::bad_alloc();
    }
    // Rounded up: 10000 columns make 3 blocks of 4096, 4096 and 1808.
    const uint64_t blocks = (columns + kBlockColumns - 1) / kBlockColumns;
    Progress progress(job.name, columns,
                      !job.quiet && columns > kProgressThreshold && ::isatty(STDERR_FILENO));
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    std::mutex failedMutex;
    const auto worker = [&] {
        // next++ gives each block number to one worker. After a failure no new block is started,
        // but those under way run to their end.
        for (uint64_t b = next++; b < blocks && !failed; b = next++) {
            const uint64_t begin = b * kBlockColumns;
            const uint64_t count = std::min(kBlockColumns, columns - begin);
            try {
                if (!computeBlock(inputs, begin, count, compute, *result, failedSamples,
                                  failedMutex)) {
                    failed = true;
                    continue;
                }
                progress.advance(count);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) {
                    firstError = std::current_exception();
                }
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    // No more threads than blocks, and at least one: 8 threads for 3 blocks give two in the pool
    // plus the calling thread.
    const unsigned count =
        std::max(1u, std::min<unsigned>(job.threads, static_cast<unsigned>(blocks)));
    pool.reserve(count);
    for (unsigned t = 1; t < count; ++t) {
        // Under a process limit the system may start fewer threads: the
        // blocks are shared out among those that run (this one at least).
        try {
            pool.emplace_back(worker);
        } catch (...) {
            break;
        }
    }
    worker();
    // The workers hold references to this function's locals, so all must have ended before
    // firstError and the result are read without locks.
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
    if (failedSamples) {
        // Blocks finish in no fixed order, so the sample numbers are sorted for the caller.
        std::sort(failedSamples->begin(), failedSamples->end());
    }
    return failed ? nullptr : result;
}

} // namespace quenzel::cli
