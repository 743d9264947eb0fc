// The progress bar of a long job on standard error: samples done of all when
// the count is known, bytes read of an input file's size when streaming one,
// and the samples done alone when reading a stream of unknown length.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace quenzel::cli {

class Progress {
  public:
    /// What `total` counts: samples, or bytes of the input (0: unknown).
    enum class Unit { Samples, Bytes };

    /// A bar for `job`, drawn only when `enabled` (standard error is a
    /// terminal and the job is not quiet), at most ten times a second.
    Progress(const std::string& job, Unit unit, uint64_t total, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Adds `samples` done and sets the bytes read to `bytes` (Unit::Bytes).
    /// Safe to call from several threads.
    void advance(uint64_t samples, uint64_t bytes = 0);

    /// Whether a bar is drawn at all: standard error is a terminal and not
    /// `quiet`.
    static bool wanted(bool quiet);

  private:
    using Clock = std::chrono::steady_clock;
    std::string job_;
    Unit unit_;
    uint64_t total_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
    std::atomic<uint64_t> done_{0};
    std::mutex mutex_;
};

} // namespace quenzel::cli
