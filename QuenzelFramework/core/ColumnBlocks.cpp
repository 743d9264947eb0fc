// The process-wide thread pool and the column-block runner that splits an
// entry point's samples over it; the thread count the process may use.
#include "quenzel/ColumnBlocks.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/MatrixAccess.h"
#include "core/Report.h"

namespace quenzel {

namespace {

constexpr uint64_t kBlockColumns = kColumnBlockSize;

// The address of element (i, j) of a view or target.
template <typename Set> auto* element(const Set& set, uint64_t i, uint64_t j) {
    return set.data + static_cast<int64_t>(i) * set.rowStride +
           static_cast<int64_t>(j) * set.columnStride;
}

// Columns [begin, begin + block's columns) of `view` into `block`.
void copyColumns(const ColumnSetView& view, uint64_t begin, Matrix& block) {
    const uint64_t count = block.numCols();
    for (uint64_t i = 0; i < view.rows; ++i) {
        const double* from = element(view, i, begin);
        double* to = block.data()[i];
        if (view.columnStride == 1) {
            std::memcpy(to, from, count * sizeof(double));
        } else {
            for (uint64_t j = 0; j < count; ++j) {
                to[j] = from[static_cast<int64_t>(j) * view.columnStride];
            }
        }
    }
}

// Every column of `block` into `target` from column `begin` on.
void placeColumns(const Matrix& block, const ColumnSetTarget& target, uint64_t begin) {
    const uint64_t count = block.numCols();
    for (uint64_t i = 0; i < block.numRows(); ++i) {
        const double* from = block.data()[i];
        double* to = element(target, i, begin);
        if (target.columnStride == 1) {
            std::memcpy(to, from, count * sizeof(double));
        } else {
            for (uint64_t j = 0; j < count; ++j) {
                to[static_cast<int64_t>(j) * target.columnStride] = from[j];
            }
        }
    }
}

std::vector<MatrixRef> blockInputs(const std::vector<ColumnSetView>& inputs, uint64_t begin,
                                   uint64_t count) {
    std::vector<MatrixRef> block;
    for (const ColumnSetView& input : inputs) {
        block.push_back(columnBlock(input, begin, count));
        if (!block.back()) {
            throw std::bad_alloc();
        }
    }
    return block;
}

// A worker's input blocks, made once and refilled for every whole block, so
// that a block costs one copy of its columns and no allocation; a shorter
// last block gets blocks of its own.
class BlockInputs {
  public:
    explicit BlockInputs(const std::vector<ColumnSetView>& inputs) : inputs_(inputs) {}
    const std::vector<MatrixRef>& fill(uint64_t begin, uint64_t count) {
        if (count != kBlockColumns) {
            scratch_ = blockInputs(inputs_, begin, count);
            return scratch_;
        }
        if (whole_.empty()) {
            whole_ = blockInputs(inputs_, begin, count);
            return whole_;
        }
        for (size_t k = 0; k < inputs_.size(); ++k) {
            copyColumns(inputs_[k], begin, *whole_[k]);
        }
        return whole_;
    }

  private:
    const std::vector<ColumnSetView>& inputs_;
    std::vector<MatrixRef> whole_;
    std::vector<MatrixRef> scratch_;
};

// A block's result must fill its columns of the target exactly.
void requireBlockShape(const Matrix& block, uint64_t rows, uint64_t count) {
    if (block.numRows() != rows || block.numCols() != count) {
        throw std::logic_error("computeInColumnBlocks: a block's result is " +
                               std::to_string(block.numRows()) + " x " +
                               std::to_string(block.numCols()) + " where " + std::to_string(rows) +
                               " x " + std::to_string(count) + " is expected");
    }
}

// Threads kept from one call to the next. Starting 14 threads takes 0.7 to
// 2.8 ms on a virtual machine, a large part of a call over 10⁶ cheap
// samples, and `quenzel evaluate` makes several calls in one run. At exit the
// threads are stopped and joined, so that none outlives the program's own
// exit handlers (under a process limit a leak checker, say, must still be
// able to start its own thread); the pool itself is never destroyed. One job
// at a time; a second caller waits for the first.
//
// A job publishes its claims and a new generation; the sleeping threads wake
// on the generation (a futex, so that none waits for a lock that the others
// hold on the way in) and take a claim each with an atomic step. Once the
// caller's own part is done, claims not yet taken are withdrawn: a thread
// that the system has not yet run would find no work left, and the caller
// would only wait for it to wake.
class WorkerPool {
  public:
    /// `task` on up to `helpers` of the pool's threads, from construction to
    /// destruction, which withdraws the claims not yet taken and waits until
    /// every run that started has returned. Threads the pool lacks are
    /// started; one the system cannot start leaves fewer.
    class Run {
      public:
        Run(unsigned helpers, const std::function<void()>& task) : pool_(shared()) {
            pool_.start(helpers, task);
        }
        ~Run() { pool_.finish(); }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

      private:
        WorkerPool& pool_;
    };

  private:
    static WorkerPool& shared() {
        static auto* pool = new WorkerPool;
        return *pool;
    }

    static void stopAtExit() {
        WorkerPool& pool = shared();
        {
            // Not the job lock: a task may end the program while its caller
            // holds that.
            std::lock_guard lock(pool.threadsMutex_);
            pool.stopping_.store(true);
            pool.generation_.fetch_add(1);
        }
        pool.generation_.notify_all();
        for (std::thread& thread : pool.threads_) {
            // A task that ends the program from a pool thread cannot join it.
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }

    void start(unsigned helpers, const std::function<void()>& task) {
        jobs_.lock();
        unsigned threads = 0;
        {
            std::lock_guard lock(threadsMutex_);
            if (stopping_.load() ||
                (threads_.empty() && helpers > 0 && std::atexit(stopAtExit) != 0)) {
                helpers = 0; // at exit, or without a way to stop them: none
            }
            while (threads_.size() < helpers) {
                try {
                    threads_.reserve(helpers);
                    const uint32_t seen = generation_.load();
                    threads_.emplace_back([this, seen] { serve(seen); });
                } catch (...) {
                    break;
                }
            }
            threads = static_cast<unsigned>(threads_.size());
        }
        task_ = &task;
        claims_.store(std::min(helpers, threads));
        generation_.fetch_add(1);
        generation_.notify_all();
    }

    void finish() {
        claims_.store(0);
        for (unsigned running = running_.load(); running != 0; running = running_.load()) {
            running_.wait(running);
        }
        task_ = nullptr;
        jobs_.unlock();
    }

    // A claim of the current job, if one is left.
    bool claim() {
        unsigned left = claims_.load();
        while (left > 0 && !claims_.compare_exchange_weak(left, left - 1)) {
        }
        return left > 0;
    }

    void serve(uint32_t seen) {
        for (;;) {
            generation_.wait(seen);
            seen = generation_.load();
            if (stopping_.load()) {
                return;
            }
            // Counted as running before the claim, so that the caller's
            // finish, which withdraws the claims first, waits for this one.
            running_.fetch_add(1);
            if (claim()) {
                try {
                    (*task_)();
                } catch (...) {
                    // The task keeps its own errors; nothing may leave a pool thread.
                }
            }
            if (running_.fetch_sub(1) == 1) {
                running_.notify_all();
            }
        }
    }

    std::mutex jobs_;
    std::mutex threadsMutex_; // threads_ and stopping_ against the exit handler
    const std::function<void()>* task_ = nullptr;
    std::vector<std::thread> threads_;
    std::atomic<uint32_t> generation_{0};
    std::atomic<unsigned> claims_{0};
    std::atomic<unsigned> running_{0};
    std::atomic<bool> stopping_{false};
};

// The assembled result. A result matrix is made by the calling thread while
// the workers compute their first blocks: allocating a large result takes
// one thread milliseconds, a large part of a call on many threads if they
// all waited for it. A block finished before the target exists waits in its
// worker. A target in the caller's storage is there from the start.
class Assembly {
  public:
    /// Makes `target` (null: storage exhausted) the target.
    void provide(const ColumnSetTarget* target) {
        {
            std::lock_guard lock(mutex_);
            target_ = target;
            provided_ = true;
        }
        ready_.store(true, std::memory_order_release);
        provided_condition_.notify_all();
    }
    /// The target if it is already there, else null.
    const ColumnSetTarget* ifMade() const {
        return ready_.load(std::memory_order_acquire) ? target_ : nullptr;
    }
    /// The target once there; null when it could not be made.
    const ColumnSetTarget* wait() {
        std::unique_lock lock(mutex_);
        provided_condition_.wait(lock, [&] { return provided_; });
        return target_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable provided_condition_;
    bool provided_ = false;
    std::atomic<bool> ready_{false};
    const ColumnSetTarget* target_ = nullptr;
};

// A worker's block results that wait for the target.
using PendingBlocks = std::vector<std::pair<uint64_t, MatrixRef>>;

void placePending(PendingBlocks& pending, const ColumnSetTarget& target) {
    for (const auto& [begin, block] : pending) {
        placeColumns(*block, target, begin);
    }
    pending.clear();
}

// Columns [first, first + second) of a set.
using BlockSpan = std::pair<uint64_t, uint64_t>;

// The blocks of a set of `columns` samples on `threads` threads: whole
// blocks while many remain, then shorter ones (half the rest's share of a
// thread, an eighth of a block at least), so that the threads finish
// together instead of waiting for the one that took the last whole block; a
// block of the estimation on a large training set takes milliseconds. On one
// thread, whole blocks from the first, the last one shorter.
std::vector<BlockSpan> blockPlan(uint64_t columns, uint64_t threads) {
    constexpr uint64_t shortest = kBlockColumns / 8;
    std::vector<BlockSpan> plan;
    plan.reserve(columns / shortest + 1);
    for (uint64_t begin = 0; begin < columns;) {
        const uint64_t left = columns - begin;
        const uint64_t share =
            threads > 1 ? std::clamp(left / (2 * threads), shortest, kBlockColumns) : kBlockColumns;
        const uint64_t count = std::min(share, left);
        plan.emplace_back(begin, count);
        begin += count;
    }
    return plan;
}

// A block that gave no result, computed again sample by sample (so the
// library's diagnostic line appears once for the block and once for each
// failing sample); the failing samples get NaN.
void isolateFailures(const std::vector<ColumnSetView>& inputs, uint64_t begin, uint64_t count,
                     const ColumnBlockCompute& compute, const ColumnSetTarget& target,
                     std::vector<uint64_t>& failedSamples, std::mutex& failedMutex) {
    for (uint64_t sample = begin; sample < begin + count; ++sample) {
        MatrixRef sampleResult = count == 1 ? nullptr : compute(blockInputs(inputs, sample, 1));
        if (sampleResult) {
            requireBlockShape(*sampleResult, target.rows, 1);
            placeColumns(*sampleResult, target, sample);
            continue;
        }
        for (uint64_t i = 0; i < target.rows; ++i) {
            *element(target, i, sample) = std::numeric_limits<double>::quiet_NaN();
        }
        std::lock_guard lock(failedMutex);
        failedSamples.push_back(sample);
    }
}

// The blocks of `inputs` (all of `columns` samples) on up to job.threads
// threads into the target that `makeTarget` gives (called on this thread
// once the helpers run; null when storage ran out). False when a block gave
// no result without `failedSamples`.
bool computeBlocks(const std::vector<ColumnSetView>& inputs, uint64_t columns, uint64_t resultRows,
                   const ColumnBlockJob& job, const ColumnBlockCompute& compute,
                   std::vector<uint64_t>* failedSamples,
                   const std::function<const ColumnSetTarget*()>& makeTarget) {
    const unsigned threads = static_cast<unsigned>(std::max<uint64_t>(
        1, std::min<uint64_t>(job.threads, (columns + kBlockColumns - 1) / kBlockColumns)));
    const std::vector<BlockSpan> plan = blockPlan(columns, threads);
    const uint64_t blocks = plan.size();
    Assembly assembly;
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    std::mutex failedMutex;
    const auto worker = [&] {
        BlockInputs blockInputs(inputs);
        PendingBlocks pending;
        for (uint64_t b = next++; b < blocks && !failed; b = next++) {
            const auto [begin, count] = plan[b];
            try {
                MatrixRef blockResult = compute(blockInputs.fill(begin, count));
                if (blockResult) {
                    requireBlockShape(*blockResult, resultRows, count);
                    if (const ColumnSetTarget* target = assembly.ifMade()) {
                        placePending(pending, *target);
                        placeColumns(*blockResult, *target, begin);
                    } else {
                        pending.emplace_back(begin, std::move(blockResult));
                    }
                } else if (const ColumnSetTarget* target =
                               failedSamples ? assembly.wait() : nullptr) {
                    placePending(pending, *target);
                    isolateFailures(inputs, begin, count, compute, *target, *failedSamples,
                                    failedMutex);
                } else {
                    failed = true;
                    continue;
                }
                if (job.progress) {
                    job.progress(count);
                }
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) {
                    firstError = std::current_exception();
                }
                failed = true;
            }
        }
        if (const ColumnSetTarget* target = failed ? nullptr : assembly.wait()) {
            placePending(pending, *target);
        }
    };
    // Lines that blocks write on the pool's threads reach the caller's.
    std::vector<std::string> deferredLines;
    std::mutex deferredMutex;
    const std::function<void()> task = [&] {
        const detail::DeferredDiagnostics deferred(deferredLines, deferredMutex);
        worker();
    };
    bool made = true;
    {
        // Under a process limit the system may start fewer threads: the
        // blocks are shared out among those that run (this one at least).
        std::optional<WorkerPool::Run> helpers;
        if (threads > 1) {
            helpers.emplace(threads - 1, task);
        }
        const ColumnSetTarget* target = makeTarget();
        if (!target) {
            made = false;
            failed = true;
        }
        assembly.provide(target);
        worker();
    }
    for (const std::string& line : deferredLines) {
        detail::reportDiagnostic(line.c_str());
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
    if (!made) {
        throw std::bad_alloc();
    }
    if (failedSamples) {
        std::sort(failedSamples->begin(), failedSamples->end());
    }
    return !failed;
}

} // namespace

ColumnSetView columnSetView(const Matrix& matrix) noexcept {
    return {matrix.dataBuffer(), matrix.numRows(), matrix.numCols(),
            static_cast<int64_t>(matrix.numCols()), 1};
}

MatrixRef columnBlock(const Matrix& matrix, uint64_t begin, uint64_t count) {
    return columnBlock(columnSetView(matrix), begin, count);
}

MatrixRef columnBlock(const ColumnSetView& set, uint64_t begin, uint64_t count) {
    MatrixRef block = detail::resultMatrix(set.rows, count);
    if (block) {
        copyColumns(set, begin, *block);
    }
    return block;
}

ColumnSetTarget columnSetTarget(Matrix& matrix) noexcept {
    return {matrix.dataBuffer(), matrix.numRows(), matrix.numCols(),
            static_cast<int64_t>(matrix.numCols()), 1};
}

void placeColumnBlock(const Matrix& block, Matrix& target, uint64_t begin) {
    placeColumns(block, columnSetTarget(target), begin);
}

void runOnPoolThreads(unsigned helpers, const std::function<void()>& task,
                      const std::function<void()>& own) {
    std::optional<WorkerPool::Run> run;
    if (helpers > 0) {
        run.emplace(helpers, task);
    }
    own();
}

MatrixRef computeInColumnBlocks(const std::vector<MatrixRef>& inputs, uint64_t resultRows,
                                const ColumnBlockJob& job, const ColumnBlockCompute& compute,
                                std::vector<uint64_t>* failedSamples) {
    if (inputs.empty() || !inputs.front()) {
        throw std::invalid_argument("computeInColumnBlocks: no input matrix");
    }
    const uint64_t columns = inputs.front()->numCols();
    std::vector<ColumnSetView> views;
    for (const MatrixRef& input : inputs) {
        if (!input || input->numCols() != columns) {
            throw std::invalid_argument(
                "computeInColumnBlocks: the inputs do not have one column count");
        }
        views.push_back(columnSetView(*input));
    }
    if (job.threads <= 1 && !failedSamples && (!job.progress || columns <= kBlockColumns)) {
        return compute(inputs);
    }
    // Every element is written by a block (or is NaN for an isolated
    // sample) before the result is returned, so it starts uninitialised.
    MatrixRef result;
    ColumnSetTarget target;
    const bool complete = computeBlocks(views, columns, resultRows, job, compute, failedSamples,
                                        [&]() -> const ColumnSetTarget* {
                                            result = detail::resultMatrix(resultRows, columns);
                                            if (!result) {
                                                return nullptr;
                                            }
                                            target = columnSetTarget(*result);
                                            return &target;
                                        });
    return complete ? result : nullptr;
}

bool computeInColumnBlocks(const std::vector<ColumnSetView>& inputs, const ColumnSetTarget& result,
                           const ColumnBlockJob& job, const ColumnBlockCompute& compute,
                           std::vector<uint64_t>* failedSamples) {
    if (inputs.empty()) {
        throw std::invalid_argument("computeInColumnBlocks: no input set");
    }
    for (const ColumnSetView& input : inputs) {
        if (!input.data || input.rows == 0 || input.cols != result.cols) {
            throw std::invalid_argument(
                "computeInColumnBlocks: the inputs and the result do not have one sample count");
        }
    }
    if (!result.data || result.rows == 0 || result.cols == 0) {
        throw std::invalid_argument("computeInColumnBlocks: no result storage");
    }
    return computeBlocks(inputs, result.cols, result.rows, job, compute, failedSamples,
                         [&] { return &result; });
}

} // namespace quenzel

unsigned QZL_allowedThreadCount() {
    // A mask larger than the default cpu_set_t (more than 1024 processors)
    // is read with a set of its size.
    for (int processors = CPU_SETSIZE; processors <= (1 << 16); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) {
            break;
        }
        const size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        const int status = sched_getaffinity(0, size, set);
        const int count = status == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (status == 0) {
            return static_cast<unsigned>(std::max(1, count));
        }
        if (errno != EINVAL) {
            break;
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}
