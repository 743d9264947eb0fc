// The strength queue that orders the adaptation's configurations against its
// applications.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace quenzel::detail {

// The strength queue, a reader-writer lock that prefers writers. An
// application (a reader) counts itself in one of several counters, each on a
// cache line of its own, so that applications on different threads write no
// common line. A configuration (a writer) raises a flag and waits until the
// counts drain; a reader that finds the flag raised steps back and waits for
// the configuration to end. A configuration that waits is therefore never
// held off by a stream of applications. Applications never take it twice on
// one thread, which a writer-preferring lock requires.
class StrengthQueue {
  public:
    // For std::unique_lock: configurations, one at a time.
    void lock() {
        writers_.lock();
        configuring_.store(true, std::memory_order_seq_cst);
        for (Counter& counter : counters_) {
            for (int readers = counter.readers.load(std::memory_order_seq_cst); readers != 0;
                 readers = counter.readers.load(std::memory_order_seq_cst)) {
                counter.readers.wait(readers, std::memory_order_seq_cst);
            }
        }
    }

    void unlock() {
        configuring_.store(false, std::memory_order_seq_cst);
        writers_.unlock();
    }

    // For std::shared_lock: applications, any number at once.
    void lock_shared() {
        while (!try_lock_shared()) {
            // Queue behind the configuration: it holds this until it ends.
            std::lock_guard behind(writers_);
        }
    }

    // An application only if no configuration waits or runs.
    bool try_lock_shared() {
        Counter& counter = counters_[counterOfThisThread()];
        // The increment and the flag's test are ordered against the flag's
        // raising and the configuration's reading of the counts, so one of
        // the two sees the other.
        counter.readers.fetch_add(1, std::memory_order_seq_cst);
        if (!configuring_.load(std::memory_order_seq_cst)) {
            return true;
        }
        leave(counter);
        return false;
    }

    void unlock_shared() { leave(counters_[counterOfThisThread()]); }

  private:
    static constexpr size_t counterCount = 32;

    struct alignas(64) Counter {
        std::atomic<int> readers{0};
    };

    void leave(Counter& counter) {
        if (counter.readers.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
            configuring_.load(std::memory_order_seq_cst)) {
            counter.readers.notify_all();
        }
    }

    // Threads take the counters in turn; more threads than counters share.
    static size_t counterOfThisThread() {
        static std::atomic<size_t> next{0};
        thread_local const size_t index = next.fetch_add(1) % counterCount;
        return index;
    }

    Counter counters_[counterCount];
    std::atomic<bool> configuring_{false};
    std::mutex writers_;
};

} // namespace quenzel::detail
