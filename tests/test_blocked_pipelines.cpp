// Computations that chain several steps block by block give, bit for bit,
// what the steps give one after another over whole sets.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "TestHelpers.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();

// More samples than a few blocks, with a short last block.
constexpr uint64_t samples = 3 * 256 + 71;

bool sameBits(const Matrix& a, const Matrix& b) {
    return a.numRows() == b.numRows() && a.numCols() == b.numCols() &&
           std::memcmp(a.dataBuffer(), b.dataBuffer(),
                       a.numRows() * a.numCols() * sizeof(double)) == 0;
}

// XYZ around D65 with a few samples that are black, not finite, or out of
// gamut scattered through them.
MatrixRef xyzSet(unsigned seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> ratio(0.0, 1.3);
    MatrixRef set = Matrix::initWithRows(3, samples);
    const double white[3] = {D65_WhitePoint.X, D65_WhitePoint.Y, D65_WhitePoint.Z};
    for (uint64_t j = 0; j < samples; ++j) {
        for (int r = 0; r < 3; ++r) {
            set->data()[r][j] = ratio(generator) * white[r];
        }
    }
    const double specials[] = {0.0, -1.0, inf, quietNaN};
    for (uint64_t j = 5; j < samples; j += 97) {
        set->data()[j % 3][j] = specials[(j / 97) % 4];
    }
    return set;
}

} // namespace

TEST(BlockedPipelines, DeltaEPlusFromXYZIsTheChainOfItsSteps) {
    const MatrixRef reference = xyzSet(1);
    const MatrixRef test = xyzSet(2);
    MatrixRef lux = Matrix::initWithRows(1, samples);
    for (uint64_t j = 0; j < samples; ++j) {
        lux->data()[0][j] = static_cast<double>(j % 61);
    }
    const MatrixRef blocked = QZL_deltaEPlus(reference, test, lux);
    const MatrixRef chained = computeDeltaEPlus(XYZtoLab(reference, true, D65_WhitePoint),
                                                XYZtoLab(test, true, D65_WhitePoint), lux);
    ASSERT_NE(blocked, nullptr);
    EXPECT_TRUE(sameBits(*blocked, *chained));
}
