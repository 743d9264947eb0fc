// Many threads apply the adaptation while others reconfigure it: every
// result must be exactly the output of one configured strength, never a mix
// of two configurations.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestHelpers.h"

namespace {

// Builds a 3 x 64 XYZ matrix by cycling through eight chromaticities while the luminance climbs
// from 10 to 73, so no two columns are equal.
MatrixRef ambientSamples() {
    // Warm, neutral, cool and strongly coloured ambients.
    const std::vector<double> x = {0.3127, 0.45, 0.28, 0.38, 0.33, 0.5, 0.25, 0.36};
    const std::vector<double> y = {0.3290, 0.41, 0.29, 0.30, 0.36, 0.41, 0.27, 0.40};
    const uint64_t n = 64;
    MatrixRef xyz = Matrix::initWithRows(3, n);
    for (uint64_t i = 0; i < n; ++i) {
        const double cx = x[i % x.size()];
        const double cy = y[i % y.size()];
        const double luminance = 10.0 + static_cast<double>(i);
        // Chromaticity and luminance give X = x / y * Y and Z = (1 - x - y) / y * Y, so y must not
        // be zero. Column 0 becomes about 9.50, 10, 10.89.
        xyz->data()[0][i] = cx / cy * luminance;
        xyz->data()[1][i] = luminance;
        xyz->data()[2][i] = (1 - cx - cy) / cy * luminance;
    }
    return xyz;
}

} // namespace

// The expected results are computed on one thread, straight from the builders, before any other
// thread starts. The appliers then compare whole results with them, bit for bit in value.
TEST(StrengthServiceStress, ConcurrentApplicationsSeeOneWholeConfiguration) {
    const std::vector<double> strengths = {0.1, 0.5, 0.9};
    MatrixRef xyz = ambientSamples();
    std::vector<std::vector<double>> expected;
    for (double s : strengths) {
        const OffsetPair offset = generateKSFOffset(s);
        MatrixRef result = computeTandrilAdaptedXYZ(
            xyz, generateAdaptedPolygon(s), generateAdaptedLUT(s), offset.offsetA, offset.offsetB);
        ASSERT_NE(result, nullptr);
        expected.push_back(valuesOf(*result));
    }
    // Must come before the appliers start, so that even their first result belongs to one of the
    // expected strengths.
    QZL_configureForTandrilStrength(strengths[0], true);

    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::atomic<int> applications{0};
    std::vector<std::thread> threads;
    const int appliers = 6;
    for (int t = 0; t < appliers; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                MatrixRef result = QZL_applyTandrilStrength(xyz);
                // A null result becomes an empty vector, which equals no candidate and so counts
                // as a mismatch.
                const std::vector<double> values =
                    result ? valuesOf(*result) : std::vector<double>{};
                bool matched = false;
                for (const auto& candidate : expected) {
                    matched = matched || values == candidate;
                }
                mismatches += matched ? 0 : 1;
                ++applications;
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop variable changes and ends while the thread runs.
        // It also starts the two threads at different strengths.
        threads.emplace_back([&, t] {
            // Keep reconfiguring until the appliers have run many times
            // across the changes.
            for (int round = 0; round < 60 || applications.load() < 3000; ++round) {
                QZL_configureForTandrilStrength(strengths[(round + t) % strengths.size()], true);
                std::this_thread::yield();
            }
        });
    }
    // The two reconfiguring threads sit behind the appliers in the vector and are joined first.
    // They wait for the application count to rise, so setting stop earlier could leave them
    // looping for ever.
    threads[appliers].join();
    threads[appliers + 1].join();
    stop = true;
    for (int t = 0; t < appliers; ++t) {
        threads[t].join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(applications.load(), 0);
}
