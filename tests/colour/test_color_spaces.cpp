/*
 * Checks the conversions between XYZ, Lab and xyY against values worked out by hand, against each
 * other as round trips, and against themselves one sample at a time. A matrix holds one sample per
 * column, with the three coordinates in the first three rows. Results are compared with EXPECT_EQ
 * where the order of operations fixes every rounding, and with a relative or absolute tolerance
 * where two routes round differently. The parameterised suites repeat their tests for the
 * instruction sets, and two tests switch to the plain path because their expected values come from
 * std::pow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "InstructionSets.h"
#include "TestHelpers.h"
#include "vectormath/VectorPasses.h"

namespace {

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Agreement of two computations that round differently on the way.
constexpr double roundingTolerance = 1e-12;

const WhitePoint unitWhite = {1.0, 1.0, 1.0};

MatrixRef column(double a, double b, double c) {
    return makeMatrix(3, 1, {a, b, c});
}

// Unlike ==, this treats a NaN as equal to a NaN of the same bits and tells 0.0 from -0.0. The
// block test needs both, since its input holds NaN and infinities.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// 3 × n samples with ratios to D65 between 0.01 and 1.5.
MatrixRef randomXYZ(uint64_t n, unsigned seed) {
    std::mt19937_64 generator(seed);
    // The lower limit stays above 0.008856, so each ratio takes the cube-root branch on the way to
    // Lab and the cubic one on the way back. Lowering it below that point would bring in the small
    // step between the branches and break the 1e-12 round trip.
    std::uniform_real_distribution<double> ratio(0.0101, 1.5);
    MatrixRef set = Matrix::initWithRows(3, n);
    const double white[3] = {D65_WhitePoint.X, D65_WhitePoint.Y, D65_WhitePoint.Z};
    for (int r = 0; r < 3; ++r) {
        for (uint64_t j = 0; j < n; ++j) {
            set->data()[r][j] = ratio(generator) * white[r];
        }
    }
    return set;
}

// Every column of convert(set) has the bits of convert(that column alone).
void expectColumnsIndependent(const std::function<MatrixRef(const MatrixRef&)>& convert,
                              const MatrixRef& set) {
    MatrixRef whole = convert(set);
    // A failing ASSERT leaves only this helper. The calling test goes on with its next conversion.
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->numCols(), set->numCols());
    for (uint64_t j = 0; j < set->numCols(); ++j) {
        // A matrix of one column has no neighbours and no position within a block, so a value that
        // leaked from another sample, or a remainder loop that rounds differently from the main
        // loop, shows up as differing bits.
        MatrixRef single = Matrix::initWithRows(set->numRows(), 1);
        for (uint64_t r = 0; r < set->numRows(); ++r) {
            single->data()[r][0] = set->data()[r][j];
        }
        MatrixRef alone = convert(single);
        for (uint64_t r = 0; r < whole->numRows(); ++r) {
            ASSERT_TRUE(sameBits(whole->data()[r][j], alone->data()[r][0]))
                << "row " << r << " column " << j;
        }
    }
}

} // namespace

TEST(ColorSpaceConstants, AreTheRoundedValues) {
    EXPECT_EQ(D65_WhitePoint.X, 95.05);
    EXPECT_EQ(D65_WhitePoint.Y, 100.0);
    EXPECT_EQ(D65_WhitePoint.Z, 108.9);
    EXPECT_EQ(CIE_EPSILON, 0.008856);
    EXPECT_EQ(CIE_KAPPA, 903.3);
    // The product of the rounded constants is slightly less than 8, whereas the exact fractions
    // 216/24389 and 24389/27 give 8. The lightness branch test uses this same double as its
    // threshold, so a change to either constant must be carried over there.
    EXPECT_EQ(CIE_EPSILON * CIE_KAPPA, 7.9996247999999985);
}

// Googletest instantiates parameterised suites one by one, so each fixture class is paired with
// its own use of the macro. The classes add nothing to their base and serve to group the tests by
// conversion.
class ColorSpaceConversions : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(ColorSpaceConversions);
class LabtoXYZConversion : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(LabtoXYZConversion);
class XYZtoLabConversion : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(XYZtoLabConversion);
class XYZtoxyYConversion : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(XYZtoxyYConversion);
class xyYtoXYZConversion : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(xyYtoXYZConversion);

TEST_P(XYZtoLabConversion, WhiteIsLightness100) {
    MatrixRef lab = XYZtoLab(column(95.05, 100.0, 108.9), false, D65_WhitePoint);
    // Exact equality is possible because each ratio to the white is exactly 1: f is 1, so L* = 116
    // − 16 = 100 and both differences vanish.
    EXPECT_EQ(valuesOf(*lab), (std::vector<double>{100.0, 0.0, 0.0}));

    // Normalizing divides the scale out again, but the products and quotients round, hence the
    // tolerance here.
    for (double scale : {1.0, 0.37, 2.0, 1e-3, 1e3}) {
        MatrixRef normalized =
            XYZtoLab(column(95.05 * scale, 100.0 * scale, 108.9 * scale), true, D65_WhitePoint);
        EXPECT_NEAR(normalized->data()[0][0], 100.0, roundingTolerance) << scale;
        EXPECT_NEAR(normalized->data()[1][0], 0.0, roundingTolerance) << scale;
        EXPECT_NEAR(normalized->data()[2][0], 0.0, roundingTolerance) << scale;
    }
}

TEST_P(XYZtoLabConversion, NormalizingKeepsChromaticityOnly) {
    // The values are given row by row, so the second column is (82.48, 42.52, 3.86), twice the
    // first. The unnormalized call below gets the first sample scaled by hand to Y = 100, which
    // makes X about 193.98 and a* about 134.
    MatrixRef lab =
        XYZtoLab(makeMatrix(3, 2, {41.24, 82.48, 21.26, 42.52, 1.93, 3.86}), true, D65_WhitePoint);
    MatrixRef raw =
        XYZtoLab(column(41.24 * 100 / 21.26, 100.0, 1.93 * 100 / 21.26), false, D65_WhitePoint);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(lab->data()[r][0], lab->data()[r][1], roundingTolerance) << r;
        EXPECT_NEAR(lab->data()[r][0], raw->data()[r][0], roundingTolerance) << r;
    }
    EXPECT_NEAR(lab->data()[0][0], 100.0, roundingTolerance);
    EXPECT_GT(lab->data()[1][0], 50.0); // a saturated red stays red
}

TEST_P(XYZtoLabConversion, CompandingBranchIsStrictAtEpsilon) {
    // The expected values come from pow itself, as on the plain path.
    const ScopedInstructionSet plain(quenzel::detail::InstructionSet::plain);
    const double justAbove = std::nextafter(0.008856, 1.0);
    // At this ratio the linear form gives f of about 0.2068933 and the cube root about 0.2068930.
    // The difference becomes roughly 1.4e-4 in a*, so the exact comparison reveals which branch
    // was taken.
    const double linearAtEpsilon = (903.3 * 0.008856 + 16.0) / 116.0;
    struct Case {
        double ratio, f;
    };
    // Y = Z = 1 against a unit white, so a* = 500 (f(X) − 1) and b* = 0.
    for (const Case c :
         {Case{0.008856, linearAtEpsilon}, Case{justAbove, std::pow(justAbove, 0.3333333333333333)},
          Case{0.0, 16.0 / 116.0}, Case{-0.5, (903.3 * -0.5 + 16.0) / 116.0},
          Case{0.5, std::pow(0.5, 0.3333333333333333)}}) {
        MatrixRef lab = XYZtoLab(column(c.ratio, 1.0, 1.0), false, unitWhite);
        EXPECT_EQ(lab->data()[0][0], 100.0);
        EXPECT_EQ(lab->data()[1][0], 500.0 * (c.f - 1.0)) << c.ratio;
        EXPECT_EQ(lab->data()[2][0], 0.0);
    }
}

TEST_P(XYZtoLabConversion, ZeroLuminanceUnderNormalizingIsNotFinite) {
    MatrixRef lab = XYZtoLab(column(1.0, 0.0, 1.0), true, D65_WhitePoint);
    // NaN and infinity are both accepted. Only a finite number, which could pass for a real
    // colour, fails.
    for (double v : valuesOf(*lab)) {
        EXPECT_FALSE(std::isfinite(v));
    }
}

TEST_P(LabtoXYZConversion, LightnessBranchIsStrictAtThreshold) {
    const double threshold = 7.9996247999999985;
    MatrixRef linear = LabtoXYZ(column(threshold, 0.0, 0.0), D65_WhitePoint);
    EXPECT_EQ(linear->data()[1][0], threshold / 903.3 * 100.0);
    MatrixRef cubic = LabtoXYZ(column(8.0, 0.0, 0.0), D65_WhitePoint);
    EXPECT_EQ(cubic->data()[1][0], std::pow(24.0 / 116.0, 3.0) * 100.0);
}

TEST_P(LabtoXYZConversion, ChromaticRowsChooseTheirBranchBySampleCube) {
    const ScopedInstructionSet plain(quenzel::detail::InstructionSet::plain);
    // L* = 8 puts f_y at 24/116, whose cube lies just above 0.008856; a* and
    // b* move f_x and f_z to either side.
    const double fy = 24.0 / 116.0;
    struct Case {
        double a, b, fx, fz;
    };
    // The second case has f_x = f_z = 0.1069, whose cube of about 0.0012 selects the line: (12.4 −
    // 16)/903.3 is about −0.00399, so X and Z come out negative and must not be clamped. The third
    // case has 0.4069 and 0.7069, both cubic.
    for (const Case c : {Case{0.0, 0.0, fy, fy}, Case{-50.0, 20.0, -50.0 / 500.0 + fy, fy - 0.1},
                         Case{100.0, -100.0, 100.0 / 500.0 + fy, fy + 0.5}}) {
        auto expected = [](double f, double white) {
            const double cube = std::pow(f, 3.0);
            return (cube > 0.008856 ? cube : (116.0 * f - 16.0) / 903.3) * white;
        };
        MatrixRef xyz = LabtoXYZ(column(8.0, c.a, c.b), D65_WhitePoint);
        EXPECT_EQ(xyz->data()[0][0], expected(c.fx, 95.05)) << c.a;
        EXPECT_EQ(xyz->data()[2][0], expected(c.fz, 108.9)) << c.b;
    }
}

TEST_P(LabtoXYZConversion, InvertsXYZtoLabAboveOnePercentOfWhite) {
    MatrixRef xyz = randomXYZ(500, 7);
    MatrixRef back = LabtoXYZ(XYZtoLab(xyz, false, D65_WhitePoint), D65_WhitePoint);
    for (int r = 0; r < 3; ++r) {
        for (uint64_t j = 0; j < xyz->numCols(); ++j) {
            const double v = xyz->data()[r][j];
            EXPECT_NEAR(back->data()[r][j], v, roundingTolerance * v) << r << ", " << j;
        }
    }
    // Just below the branch point the rounded constants leave a step.
    MatrixRef atEpsilon =
        LabtoXYZ(XYZtoLab(column(0.008856, 1.0, 1.0), false, unitWhite), unitWhite);
    // The ratio 0.008856 goes forward on the linear branch to f of about 0.2068933. The cube of
    // that is 0.008856036, just above the limit, so the way back is cubic and does not return the
    // starting value.
    EXPECT_NEAR(atEpsilon->data()[0][0], 0.008856036, 1e-9);
}

TEST_P(XYZtoxyYConversion, CopiesExtraRowsAndDividesByTheSum) {
    // The columns are (1, 2, 3, 7) and (0, 0, 0, −1). The second has a zero sum, so x and y are
    // 0/0, while Y and the extra row still come through unchanged.
    MatrixRef xyY = XYZtoxyY(makeMatrix(4, 2, {1, 0, 2, 0, 3, 0, 7, -1}));
    ASSERT_EQ(xyY->numRows(), 4u);
    EXPECT_EQ(xyY->data()[0][0], 1.0 / 6.0);
    EXPECT_EQ(xyY->data()[1][0], 2.0 / 6.0);
    EXPECT_EQ(xyY->data()[2][0], 2.0);
    EXPECT_EQ(xyY->data()[3][0], 7.0);
    EXPECT_TRUE(std::isnan(xyY->data()[0][1]));
    EXPECT_TRUE(std::isnan(xyY->data()[1][1]));
    EXPECT_EQ(xyY->data()[2][1], 0.0);
    EXPECT_EQ(xyY->data()[3][1], -1.0);
}

TEST_P(XYZtoxyYConversion, ASumBeyondTheLargestDoubleKeepsTheChromaticity) {
    // White, a reddish light and negative values near the largest double:
    // their chromaticity is that of the same values 16 times smaller (an
    // exact scaling, whose sums fit), bit for bit, not 0.
    const double big = std::numeric_limits<double>::max();
    const std::vector<double> values = {big,  big, -big,       big, 0.5 * big,
                                        -big, big, 0.25 * big, -big};
    std::vector<double> smaller = values;
    for (double& v : smaller) {
        v /= 16;
    }
    const MatrixRef xyY = XYZtoxyY(makeMatrix(3, 3, values));
    const MatrixRef reference = XYZtoxyY(makeMatrix(3, 3, smaller));
    for (uint64_t j = 0; j < 3; ++j) {
        EXPECT_EQ(xyY->data()[0][j], reference->data()[0][j]) << j;
        EXPECT_EQ(xyY->data()[1][j], reference->data()[1][j]) << j;
        EXPECT_NEAR(xyY->data()[0][j], j == 1 ? 1.0 / 1.75 : 1.0 / 3.0, 1e-15) << j;
        // Any scaling used to keep the sum finite must not reach Y. The values are stored by rows,
        // so index 3 + j is Y of sample j.
        EXPECT_EQ(xyY->data()[2][j], values[3 + j]) << j;
    }
}

TEST_P(xyYtoXYZConversion, ZeroesExtraRowsAndFollowsTheOrderOfOperations) {
    const double x = 0.3127;
    const double y = 0.3290;
    MatrixRef xyz = xyYtoXYZ(makeMatrix(4, 2, {x, 0.2, y, 0.0, 100.0, 50.0, 5.0, 6.0}));
    ASSERT_EQ(xyz->numRows(), 4u);
    EXPECT_EQ(xyz->data()[0][0], (x / y) * 100.0);
    EXPECT_EQ(xyz->data()[1][0], 100.0);
    // Another grouping of the same formula can round differently, so the expected value repeats
    // the conversion's sequence of operations.
    EXPECT_EQ(xyz->data()[2][0], (((1.0 - x) - y) * 100.0) / y);
    EXPECT_EQ(xyz->data()[0][1], inf); // y = 0: no guard
    EXPECT_EQ(xyz->data()[2][1], inf);
    EXPECT_EQ(xyz->data()[3][0], 0.0);
    EXPECT_EQ(xyz->data()[3][1], 0.0);
}

TEST_P(xyYtoXYZConversion, InvertsXYZtoxyY) {
    MatrixRef xyz = randomXYZ(200, 11);
    MatrixRef back = xyYtoXYZ(XYZtoxyY(xyz));
    for (int r = 0; r < 3; ++r) {
        for (uint64_t j = 0; j < xyz->numCols(); ++j) {
            const double v = xyz->data()[r][j];
            EXPECT_NEAR(back->data()[r][j], v, roundingTolerance * v);
        }
    }
}

TEST_P(ColorSpaceConversions, NullOrShortInputGivesNoMatrix) {
    const MatrixRef none;
    const MatrixRef twoRows = makeMatrix(2, 2, {1, 2, 3, 4});
    for (const MatrixRef& input : {none, twoRows}) {
        EXPECT_EQ(XYZtoLab(input, true, D65_WhitePoint), nullptr);
        EXPECT_EQ(XYZtoLab(input, false, D65_WhitePoint), nullptr);
        EXPECT_EQ(LabtoXYZ(input, D65_WhitePoint), nullptr);
        EXPECT_EQ(XYZtoxyY(input), nullptr);
        EXPECT_EQ(xyYtoXYZ(input), nullptr);
    }
}

TEST_P(ColorSpaceConversions, SamplesAreIndependentAcrossBlocks) {
    // Three full blocks and seven samples more, so both block borders and an incomplete last block
    // are covered.
    const uint64_t n = 3 * quenzel::detail::passBlockSize + 7;
    MatrixRef set = randomXYZ(n, 3);
    const double specials[] = {-1.0, 0.0, 1.0, inf, -inf, quietNaN, 0.008856};
    for (uint64_t j = 0; j < n; j += 37) {
        // Since 37 leaves remainder 1 on division by 3, the row advances by one at each step while
        // the special value cycles through seven. A pairing of row and value recurs only after 21
        // steps: column 0 gets −1 in X, column 37 gets 0 in Y, column 74 gets 1 in Z.
        set->data()[j % 3][j] = specials[(j / 37) % 7];
    }
    expectColumnsIndependent([](const MatrixRef& m) { return XYZtoLab(m, true, D65_WhitePoint); },
                             set);
    expectColumnsIndependent([](const MatrixRef& m) { return XYZtoLab(m, false, D65_WhitePoint); },
                             set);
    // The inverse conversions are fed with the output of the forward ones, so they too meet
    // samples that are not finite.
    MatrixRef lab = XYZtoLab(set, false, D65_WhitePoint);
    expectColumnsIndependent([](const MatrixRef& m) { return LabtoXYZ(m, D65_WhitePoint); }, lab);
    expectColumnsIndependent([](const MatrixRef& m) { return XYZtoxyY(m); }, set);
    expectColumnsIndependent([](const MatrixRef& m) { return xyYtoXYZ(m); }, XYZtoxyY(set));
}
