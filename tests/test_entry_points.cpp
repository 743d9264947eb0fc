/*
 * Tests the entry functions from outside: which input they refuse, with the exact exception name
 * and message, and what they return for valid input. Results are compared with known values or
 * with the inner functions called directly. The strength tests share state that lasts for the
 * whole process, since a configure call sets what later apply calls use. The test of the
 * unconfigured state therefore has to run before any successful configuration, and each later
 * strength test sets the strength it needs. The remaining tests pass all their inputs as arguments
 * and do not depend on order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestHelpers.h"

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

MatrixRef d65Column() {
    return makeMatrix(3, 1, {95.05, 100.0, 108.9});
}

} // namespace

// Runs first in this process: nothing has configured the adaptation yet.
TEST(StrengthService, ApplyBeforeAnyConfigurationGivesNoResult) {
    // The input is a valid three-row column, so the null result comes from the absent
    // configuration. This case gives null, whereas a wrong number of rows throws.
    EXPECT_EQ(QZL_applyTandrilStrength(d65Column()), nullptr);
}

// The interval is half open, so 1.0 itself is refused. NaN is neither below 0 nor at or above 1,
// so a check that looks only for values outside the interval would let it through. The messages
// print the strength with six decimals.
TEST(StrengthService, RangeTestBeforeAnything) {
    struct Case {
        double strength;
        const char* reason;
    };
    for (const Case c : {
             Case{1.0, "Tandril strength should be on the interval [0, 1); instead saw 1.000000."},
             Case{-0.5,
                  "Tandril strength should be on the interval [0, 1); instead saw -0.500000."},
             Case{notANumber,
                  "Tandril strength should be on the interval [0, 1); instead saw nan."},
         }) {
        EXPECT_QZL_THROW(QZL_configureForTandrilStrength(c.strength, false), "ValueRangeException",
                         c.reason);
    }
    // A refused strength leaves the adaptation unconfigured.
    EXPECT_EQ(QZL_applyTandrilStrength(d65Column()), nullptr);
}

// Computes the expected result by passing the polygon, LUT and offset for the same strength
// straight to the adaptation, then requires equal values without a tolerance. The second pass also
// shows that a new configuration replaces the previous one.
TEST(StrengthService, ApplyUsesTheConfiguredSet) {
    MatrixRef xyz = makeMatrix(3, 3, {95.05, 80, 30, 100, 100, 40, 108.9, 60, 50});
    for (const bool useOffset : {false, true}) {
        QZL_configureForTandrilStrength(0.5, useOffset);
        // Without the offset both shifts are zero. The last digit of 0.7350000000000001 matters:
        // it is a different double from 0.735, and the comparison below is exact.
        const OffsetPair offset =
            useOffset ? OffsetPair{-1.575, 0.7350000000000001} : OffsetPair{0.0, 0.0};
        MatrixRef expected =
            computeTandrilAdaptedXYZ(xyz, generateAdaptedPolygon(0.5), generateAdaptedLUT(0.5),
                                     offset.offsetA, offset.offsetB);
        MatrixRef applied = QZL_applyTandrilStrength(xyz);
        ASSERT_NE(applied, nullptr);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(valuesOf(*applied), valuesOf(*expected)) << "offset " << useOffset;
    }
    // Both ends of the accepted interval configure; a refused strength
    // afterwards keeps the earlier configuration in force.
    QZL_configureForTandrilStrength(0.0, false);
    QZL_configureForTandrilStrength(0.999, false);
    // This result belongs to 0.999, the last strength accepted. If the refused 2.0 replaced any
    // part of the configuration before throwing, the comparison after it could differ.
    MatrixRef before = QZL_applyTandrilStrength(xyz);
    EXPECT_THROW(QZL_configureForTandrilStrength(2.0, false), QZLException);
    EXPECT_EQ(valuesOf(*QZL_applyTandrilStrength(xyz)), valuesOf(*before));
}

TEST(StrengthService, ApplyChecksRowsOnly) {
    // Configured first, so that the valid call at the end gives a result instead of null. A null
    // matrix is reported as having 0 dimensions.
    QZL_configureForTandrilStrength(0.35, false);
    EXPECT_QZL_THROW(QZL_applyTandrilStrength(Matrix::initWithRows(4, 2)),
                     "MatrixDimensionException",
                     "Expect XYZ to be three-dimensional; instead saw 4 dimensions.");
    EXPECT_QZL_THROW(QZL_applyTandrilStrength(nullptr), "MatrixDimensionException",
                     "Expect XYZ to be three-dimensional; instead saw 0 dimensions.");
    MatrixRef one = QZL_applyTandrilStrength(d65Column());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->numRows(), 3u);
    EXPECT_EQ(one->numCols(), 1u);
    // The adaptation changes the chromaticity but carries over the Y of the input, so 100 comes
    // back. The comparison allows for rounding on the way through xyY.
    EXPECT_DOUBLE_EQ(one->data()[1][0], 100.0);
}

// The second column is a tenth of the first, yet it also gets L = 100: each sample is scaled by
// its own Y before the conversion. For example, 9.505 / 10 and 95.05 / 100 are both 0.9505.
TEST(XYZToLabEntry, D65AndItsMultiplesGiveNeutralLab) {
    MatrixRef lab = QZLUtil_XYZToLab(makeMatrix(3, 2, {95.05, 9.505, 100, 10, 108.9, 10.89}));
    ASSERT_NE(lab, nullptr);
    for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(lab->data()[0][j], 100.0, 1e-12);
        EXPECT_NEAR(lab->data()[1][j], 0.0, 1e-12);
        EXPECT_NEAR(lab->data()[2][j], 0.0, 1e-12);
    }
    // Null in gives null out here, while the other entry functions tested in this file throw for a
    // null matrix.
    EXPECT_EQ(QZLUtil_XYZToLab(nullptr), nullptr);
}

// Both columns hold the same pair of colours and differ only in lux, 40 against 20, so the
// different results show that each sample uses its own lux value. The tolerance is half a unit in
// the fourth decimal, the precision of the expected numbers.
TEST(DeltaEPlusEntry, ReferenceExample) {
    MatrixRef reference = makeMatrix(3, 2, {95.05, 95.05, 100, 100, 108.9, 108.9});
    MatrixRef test = makeMatrix(3, 2, {100, 100, 100, 100, 100, 100});
    MatrixRef lux = makeMatrix(1, 2, {40, 20});
    MatrixRef result = QZL_deltaEPlus(reference, test, lux);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->numRows(), 1u);
    ASSERT_EQ(result->numCols(), 2u);
    EXPECT_NEAR(result->data()[0][0], 10.6219, 5e-5);
    EXPECT_NEAR(result->data()[0][1], 6.6008, 5e-5);
}

// Each test column is its reference column times a factor: 2, 0.1 and 10. For instance (20, 30,
// 10) becomes (40, 60, 20). Scaling each sample by its own Y removes the factor, so the difference
// is zero up to rounding, whatever the lux.
TEST(DeltaEPlusEntry, ScaledTestGivesZero) {
    MatrixRef reference = makeMatrix(3, 3, {20, 50, 95, 30, 40, 100, 10, 60, 80});
    MatrixRef test = makeMatrix(3, 3, {40, 5, 950, 60, 4, 1000, 20, 6, 800});
    MatrixRef result = QZL_deltaEPlus(reference, test, makeMatrix(1, 3, {25, 33, 45}));
    for (double value : valuesOf(*result)) {
        EXPECT_NEAR(value, 0.0, 1e-12);
    }
}

// Rows are checked before sample counts: the first case has both four rows and three samples
// against two, and the row message wins. A null matrix counts as 0 dimensions.
TEST(DeltaEPlusEntry, ChecksInOrder) {
    MatrixRef xyz2 = Matrix::initWithRows(3, 2);
    MatrixRef xyz3 = Matrix::initWithRows(3, 3);
    MatrixRef lux2 = Matrix::initWithRows(1, 2);
    const char* name = "MatrixDimensionException";
    EXPECT_QZL_THROW(QZL_deltaEPlus(Matrix::initWithRows(4, 3), xyz2, lux2), name,
                     "Expect reference XYZ to be three-dimensional; instead saw 4 dimensions.");
    EXPECT_QZL_THROW(QZL_deltaEPlus(nullptr, xyz2, lux2), name,
                     "Expect reference XYZ to be three-dimensional; instead saw 0 dimensions.");
    EXPECT_QZL_THROW(QZL_deltaEPlus(xyz2, Matrix::initWithRows(2, 2), lux2), name,
                     "Expect test XYZ to be three-dimensional; instead saw 2 dimensions.");
    EXPECT_QZL_THROW(QZL_deltaEPlus(xyz2, xyz2, Matrix::initWithRows(3, 2)), name,
                     "Expect ambient Lux to be one-dimensional; instead saw 3 dimensions.");
    EXPECT_QZL_THROW(QZL_deltaEPlus(xyz2, xyz2, nullptr), name,
                     "Expect ambient Lux to be one-dimensional; instead saw 0 dimensions.");
    EXPECT_QZL_THROW(QZL_deltaEPlus(xyz2, xyz3, lux2), name,
                     "Expect reference XYZ, test XYZ, and ambient Lux to have the same number of "
                     "samples, instead saw 2, 3, and 2 samples, respectively");
    // Reference and test agree here and only lux differs, so comparing just the two XYZ sets would
    // not be enough.
    EXPECT_QZL_THROW(QZL_deltaEPlus(xyz3, xyz3, lux2), name,
                     "Expect reference XYZ, test XYZ, and ambient Lux to have the same number of "
                     "samples, instead saw 3, 3, and 2 samples, respectively");
}

namespace {

// A Spectra of `count` populated spectra on `wavelengths` grid points, each a
// distinct smooth positive curve.
SpectraRef makeSpectra(uint64_t count, uint64_t wavelengths, double phase) {
    MatrixRef m = Matrix::initWithRows(count, wavelengths);
    for (uint64_t s = 0; s < count; ++s) {
        for (uint64_t k = 0; k < wavelengths; ++k) {
            // The sine is at least -1, so values stay between 0.5 and 2.5. The factor s + 1 gives
            // each spectrum its own frequency: spectrum 0 advances 0.05 per grid point and
            // spectrum 3 advances 0.2, so they are not merely shifted copies.
            m->data()[s][k] = 1.5 + std::sin(phase + 0.7 * static_cast<double>(s) +
                                             0.05 * static_cast<double>(k * (s + 1)));
        }
    }
    // The end of the range follows from the number of points, so data and grid agree: 81 points
    // end at 380 + 5 * 80 = 780.
    return Spectra::initWithMatrix(m, 380, 380 + 5.0 * static_cast<double>(wavelengths - 1), 5);
}

} // namespace

TEST(RespToXYZEntry, ChecksInOrder) {
    const char* name = "MatrixDimensionException";
    SpectraRef cmfs = makeSpectra(3, 81, 0.0);
    SpectraRef training = makeSpectra(20, 81, 1.0);
    SpectraRef five = makeSpectra(5, 81, 2.0);
    MatrixRef counts5 = Matrix::initWithRows(5, 2);
    // Apart from the null CMFs, each case breaks one requirement and keeps the others. Null CMFs
    // have no wavelengths either, yet the message is about dimensions, so that check comes before
    // the wavelength check.
    EXPECT_QZL_THROW(QZL_respToXYZ(makeSpectra(4, 81, 0), training, five, counts5), name,
                     "Expect CMFs to be three-dimensional; instead saw 4 dimensions.");
    EXPECT_QZL_THROW(QZL_respToXYZ(nullptr, training, five, counts5), name,
                     "Expect CMFs to be three-dimensional; instead saw 0 dimensions.");
    EXPECT_QZL_THROW(QZL_respToXYZ(cmfs, training, makeSpectra(5, 401, 0), counts5), name,
                     "Expect CMFs, training DB, and DUT responsivity to have the same number of "
                     "wavelengths; instead saw 81, 81, and 401 wavelengths, respectively.");
    EXPECT_QZL_THROW(QZL_respToXYZ(cmfs, training, five, Matrix::initWithRows(4, 2)), name,
                     "Expect DUT responsivity and DUT counts to have the same number of channels; "
                     "instead saw 5 and 4 channels, respectively.");
    // The counts get as many rows as the responsivity has channels, so the check for equal
    // channels passes and the check for 4 or 5 channels is reached. The cases with 3 and 6 lie
    // just outside on either side.
    EXPECT_QZL_THROW(
        QZL_respToXYZ(cmfs, training, makeSpectra(3, 81, 0), Matrix::initWithRows(3, 2)), name,
        "Expect DUT responsivity to be either 4 or 5 channels; instead it was 3 "
        "channels.");
    EXPECT_QZL_THROW(
        QZL_respToXYZ(cmfs, training, makeSpectra(6, 81, 0), Matrix::initWithRows(6, 2)), name,
        "Expect DUT responsivity to be either 4 or 5 channels; instead it was 6 "
        "channels.");
}

TEST(RespToXYZEntry, EstimatesEveryColumn) {
    SpectraRef cmfs = makeSpectra(3, 81, 0.0);
    SpectraRef training = makeSpectra(40, 81, 1.0);
    // Grids with equal counts but different ranges pass.
    MatrixRef responsivityData = makeSpectra(4, 81, 2.0)->spectralData();
    // From 400 to 800 in steps of 5 there are again 81 points, so the same data fits the shifted
    // range.
    SpectraRef responsivity = Spectra::initWithMatrix(responsivityData, 400, 800, 5);
    MatrixRef trueCounts = generateTrainingCounts(responsivity, training);
    MatrixRef counts = Matrix::initWithRows(4, 7);
    for (uint64_t k = 0; k < 4; ++k) {
        for (uint64_t i = 0; i < 7; ++i) {
            // Takes every fifth training spectrum as a sample: i = 6 reads column 30, inside the
            // 40 available.
            counts->data()[k][i] = trueCounts->data()[k][i * 5];
        }
    }
    MatrixRef estimate = QZL_respToXYZ(cmfs, training, responsivity, counts);
    ASSERT_NE(estimate, nullptr);
    EXPECT_EQ(estimate->numRows(), 3u);
    EXPECT_EQ(estimate->numCols(), 7u);
    // Runs the steps one by one with the same training counts. Exact equality shows that the entry
    // function gives the result of these steps; how close the estimates are to the true XYZ values
    // is not tested here.
    MatrixRef direct =
        estimateXYZFromResponses(counts, trueCounts, generateTrainingXYZs(cmfs, training));
    EXPECT_EQ(valuesOf(*estimate), valuesOf(*direct));
}

TEST(RespToXYZEntry, EmptyTrainingDatabaseReportsZeroChannels) {
    // Room for four spectra but none added. The grid still has 81 wavelengths, so the wavelength
    // check passes and the error appears later, as a mismatch of channels under another exception
    // name.
    SpectraRef empty = Spectra::initWithCapacity(4, 380, 780, 5);
    EXPECT_QZL_THROW(QZL_respToXYZ(makeSpectra(3, 81, 0), empty, makeSpectra(4, 81, 1),
                                   Matrix::initWithRows(4, 2)),
                     "MatrixAlignmentException",
                     "Test and Training data must have the same number of channels, but are 4 and "
                     "0 respectively");
}
