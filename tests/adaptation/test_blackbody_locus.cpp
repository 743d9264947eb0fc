/*
 * Checks the piecewise-linear table lookup and the clipping that lifts chromaticities below the
 * blackbody locus onto it. The lookup fails as a whole at the first query outside its table,
 * whereas clipping has to leave such a sample as it is and carry on with the next. Clipping
 * returns a new xyY matrix, and its results are compared with worked values, with samples clipped
 * alone and with a reference implementation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AdaptationSamples.h"
#include "InstructionSets.h"
#include "TestHelpers.h"
#include "reference/AdaptedXYZ.h"

// ---- Piecewise-linear lookup --------------------------------------------

TEST(LinearInterpolation, InterpolatesOnHalfOpenSegments) {
    const double x[] = {0.0, 1.0, 3.0};
    const double y[] = {10.0, 20.0, 40.0};
    // The query 1.0 sits on a shared point and belongs to the segment that starts there, hence
    // index 1. For 2.0 the result is (40 - 20) · (2 - 1) / 2 + 20 = 30.
    const double xq[] = {0.0, 0.5, 1.0, 2.0, 2.999};
    double yq[5];
    uint64_t idx[5];
    ASSERT_TRUE(linear_interpolation(x, y, 3, xq, yq, idx, 5));
    EXPECT_EQ(std::vector<double>(yq, yq + 5),
              (std::vector<double>{10.0, 15.0, 20.0, 30.0,
                                   (40.0 - 20.0) * ((2.999 - 1.0) / 2.0) + 20.0}));
    EXPECT_EQ(std::vector<uint64_t>(idx, idx + 5), (std::vector<uint64_t>{0, 0, 1, 1, 1}));
}

TEST(LinearInterpolation, StopsAtTheFirstQueryOutsideTheTable) {
    const double x[] = {0.0, 1.0, 3.0};
    const double y[] = {10.0, 20.0, 40.0};
    // The last abscissa, 3.0, counts as outside, since the final segment is open at its right end.
    for (double bad : {3.0, 4.0, -0.5, notANumber}) {
        const double xq[] = {0.5, bad, 2.0};
        double yq[] = {-1.0, -1.0, -1.0};
        uint64_t idx[] = {9, 9, 9};
        EXPECT_FALSE(linear_interpolation(x, y, 3, xq, yq, idx, 3)) << bad;
        EXPECT_EQ(yq[0], 15.0);
        EXPECT_EQ(idx[0], 0u);
        // The third query is valid, yet its outputs keep their initial values because the lookup
        // has stopped. What the failed query leaves in idx[1] is not asserted, so callers should
        // not rely on it.
        EXPECT_EQ(yq[1], -1.0) << bad;
        EXPECT_EQ(yq[2], -1.0) << bad;
        EXPECT_EQ(idx[2], 9u) << bad;
    }
    double yq = -1.0;
    uint64_t idx = 9;
    const double q = 0.0;
    EXPECT_FALSE(linear_interpolation(x, y, 1, &q, &yq, &idx, 1)) << "one point has no segment";
    // No queries means nothing can fail, provided the table itself is valid.
    EXPECT_TRUE(linear_interpolation(x, y, 3, &q, &yq, &idx, 0));
}

// The tables hold a repeated, a decreasing and a NaN abscissa.
TEST(LinearInterpolation, RefusesAbscissaeThatDoNotIncrease) {
    const double y[] = {1.0, 2.0, 3.0, 4.0};
    const double xq[] = {0.5};
    for (const std::vector<double>& x :
         {std::vector<double>{0.0, 1.0, 1.0, 2.0}, std::vector<double>{0.0, 2.0, 1.0, 3.0},
          std::vector<double>{0.0, notANumber, 1.0, 3.0}}) {
        double yq = -1.0;
        uint64_t idx = 9;
        EXPECT_FALSE(linear_interpolation(x.data(), y, 4, xq, &yq, &idx, 1));
        EXPECT_EQ(yq, -1.0);
        EXPECT_EQ(idx, 9u);
        // Even without queries the table is refused, so its order is checked before any lookup
        // rather than along the way.
        EXPECT_FALSE(linear_interpolation(x.data(), y, 4, xq, &yq, &idx, 0));
    }
}

// ---- Blackbody clipping -------------------------------------------------

namespace {

MatrixRef xyYOf(const std::vector<std::pair<double, double>>& xy) {
    MatrixRef m = Matrix::initWithRows(3, xy.size());
    for (size_t i = 0; i < xy.size(); ++i) {
        m->data()[0][i] = xy[i].first;
        m->data()[1][i] = xy[i].second;
        // Gives each column its own Y, so a luminance copied from the wrong sample is noticed.
        m->data()[2][i] = 10.0 + static_cast<double>(i);
    }
    return m;
}

} // namespace

class BlackbodyClipping : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(BlackbodyClipping);

TEST_P(BlackbodyClipping, MovesSamplesBelowTheLocusOntoIt) {
    MatrixRef input = xyYOf({{0.3127, 0.329}, {0.6, 0.3}, {0.3127, 0.3}, {0.0, 0.0}, {0.2, 0.1}});
    const std::vector<double> before = valuesOf(*input);
    MatrixRef out = blackbodyClipping(input);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->numRows(), 3u);
    ASSERT_EQ(out->numCols(), 5u);
    EXPECT_EQ(valuesOf(*input), before);
    double** r = out->data();
    // Above the locus: unchanged.
    EXPECT_EQ(r[0][0], 0.3127);
    EXPECT_EQ(r[1][0], 0.329);
    // Segment 7 is horizontal: straight up.
    EXPECT_EQ(r[0][1], 0.6);
    EXPECT_EQ(r[1][1], 0.415273696);
    // Lands left of segment 2, so re-projected onto segment 1.
    EXPECT_NEAR(r[0][2], 0.30013899378436976, 1e-15);
    EXPECT_NEAR(r[1][2], 0.3105584218799021, 1e-15);
    // On the locus at the origin.
    EXPECT_EQ(r[0][3], 0.0);
    EXPECT_EQ(r[1][3], 0.0);
    // Segment 0 has no segment before it: kept where the first projection lands.
    const double u = (0.2 * 0.267171541 - 0.1 * 0.263669225) /
                     (0.263669225 * 0.263669225 + 0.267171541 * 0.267171541);
    // The sample moves at right angles to segment 0 by u, about 0.1921, from (0.2, 0.1) to about
    // (0.1487, 0.1507). There y / x is 1.0133, the slope of the segment.
    EXPECT_EQ(r[0][4], 0.2 - 0.267171541 * u);
    EXPECT_EQ(r[1][4], 0.1 + 0.263669225 * u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r[2][i], 10.0 + i) << "Y is copied";
    }
}

TEST_P(BlackbodyClipping, SamplesWithoutALocusSegmentKeepTheirPlaceAnywhereInTheSet) {
    const std::vector<std::pair<double, double>> samples = {
        {1.5, 0.2},   {0.6, 0.3}, {notANumber, 0.1}, {0.3127, 0.3},
        {-0.1, -0.2}, {1.0, 0.1}, {0.45, 0.1}};
    MatrixRef out = blackbodyClipping(xyYOf(samples));
    ASSERT_NE(out, nullptr);
    // Each sample is expected to end as it does when clipped alone, or as its own input when x has
    // no segment. The range test is half-open, so x = 1.0 has none, and NaN fails both
    // comparisons.
    for (size_t i = 0; i < samples.size(); ++i) {
        MatrixRef alone = blackbodyClipping(xyYOf({samples[i]}));
        const bool hasSegment = samples[i].first >= 0.0 && samples[i].first < 1.0;
        const double x = hasSegment ? alone->data()[0][0] : samples[i].first;
        const double y = hasSegment ? alone->data()[1][0] : samples[i].second;
        // NaN does not equal itself, so this case needs its own check.
        if (std::isnan(x)) {
            EXPECT_TRUE(std::isnan(out->data()[0][i]));
        } else {
            EXPECT_EQ(out->data()[0][i], x) << "sample " << i;
        }
        EXPECT_EQ(out->data()[1][i], y) << "sample " << i;
        EXPECT_EQ(out->data()[2][i], 10.0 + static_cast<double>(i));
    }
    EXPECT_EQ(out->data()[1][1], 0.415273696) << "clipped after an out-of-range sample";
}

TEST_P(BlackbodyClipping, FindsTheSegmentsAsTheLookupAtAndBesideEveryLocusPoint) {
    // Each locus point's abscissa and its neighbouring doubles, below the
    // locus (clipped) and above it (kept), in one set.
    std::vector<std::pair<double, double>> samples;
    for (int p = 0; p < 9; ++p) {
        // The second argument of nextafter just gives the direction of the step. The abscissae
        // include one just under the first point and some at or past the last, where no segment
        // exists.
        for (double x : {std::nextafter(bb_x[p], -1.0), bb_x[p], std::nextafter(bb_x[p], 2.0)}) {
            samples.emplace_back(x, bb_y[p] - 0.02);
            samples.emplace_back(x, bb_y[p] + 0.02);
        }
    }
    const MatrixRef input = xyYOf(samples);
    const MatrixRef out = blackbodyClipping(input);
    const MatrixRef expected = quenzel::reference::blackbodyClipping(*input);
    ASSERT_NE(out, nullptr);
    for (size_t i = 0; i < samples.size(); ++i) {
        for (int r = 0; r < 3; ++r) {
            // Equality is exact because a neighbouring double assigned to the wrong segment could
            // shift the result by no more than rounding.
            EXPECT_EQ(out->data()[r][i], expected->data()[r][i])
                << "row " << r << " of (" << samples[i].first << ", " << samples[i].second << ")";
        }
    }
}

TEST_P(BlackbodyClipping, NullOrNarrowInputGivesNoResult) {
    EXPECT_EQ(blackbodyClipping(nullptr), nullptr);
    EXPECT_EQ(blackbodyClipping(Matrix::initWithRows(2, 4)), nullptr);
}
