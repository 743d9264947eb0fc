/*
 * Checks the conversion of XYZ samples into the brightest white of the same chromaticity that the
 * display can show. The samples are overwritten in place and scaled so that their strongest RGB
 * channel reaches 1. The tests confirm this by converting back to RGB, by comparing with a
 * reference implementation and by feeding a sample without luminance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AdaptationSamples.h"
#include "InstructionSets.h"
#include "TestHelpers.h"
#include "reference/DisplayWhite.h"

// ---- Display white ------------------------------------------------------

namespace {

MatrixRef xyzSamples() {
    // Chromaticities across and beyond the display's gamut, at various Y.
    std::vector<double> x, y, z;
    for (double cx = 0.18; cx < 0.62; cx += 0.04) {
        // The bound on cx + cy keeps Z positive, as 1 - cx - cy stays above 0.05.
        for (double cy = 0.12; cy < 0.56 && cx + cy < 0.95; cy += 0.04) {
            const double luminance = 10.0 + 90.0 * cy;
            x.push_back(cx / cy * luminance);
            y.push_back(luminance);
            z.push_back((1.0 - cx - cy) / cy * luminance);
        }
    }
    MatrixRef m = Matrix::initWithRows(3, x.size());
    std::copy(x.begin(), x.end(), m->data()[0]);
    std::copy(y.begin(), y.end(), m->data()[1]);
    std::copy(z.begin(), z.end(), m->data()[2]);
    return m;
}

} // namespace

class DisplayWhite : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(DisplayWhite);

TEST_P(DisplayWhite, D65GivesTheDisplaysOwnWhite) {
    // The two columns differ by a factor of 100 and must give the same white, so the input's scale
    // drops out.
    MatrixRef xyz = makeMatrix(3, 2, {95.05, 0.9505, 100.0, 1.0, 108.9, 1.089});
    computeDisplayWhite(xyz);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(xyz->data()[0][i], 0.9505, 1e-12);
        EXPECT_NEAR(xyz->data()[1][i], 1.0, 1e-12);
        EXPECT_NEAR(xyz->data()[2][i], 1.089, 1e-12);
    }
}

TEST_P(DisplayWhite, StrongestChannelIsAtFullDrive) {
    MatrixRef xyz = xyzSamples();
    computeDisplayWhite(xyz);
    MatrixRef toRGB =
        makeMatrix(3, 3, {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505});
    // The matrix is written as RGB to XYZ and inverted in place, so the product below would be
    // meaningless if this failed.
    ASSERT_TRUE(toRGB->inverse());
    MatrixRef rgb = toRGB->dot(*xyz, false, false);
    for (uint64_t i = 0; i < xyz->numCols(); ++i) {
        const double strongest =
            std::max({rgb->data()[0][i], rgb->data()[1][i], rgb->data()[2][i]});
        EXPECT_NEAR(strongest, 1.0, 1e-12) << "sample " << i;
        // The luminance weights 0.2126, 0.7152 and 0.0722 are positive and add up to 1, so
        // channels of at most 1 cannot give a larger Y.
        EXPECT_LE(xyz->data()[1][i], 1.0 + 1e-12);
    }
}

TEST_P(DisplayWhite, WrittenOutProductsMatchTheBLASPath) {
    MatrixRef fast = xyzSamples();
    // Copied before the first call, because that call overwrites its input.
    MatrixRef literal = fast->copy();
    computeDisplayWhite(fast);
    quenzel::reference::displayWhite(*literal);
    const std::vector<double> a = valuesOf(*fast);
    const std::vector<double> b = valuesOf(*literal);
    for (size_t i = 0; i < a.size(); ++i) {
        // The tolerance is relative to the reference, so an element that is exactly zero there has
        // to be zero here too.
        EXPECT_LE(std::fabs(a[i] - b[i]), 1e-13 * std::fabs(b[i])) << "element " << i;
    }
}

TEST_P(DisplayWhite, ZeroLuminanceSpoilsOnlyItsOwnSample) {
    MatrixRef xyz = makeMatrix(3, 3, {95.05, 1.0, 95.05, 100.0, 0.0, 100.0, 108.9, 1.0, 108.9});
    computeDisplayWhite(xyz);
    for (int r = 0; r < 3; ++r) {
        // The middle column is (1, 0, 1). Infinity and NaN both pass, but all three of its rows
        // must be affected and neither neighbour may be.
        EXPECT_FALSE(std::isfinite(xyz->data()[r][1])) << "row " << r;
        EXPECT_TRUE(std::isfinite(xyz->data()[r][0])) << "row " << r;
        EXPECT_TRUE(std::isfinite(xyz->data()[r][2])) << "row " << r;
    }
    EXPECT_NO_THROW(computeDisplayWhite(nullptr));
}
