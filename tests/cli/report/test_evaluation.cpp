// The evaluation of a device: passes up to the limit, the worst first, a lux
// limit either way, and sets that do not fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "CommandTestHelpers.h"
#include "cli/report/Evaluation.h"
#include "cli/report/PlotSamples.h"
#include "fileio/NumberText.h"

using namespace quenzel::cli;
using namespace quenzel::cli::testing;
namespace fs = std::filesystem;

TEST(Evaluation, PassesUpToTheLimitAndOrdersTheWorstFirst) {
    // Sample 2 has no estimate; the others drift by growing amounts of X.
    MatrixRef reference = whites({1, 1, 1, 1}, {0, 0, 0, 0});
    MatrixRef estimate = whites({2, 2, 2, 2}, {0, 3, 0, 8});
    for (int r = 0; r < 3; ++r) {
        estimate->data()[r][2] = NAN;
    }
    MatrixRef plus = QZL_deltaEPlus(reference, estimate, luxes(4, 300));
    // The limit exactly at sample 1's delta E plus: it passes.
    const double limit = plus->data()[0][1];
    const Evaluation e = evaluateSamples(reference, luxes(4, 300), estimate, limit, {});
    EXPECT_EQ(e.count, 4u);
    EXPECT_EQ(e.passed, 2u);
    EXPECT_EQ(e.withoutResult, 1u);
    EXPECT_TRUE(e.passes(0) && e.passes(1) && !e.passes(2) && !e.passes(3));
    EXPECT_EQ(e.worst, (std::vector<uint64_t>{2, 3, 1, 0}));
    // The ratio is the estimate's Y (lux) over the reference's lux.
    EXPECT_EQ(e.table->data()[kYRatio][0], 200.0 / 300.0);
    EXPECT_DOUBLE_EQ(e.table->data()[kLuxError][0], 100.0 * (200.0 / 300.0 - 1));
    EXPECT_EQ(e.labels[2], "sample 3");
    EXPECT_EQ(verdictLine(e), "FAIL: 2 of 4 samples above delta E plus " + shortest(limit) +
                                  " (1 without an estimate or result)");
    EXPECT_EQ(e.deltaEPlus.nanCount, 1u);
    EXPECT_EQ(e.deltaEPlus.max, plus->data()[0][3]);
}

TEST(Evaluation, ALuxLimitFailsSamplesOutsideItEitherWay) {
    // Same chromaticity throughout: only the lux decides.
    MatrixRef reference = whites({1, 1, 1, 1}, {0, 0, 0, 0});
    MatrixRef estimate = whites({1.05, 0.95, 1.08, 0.9}, {0, 0, 0, 0});
    const Evaluation e = evaluateSamples(reference, luxes(4, 100), estimate, 3, {}, 7);
    EXPECT_EQ(e.passed, 2u);
    EXPECT_TRUE(e.passes(0) && e.passes(1) && !e.passes(2) && !e.passes(3));
    EXPECT_DOUBLE_EQ(e.luxError.max, 10.0);
    EXPECT_EQ(verdictLine(e), "FAIL: 2 of 4 samples above delta E plus 3 or lux error 7 %");
    // Without the limit the same samples pass, and the lux error is still there.
    const Evaluation all = evaluateSamples(reference, luxes(4, 100), estimate, 3, {});
    EXPECT_TRUE(all.allPass());
    EXPECT_DOUBLE_EQ(all.luxError.max, 10.0);
    EXPECT_EQ(verdictLine(all), "PASS: all 4 samples are within delta E plus 3");
}

TEST(Evaluation, RefusesSetsThatDoNotFit) {
    const auto refused = [](const MatrixRef& reference, const MatrixRef& lux,
                            const MatrixRef& estimate) {
        try {
            evaluateSamples(reference, lux, estimate, 3, {});
        } catch (const CommandError& e) {
            return e.status() == kBadInput &&
                   std::string(e.what()).find("must be 3 x N, 1 x N and 3 x N with the same N") !=
                       std::string::npos;
        }
        return false;
    };
    MatrixRef two = whites({1, 1}, {0, 0});
    EXPECT_TRUE(refused(two, luxes(3, 100), two));
    EXPECT_TRUE(refused(two, luxes(2, 100), whites({1, 1, 1}, {0, 0, 0})));
    EXPECT_TRUE(refused(two, luxes(2, 100), nullptr));
    EXPECT_TRUE(refused(Matrix::initWithRows(2, 2), luxes(2, 100), two));
}
