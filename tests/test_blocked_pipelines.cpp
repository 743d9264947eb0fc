// Computations that chain several steps block by block give, bit for bit,
// what the steps give one after another over whole sets, and the adaptation
// what its reference formulation gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "InstructionSets.h"
#include "TestHelpers.h"
#include "reference/AdaptedXYZ.h"
#include "reference/Samples.h"
#include "vectormath/VectorPasses.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();

// More samples than a few blocks, with a short last block.
constexpr uint64_t samples = 3 * quenzel::detail::passBlockSize + 71;

bool sameBits(const Matrix& a, const Matrix& b) {
    return a.numRows() == b.numRows() && a.numCols() == b.numCols() &&
           std::memcmp(a.dataBuffer(), b.dataBuffer(),
                       a.numRows() * a.numCols() * sizeof(double)) == 0;
}

// XYZ around D65 with a few samples that are black, not finite, or out of
// gamut scattered through them.
MatrixRef xyzSet(unsigned seed) {
    const double white[3] = {D65_WhitePoint.X, D65_WhitePoint.Y, D65_WhitePoint.Z};
    MatrixRef set = quenzel::reference::whiteRatioSamples(samples, seed, 0.0, 1.3, white);
    const double specials[] = {0.0, -1.0, inf, quietNaN};
    for (uint64_t j = 5; j < samples; j += 97) {
        set->data()[j % 3][j] = specials[(j / 97) % 4];
    }
    return set;
}

} // namespace

class BlockedPipelines : public OnEveryInstructionSet {};
QZL_ON_EVERY_INSTRUCTION_SET(BlockedPipelines);

TEST_P(BlockedPipelines, DeltaEPlusFromXYZIsTheChainOfItsSteps) {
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

namespace {

struct Configuration {
    MatrixRef polygon, lut;
    OffsetPair offset;
};

Configuration at(double strength) {
    return {generateAdaptedPolygon(strength), generateAdaptedLUT(strength),
            generateKSFOffset(strength)};
}

// Ambients around the locus, some below it, some with no locus segment or
// not finite.
MatrixRef ambientSet() {
    MatrixRef set =
        quenzel::reference::ambientSamples(samples, 7, {0.25, 0.5, -0.04, 0.04, 0.5, 2000.0});
    // x at 1 and beyond: no locus segment.
    set->data()[0][300] = 5.0;
    set->data()[2][300] = -4.0;
    set->data()[0][301] = -1.0;
    return set;
}

// The pipeline's steps called one after another over whole sets.
MatrixRef chainedAdaptedXYZ(const MatrixRef& XYZ, const Configuration& c) {
    MatrixRef lab = XYZtoLab(xyYtoXYZ(blackbodyClipping(XYZtoxyY(XYZ))), true, D65_WhitePoint);
    if (!polygonClipping(c.polygon, lab)) {
        return nullptr;
    }
    applyAdaptingLUT(c.lut, lab, c.offset.offsetA, c.offset.offsetB);
    MatrixRef white = LabtoXYZ(lab, D65_WhitePoint);
    computeDisplayWhite(white);
    MatrixRef whiteXyY = XYZtoxyY(white);
    std::memcpy(whiteXyY->data()[2], XYZ->data()[1], XYZ->numCols() * sizeof(double));
    return xyYtoXYZ(whiteXyY);
}

} // namespace

TEST_P(BlockedPipelines, AdaptedXYZIsTheChainOfItsSteps) {
    const MatrixRef ambient = ambientSet();
    for (double strength : {0.0, 0.3, 0.5, 0.9}) {
        const Configuration c = at(strength);
        const MatrixRef blocked =
            computeTandrilAdaptedXYZ(ambient, c.polygon, c.lut, c.offset.offsetA, c.offset.offsetB);
        const MatrixRef chained = chainedAdaptedXYZ(ambient, c);
        ASSERT_NE(blocked, nullptr) << strength;
        ASSERT_NE(chained, nullptr) << strength;
        EXPECT_TRUE(sameBits(*blocked, *chained)) << strength;
    }
}

TEST_P(BlockedPipelines, AdaptedXYZFailsInAnyBlockLikeTheChain) {
    // A sample that cannot be clipped, in the last, short block: no result,
    // and the log line once.
    MatrixRef ambient = ambientSet();
    ambient->data()[0][samples - 2] = quietNaN;
    const Configuration c = at(0.5);
    testing::internal::CaptureStderr();
    EXPECT_EQ(computeTandrilAdaptedXYZ(ambient, c.polygon, c.lut, 0.0, 0.0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quenzel: Failed to clip to polygon.\n");
    EXPECT_EQ(chainedAdaptedXYZ(ambient, c), nullptr);
    // With a LUT of the wrong shape the clipping failure still decides.
    testing::internal::CaptureStderr();
    EXPECT_EQ(computeTandrilAdaptedXYZ(ambient, c.polygon, Matrix::initWithRows(54, 29), 0.0, 0.0),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quenzel: Failed to clip to polygon.\n");
}

TEST_P(BlockedPipelines, AdaptedXYZIsTheReferenceOnThePlainPath) {
    // On the plain path the conversions call pow as the literal steps do; the
    // display white's written-out products round apart from BLAS's by a few
    // units in the last place.
    const ScopedInstructionSet plain(quenzel::detail::InstructionSet::plain);
    const MatrixRef ambient = ambientSet();
    for (double strength : {0.0, 0.5, 0.9}) {
        const Configuration c = at(strength);
        const MatrixRef blocked =
            computeTandrilAdaptedXYZ(ambient, c.polygon, c.lut, c.offset.offsetA, c.offset.offsetB);
        const MatrixRef literal = quenzel::reference::adaptedXYZ(
            *ambient, *c.polygon, *c.lut, c.offset.offsetA, c.offset.offsetB);
        ASSERT_NE(blocked, nullptr);
        ASSERT_NE(literal, nullptr);
        for (uint64_t j = 0; j < samples; ++j) {
            for (int r = 0; r < 3; ++r) {
                const double expected = literal->data()[r][j];
                ASSERT_NEAR(blocked->data()[r][j], expected, 1e-12 * std::fabs(expected))
                    << strength << ": row " << r << ", sample " << j;
            }
        }
    }
}
