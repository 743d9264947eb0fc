/*
 * Compares the strength-dependent builders with expected values worked out here from the raw
 * tables, or written as literals for the offsets. Each test walks strength through its ranges and
 * puts cases on the range ends, because the piece chosen there decides the result. The table
 * comparisons use exact double equality, so the formulas in the lambdas must round like the
 * builders: an algebraically equal rewrite on either side can fail. The last test covers the
 * refusal that all three builders share.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AdaptationSamples.h"
#include "TestHelpers.h"

namespace {

// Turns interleaved pairs into two consecutive rows, the order in which the 2-row polygon is
// compared. With 18 points, pair 1 lands at out[1] and out[19].
std::vector<double> transposed(const double* pairs, int points) {
    std::vector<double> out(2 * points);
    for (int j = 0; j < points; ++j) {
        out[j] = pairs[2 * j];
        out[points + j] = pairs[2 * j + 1];
    }
    return out;
}

std::vector<double> scaled(const double* table, double scale) {
    std::vector<double> out(table, table + lutSize);
    for (double& v : out) {
        v *= scale;
    }
    return out;
}

} // namespace

// ---- Strength-dependent tables ------------------------------------------

TEST(AdaptationBuilders, LUTFollowsItsFourStrengthRanges) {
    const std::vector<double> relaxed(relaxedLUT_data, relaxedLUT_data + lutSize);
    const std::vector<double> aggressive(aggressiveLUT_data, aggressiveLUT_data + lutSize);
    const std::vector<double> zeros(lutSize, 0.0);

    const auto towardsOne = [&](double s) {
        std::vector<double> out = relaxed;
        for (double& v : out) {
            // Moves each cell from 1 towards its relaxed value as s grows: at s = 0.1 a relaxed
            // 0.65 becomes -0.35 * 0.2857 + 1 = 0.9.
            v = (v + -1.0) * (s / 0.35) + 1.0;
        }
        return out;
    };
    const auto blend = [&](double s) {
        std::vector<double> out(lutSize);
        for (int i = 0; i < lutSize; ++i) {
            // The two weights add up to 1: at s = 0.5 aggressive counts for 0.15 / 0.35, about
            // 0.43, and relaxed for about 0.57.
            out[i] = aggressive[i] * ((s - 0.35) / 0.35) + relaxed[i] * ((0.7 - s) / 0.35);
        }
        return out;
    };

    struct Case {
        double strength;
        std::vector<double> expected;
    };
    // Strength 0.8 keeps a third of the aggressive table, on the way down to all zeros from 0.85
    // onwards.
    for (const Case& c :
         {Case{0.0, std::vector<double>(lutSize, 1.0)}, Case{0.1, towardsOne(0.1)},
          Case{0.35, towardsOne(0.35)}, Case{0.5, blend(0.5)}, Case{0.7, aggressive},
          Case{0.8, scaled(aggressiveLUT_data, (0.85 - 0.8) / 0.15)}, Case{0.85, zeros},
          Case{1.0, zeros}}) {
        MatrixRef lut = generateAdaptedLUT(c.strength);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->numRows(), 55u);
        EXPECT_EQ(lut->numCols(), 29u);
        EXPECT_EQ(valuesOf(*lut), c.expected) << "strength " << c.strength;
    }
    // The first piece meets the relaxed table at 0.35 up to one unit in the last place.
    const std::vector<double> at035 = valuesOf(*generateAdaptedLUT(0.35));
    for (int i = 0; i < lutSize; ++i) {
        EXPECT_NEAR(at035[i], relaxed[i], 1.2e-16) << "cell " << i;
    }
}

TEST(AdaptationBuilders, PolygonFollowsItsFourStrengthRanges) {
    const std::vector<double> old = transposed(poly_old_coords, 18);
    const std::vector<double> weak = transposed(poly_weak_coords, 18);
    const std::vector<double> strong = transposed(poly_strong_coords, 5);
    // t runs from 0, the old polygon, to 1, the weak one.
    const auto blend = [&](double t) {
        std::vector<double> out(36);
        for (int i = 0; i < 36; ++i) {
            out[i] = weak[i] * t + old[i] * (1.0 - t);
        }
        return out;
    };

    struct Case {
        double strength;
        uint64_t points;
        std::vector<double> expected;
    };
    // The literal 0.9999999999999998 is what (0.35 - 0.2) / 0.15 gives in doubles. From 0.85 the
    // outline has 5 points instead of 18.
    for (const Case& c :
         {Case{0.0, 18, old}, Case{0.19, 18, old}, Case{0.2, 18, old},
          Case{0.3, 18, blend((0.3 - 0.2) / 0.15)}, Case{0.35, 18, blend(0.9999999999999998)},
          Case{0.36, 18, weak}, Case{0.7, 18, weak}, Case{0.85, 5, strong}, Case{1.0, 5, strong}}) {
        MatrixRef polygon = generateAdaptedPolygon(c.strength);
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->numRows(), 2u);
        EXPECT_EQ(polygon->numCols(), c.points);
        EXPECT_EQ(valuesOf(*polygon), c.expected) << "strength " << c.strength;
    }
    // At exactly 0.35 the blend is taken, which is not quite the weak polygon.
    EXPECT_NE(valuesOf(*generateAdaptedPolygon(0.35)), weak);
}

// Up to 0.2 the offsets are -4.5 and 2.1 times the strength. Beyond it only half the excess
// counts: 0.35 acts as 0.2 + 0.075 = 0.275, giving -1.2375 and 0.5775.
TEST(AdaptationBuilders, OffsetPairGrowsAtHalfRateBeyondPointTwo) {
    struct Case {
        double strength, a, b;
    };
    for (const Case& c :
         {Case{0.1, -0.45, 0.21000000000000002}, Case{0.2, -0.9, 0.42000000000000004},
          Case{0.35, -1.2375, 0.5775}, Case{0.5, -1.575, 0.7350000000000001},
          Case{0.7, -2.025, 0.9450000000000001}, Case{0.85, -2.3625, 1.1025},
          Case{1.0, -2.7, 1.26}}) {
        const OffsetPair offset = generateKSFOffset(c.strength);
        EXPECT_EQ(offset.offsetA, c.a) << "strength " << c.strength;
        EXPECT_EQ(offset.offsetB, c.b) << "strength " << c.strength;
    }
    const OffsetPair zero = generateKSFOffset(0.0);
    EXPECT_EQ(zero.offsetA, 0.0);
    // The equality above holds for both signed zeros, so only signbit can pin offsetA to -0.0.
    EXPECT_TRUE(std::signbit(zero.offsetA));
    EXPECT_EQ(zero.offsetB, 0.0);
    EXPECT_FALSE(std::signbit(zero.offsetB));
}

TEST(AdaptationBuilders, StrengthOutsideTheClosedIntervalIsRefused) {
    const char* reason = "Tandril strength must be on the interval [0,1]";
    // NaN compares false with everything, so a check written only as "below 0 or above 1" would
    // let it through.
    for (double strength : {-0.001, 1.001, notANumber, -inf, inf}) {
        EXPECT_QZL_THROW(generateAdaptedLUT(strength), "StrengthRangeException", reason);
        EXPECT_QZL_THROW(generateAdaptedPolygon(strength), "StrengthRangeException", reason);
        EXPECT_QZL_THROW(generateKSFOffset(strength), "StrengthRangeException", reason);
    }
}
