#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "adaptation/StrengthQueue.h"

namespace {

using quenzel::detail::StrengthQueue;
using Clock = std::chrono::steady_clock;

// Until a configuration waits for the application in force, new applications
// still get in; afterwards none does, until the configuration has run.
TEST(StrengthQueue, AWaitingConfigurationHoldsOffNewApplications) {
    StrengthQueue queue;
    std::atomic<int> order{0};
    std::atomic<int> configuredAt{0};
    std::atomic<int> appliedAt{0};

    queue.lock_shared(); // the application in force
    std::thread configuration([&] {
        std::unique_lock exclusive(queue);
        configuredAt = ++order;
    });

    // The configuration cannot finish while the application holds the
    // queue; probe until it has raised its claim.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool heldOff = false;
    while (!heldOff && Clock::now() < deadline) {
        if (queue.try_lock_shared()) {
            queue.unlock_shared();
            std::this_thread::yield();
        } else {
            heldOff = true;
        }
    }
    EXPECT_TRUE(heldOff) << "a waiting configuration let new applications in";
    EXPECT_EQ(configuredAt.load(), 0);

    std::thread application([&] {
        std::shared_lock shared(queue);
        appliedAt = ++order;
    });
    queue.unlock_shared();
    configuration.join();
    application.join();

    EXPECT_EQ(configuredAt.load(), 1);
    EXPECT_EQ(appliedAt.load(), 2);
}

// Applications share the queue; a configuration waits for all of them.
TEST(StrengthQueue, ApplicationsShareAndAConfigurationWaitsForAll) {
    StrengthQueue queue;
    constexpr int applications = 40; // more threads than the queue's counters
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    std::atomic<int> seenByConfiguration{-1};

    std::vector<std::thread> readers;
    for (int i = 0; i < applications; ++i) {
        readers.emplace_back([&] {
            std::shared_lock shared(queue);
            ++inside;
            while (!release) {
                std::this_thread::yield();
            }
            --inside;
        });
    }
    while (inside != applications) {
        std::this_thread::yield();
    }
    std::thread configuration([&] {
        std::unique_lock exclusive(queue);
        seenByConfiguration = inside.load();
    });
    release = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    configuration.join();
    EXPECT_EQ(seenByConfiguration.load(), 0);
}

} // namespace
