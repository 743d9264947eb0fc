/*
 * Redraws one line of standard error as work completes. Threads add to an atomic count, then take
 * the mutex to decide whether a redraw is due and to print it; the destructor wipes the line.
 */
#include "cli/jobs/Progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace quenzel::cli {

Progress::Progress(const std::string& job, Unit unit, uint64_t total, bool enabled)
    : job_(job), unit_(unit), total_(total), enabled_(enabled), start_(Clock::now()) {}

Progress::~Progress() {
    if (enabled_ && drawn_) {
        std::fputs("\r\033[K", stderr);
    }
}

bool Progress::wanted(bool quiet) {
    return !quiet && ::isatty(STDERR_FILENO);
}

void Progress::advance(uint64_t samples, uint64_t bytes) {
    const uint64_t done = done_ += samples;
    if (!enabled_) {
        return;
    }
    std::lock_guard lock(mutex_);
    const uint64_t counted = unit_ == Unit::Bytes ? bytes : done;
    const Clock::time_point now = Clock::now();
    const bool finished = total_ != 0 && counted >= total_;
    // The first call draws at once, and a call that reaches the total draws however recent the
    // last one was, so the bar can end full.
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100) && !finished) {
        return;
    }
    lastDraw_ = now;
    drawn_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const auto count = [](uint64_t n) { return static_cast<unsigned long long>(n); };
    if (total_ == 0) {
        std::fprintf(stderr, "\r\033[K%s %llu samples, %.0f/s", job_.c_str(), count(done), rate);
        std::fflush(stderr);
        return;
    }
    // Capped because an input can grow past the size taken at the start; above 1, `width - filled`
    // would go negative.
    const double fraction =
        std::min(1.0, static_cast<double>(counted) / static_cast<double>(total_));
    // Assumes the pace so far holds: 30 s for a quarter of the work gives 30 * 0.75 / 0.25 = 90 s
    // left.
    const double left = fraction > 0 ? seconds * (1 - fraction) / fraction : 0;
    const int width = 30;
    // Rounds down, so the last mark appears only at the full total: 0.99 gives 29 of 30. The
    // literal of marks below must be at least `width` long.
    const int filled = static_cast<int>(fraction * width);
    if (unit_ == Unit::Bytes) {
        std::fprintf(stderr, "\r\033[K%s [%.*s%*s] %.1f/%.1f MB, %llu samples, %.0f/s, %.0f s left",
                     job_.c_str(), filled, "##############################", width - filled, "",
                     static_cast<double>(counted) / 1e6, static_cast<double>(total_) / 1e6,
                     count(done), rate, std::ceil(left));
    } else {
        std::fprintf(stderr, "\r\033[K%s [%.*s%*s] %llu/%llu samples, %.0f/s, %.0f s left",
                     job_.c_str(), filled, "##############################", width - filled, "",
                     count(done), count(total_), rate, std::ceil(left));
    }
    std::fflush(stderr);
}

} // namespace quenzel::cli
