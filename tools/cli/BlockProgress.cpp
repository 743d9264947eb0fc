/*
 * Runs a computation over blocks of columns and meanwhile keeps a one-line progress bar on
 * standard error. The total is the column count of the first input, and a callback given to the
 * block computation adds finished samples to the bar. The bar lives on the stack of the call, so
 * its line is erased on return or when an exception unwinds.
 */
#include "cli/BlockProgress.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace quenzel::cli {

namespace {

// The job, samples done of total, rate and time left; redrawn at most ten
// times a second.
class Progress {
  public:
    using Clock = std::chrono::steady_clock;
    Progress(const std::string& job, uint64_t totalSamples, bool enabled)
        : job_(job), total_(totalSamples), enabled_(enabled), start_(Clock::now()) {}
    ~Progress() {
        if (enabled_ && drawn_) {
            std::fputs("\r\033[K", stderr);
        }
    }
    void advance(uint64_t samples) {
        // The atomic addition yields the new total, so concurrent calls lose no samples; the mutex
        // covers only the drawing state and the output.
        const uint64_t done = done_ += samples;
        if (!enabled_) {
            return;
        }
        std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        // The first call and the one that reaches the total skip the time limit, so a full bar is
        // drawn even right after another draw.
        if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100) && done < total_) {
            return;
        }
        lastDraw_ = now;
        drawn_ = true;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        const int width = 30;
        // Rounds down: 50 of 200 samples give 7 filled places and 23 blanks.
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

} // namespace

MatrixRef computeWithProgress(const std::vector<MatrixRef>& inputs, uint64_t resultRows,
                              const BlockJob& job, const ColumnBlockCompute& compute,
                              std::vector<uint64_t>* failedSamples) {
    const uint64_t columns = inputs.empty() || !inputs.front() ? 0 : inputs.front()->numCols();
    // Requiring more than one block's columns also keeps the total above zero for the division in
    // advance().
    const bool shown = !job.quiet && columns > kColumnBlockSize && ::isatty(STDERR_FILENO);
    Progress progress(job.name, columns, shown);
    ColumnBlockJob blocks{job.threads, {}};
    if (shown) {
        blocks.progress = [&](uint64_t samples) { progress.advance(samples); };
    }
    return computeInColumnBlocks(inputs, resultRows, blocks, compute, failedSamples);
}

} // namespace quenzel::cli
