// The command's column blocks on threads: the same bits as one call, on any
// number of threads and from one call to the next (the worker threads are
// kept between calls), and failing samples isolated as on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "cli/ColumnBlocks.h"

namespace {

// 3 × n values, distinct per column.
MatrixRef ramp(uint64_t n) {
    MatrixRef m = Matrix::initWithRows(3, n);
    for (uint64_t j = 0; j < n; ++j) {
        for (uint64_t i = 0; i < 3; ++i) {
            m->data()[i][j] = 1.0 + static_cast<double>(j) * 0.001 + static_cast<double>(i);
        }
    }
    return m;
}

// Each column's sum of squares, into one row; a column whose first value is
// negative has no result, and neither has a block holding one.
MatrixRef sumsOrNothing(const std::vector<MatrixRef>& in) {
    const Matrix& m = *in[0];
    MatrixRef out = Matrix::initWithRows(1, m.numCols());
    for (uint64_t j = 0; j < m.numCols(); ++j) {
        if (m.data()[0][j] < 0.0) {
            return nullptr;
        }
        out->data()[0][j] = m.data()[0][j] * m.data()[0][j] + m.data()[1][j] * m.data()[2][j];
    }
    return out;
}

} // namespace

TEST(ColumnBlocks, AnyThreadCountAndCallAfterCallGiveOneCallsBits) {
    const uint64_t n = 50000; // thirteen blocks, the last one short
    const MatrixRef input = ramp(n);
    const MatrixRef whole = sumsOrNothing({input});
    for (unsigned threads : {1u, 2u, 8u, 8u, 3u}) {
        const MatrixRef split =
            quenzel::cli::computeInColumnBlocks({input}, 1, {"test", threads, true}, sumsOrNothing);
        ASSERT_NE(split, nullptr) << threads;
        EXPECT_EQ(valuesOf(*split), valuesOf(*whole)) << threads << " threads";
    }
}

TEST(ColumnBlocks, FailingSamplesAreIsolatedOnEveryThreadCount) {
    const uint64_t n = 30000;
    MatrixRef input = ramp(n);
    for (uint64_t j : {0u, 12345u, 29999u}) {
        input->data()[0][j] = -1.0;
    }
    for (unsigned threads : {1u, 4u, 8u}) {
        std::vector<uint64_t> failed;
        const MatrixRef out = quenzel::cli::computeInColumnBlocks(
            {input}, 1, {"test", threads, true}, sumsOrNothing, &failed);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(failed, (std::vector<uint64_t>{0, 12345, 29999})) << threads;
        for (uint64_t j = 0; j < n; ++j) {
            const bool bad = j == 0 || j == 12345 || j == 29999;
            ASSERT_EQ(std::isnan(out->data()[0][j]), bad) << j;
        }
        // Without isolation a failing block fails the whole call.
        EXPECT_EQ(
            quenzel::cli::computeInColumnBlocks({input}, 1, {"test", threads, true}, sumsOrNothing),
            nullptr);
    }
}

TEST(ColumnBlocks, CallersOnSeveralThreadsEachGetTheirOwnResult) {
    const MatrixRef input = ramp(20000);
    const MatrixRef whole = sumsOrNothing({input});
    std::atomic<int> mismatches{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                const MatrixRef split = quenzel::cli::computeInColumnBlocks(
                    {input}, 1, {"test", 4, true}, sumsOrNothing);
                if (!split || valuesOf(*split) != valuesOf(*whole)) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(mismatches, 0);
}
