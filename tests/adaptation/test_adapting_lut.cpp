/*
 * Checks how the adapting LUT is read and applied to the a and b rows of a Lab set. A sample's
 * position on a grid of step 2.5, starting at a = -30 and b = -50, selects the cells, their blend
 * v scales both coordinates by 1 - v, and the offsets are added last. A ramp table with distinct
 * cells reveals which cells were read, while generated tables cover the constant and relaxed
 * cases. The set is changed in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AdaptationSamples.h"
#include "InstructionSets.h"
#include "TestHelpers.h"

// ---- Adapting-LUT lookup ------------------------------------------------

namespace {

// A LUT whose every cell differs: value (r·29 + c) / 2000.
MatrixRef rampLUT() {
    MatrixRef lut = Matrix::initWithRows(55, 29);
    for (int i = 0; i < lutSize; ++i) {
        // The values run from 0 to 1594 / 2000 = 0.797, so no cell removes a sample completely.
        lut->dataBuffer()[i] = i / 2000.0;
    }
    return lut;
}

// Must use the same row-major index as rampLUT, or the expected values would name other cells.
double rampAt(int r, int c) {
    return (r * 29 + c) / 2000.0;
}

} // namespace

class AdaptingLUT : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(AdaptingLUT);

TEST_P(AdaptingLUT, ConstantTablesRemoveAllOrNothing) {
    const std::vector<std::pair<double, double>> samples = {
        {0, 0}, {12.3, -4.5}, {-30, -50}, {40, 85}, {100, -80}};
    MatrixRef ones = labOf(samples);
    applyAdaptingLUT(generateAdaptedLUT(0.0), ones, -1.5, 0.75);
    MatrixRef zeros = labOf(samples);
    applyAdaptingLUT(generateAdaptedLUT(0.9), zeros, -1.5, 0.75);
    for (size_t i = 0; i < samples.size(); ++i) {
        // A table of ones removes the whole coordinate and leaves the offset; the tolerance leaves
        // room for rounding in the blend. A blend of zeros is exactly zero, so the other set is
        // compared exactly.
        EXPECT_NEAR(ones->data()[1][i], -1.5, 1e-13) << i;
        EXPECT_NEAR(ones->data()[2][i], 0.75, 1e-13) << i;
        EXPECT_EQ(zeros->data()[1][i], samples[i].first + -1.5) << i;
        EXPECT_EQ(zeros->data()[2][i], samples[i].second + 0.75) << i;
        EXPECT_EQ(ones->data()[0][i], 100.0);
    }
}

TEST_P(AdaptingLUT, GridPointsReadOneCellAndOthersBlendFour) {
    // The sample (0, 2.5) sits on a grid point: column (0 + 30) / 2.5 = 12 and row (2.5 + 50) /
    // 2.5 = 21.
    const double relaxedAt2112 = relaxedLUT_data[21 * 29 + 12];
    MatrixRef lab = labOf({{0, 0}, {0, 2.5}});
    applyAdaptingLUT(generateAdaptedLUT(0.35), lab, 0.5, -0.25);
    EXPECT_EQ(lab->data()[1][0], 0.5) << "the zero cell at the neutral point";
    EXPECT_EQ(lab->data()[2][0], -0.25);
    EXPECT_NEAR(lab->data()[2][1], 2.5 * (1.0 - relaxedAt2112) - 0.25, 1e-15);

    struct Case {
        double a, b, v;
    };
    // For (7, -3) the column is 14.8 and the row 18.8, so both fractions are 0.8. The top row
    // blends to 0.2684 and the bottom to 0.2829, together 0.28, and the sample becomes about
    // (5.04, -2.16). The comparison below is exact, so the order of these operations matters.
    const double fc = (7.0 + 30.0) / 2.5 - 14.0;
    const double fr = (-3.0 + 50.0) / 2.5 - 18.0;
    const double top = rampAt(18, 15) * fc + rampAt(18, 14) * (1.0 - fc);
    const double bottom = rampAt(19, 15) * fc + rampAt(19, 14) * (1.0 - fc);
    for (const Case& c : {
             Case{-30, -50, rampAt(0, 0)},
             Case{40, 85, rampAt(54, 28)},
             Case{-30 + 2.5 * 7, -50 + 2.5 * 31, rampAt(31, 7)},
             Case{100, -80, rampAt(0, 28)}, // clamped position, unclamped scaling
             Case{-1e308, 1e308, rampAt(54, 0)},
             Case{7.0, -3.0, bottom * fr + top * (1.0 - fr)},
         }) {
        MatrixRef one = labOf({{c.a, c.b}});
        applyAdaptingLUT(rampLUT(), one, 0.0, 0.0);
        EXPECT_EQ(one->data()[1][0], c.a * (1.0 - c.v)) << c.a << ", " << c.b;
        EXPECT_EQ(one->data()[2][0], c.b * (1.0 - c.v)) << c.a << ", " << c.b;
    }
}

TEST_P(AdaptingLUT, NonFiniteSamplesBecomeNaNAlone) {
    MatrixRef lab = labOf({{notANumber, 1}, {1, inf}, {-inf, 0}, {10, 10}});
    applyAdaptingLUT(rampLUT(), lab, 1.0, 1.0);
    // One non-finite coordinate spoils both outputs: (1, inf) loses its a as well. Huge finite
    // values are clamped to the grid instead, as the case with 1e308 above shows.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(lab->data()[1][i])) << i;
        EXPECT_TRUE(std::isnan(lab->data()[2][i])) << i;
    }
    EXPECT_TRUE(std::isfinite(lab->data()[1][3]));
    EXPECT_TRUE(std::isfinite(lab->data()[2][3]));
}

TEST_P(AdaptingLUT, WrongShapesAreRefusedBeforeTouchingLab) {
    MatrixRef lab = labOf({{10, 10}});
    const std::vector<double> before = valuesOf(*lab);
    EXPECT_QZL_THROW(applyAdaptingLUT(Matrix::initWithRows(54, 29), lab, 1, 1),
                     "MatrixDimensionException", "adaptLUT.numRows == 55");
    EXPECT_QZL_THROW(applyAdaptingLUT(Matrix::initWithRows(55, 28), lab, 1, 1),
                     "MatrixDimensionException", "adaptLUT.numCols == 29");
    // This table has the right number of cells but swapped dimensions, so a check of the size
    // alone would let it through.
    EXPECT_QZL_THROW(applyAdaptingLUT(Matrix::initWithRows(29, 55), lab, 1, 1),
                     "MatrixDimensionException", "adaptLUT.numRows == 55");
    EXPECT_QZL_THROW(applyAdaptingLUT(nullptr, lab, 1, 1), "MatrixDimensionException",
                     "adaptLUT.numRows == 55");
    EXPECT_EQ(valuesOf(*lab), before);
}

TEST_P(AdaptingLUT, EverySampleIsAdaptedAndNullLabIsNoSamples) {
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i < 40; ++i) {
        // Over 40 steps a runs from -35 to 46.9 and b from 90 down to -54.3, which passes the
        // grid's edges at both ends and so mixes clamped and blended samples in one set.
        samples.emplace_back(-35.0 + 2.1 * i, 90.0 - 3.7 * i);
    }
    MatrixRef all = labOf(samples);
    applyAdaptingLUT(rampLUT(), all, 0.5, -0.5);
    for (size_t i = 0; i < samples.size(); ++i) {
        MatrixRef one = labOf({samples[i]});
        applyAdaptingLUT(rampLUT(), one, 0.5, -0.5);
        EXPECT_EQ(all->data()[1][i], one->data()[1][0]) << i;
        EXPECT_EQ(all->data()[2][i], one->data()[2][0]) << i;
    }
    EXPECT_NO_THROW(applyAdaptingLUT(rampLUT(), nullptr, 1, 1));
    EXPECT_NO_THROW(applyAdaptingLUT(rampLUT(), Matrix::initWithRows(2, 5), 1, 1));
}
