/*
 * Checks the calibration of sensor counts: fitting one gain per channel, fitting a three-row
 * matrix from counts to XYZ, and applying either. Synthetic spectra are multiplied by Gaussian
 * channel curves to give counts with channels as rows and lights as columns, and known gains with
 * seeded noise turn those into measurements. Results are compared with the known values, with
 * reference implementations or with residuals worked out again here. Bad arguments are expected to
 * throw with an exact name and reason, whereas lights too alike make the matrix fit return null
 * and fill a QZLError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "TestHelpers.h"
#include "reference/Calibration.h"
#include "reference/Samples.h"

namespace {

using quenzel::reference::randomMatrix;

// Channel responses (or colour-matching-like curves) as Gaussians over
// 380-780 nm in 5 nm steps, rows of the returned matrix.
MatrixRef gaussians(const std::vector<double>& centres, const std::vector<double>& widths) {
    // 81 samples reach from 380 to 380 + 5 × 80 = 780 nm; lights() uses the same grid, so the two
    // can be multiplied. widths is indexed alongside centres and needs at least as many entries.
    MatrixRef curves = Matrix::initWithRows(centres.size(), 81);
    for (uint64_t c = 0; c < centres.size(); ++c) {
        for (uint64_t i = 0; i < 81; ++i) {
            // Distance from the centre in standard deviations, so the widths are in nm. For centre
            // 440 and width 22, sample 12 lies at 440 nm and gives d = 0 and a peak of 1.
            const double d = (380.0 + 5.0 * static_cast<double>(i) - centres[c]) / widths[c];
            curves->data()[c][i] = std::exp(-0.5 * d * d);
        }
    }
    return curves;
}

// Lights of different spectra and levels, as columns (81 × M): Planckian
// radiators from 2700 K, each normalised to 1 at 560 nm, with a narrow line
// whose place moves from light to light, at levels spread over three
// decades.
MatrixRef lights(uint64_t m) {
    // Planck's law without its leading constant, which cancels when the caller divides by the
    // value at 560 nm. Wavelengths arrive in nm and are converted to metres to match the
    // kelvin-metre constant in the exponent.
    const auto planck = [](double nm, double kelvin) {
        const double metres = nm * 1e-9;
        return 1.0 / (std::pow(metres, 5) * (std::exp(1.4388e-2 / (metres * kelvin)) - 1.0));
    };
    MatrixRef spectra = Matrix::initWithRows(81, m);
    for (uint64_t j = 0; j < m; ++j) {
        // Light 5, for example, has 7200 K, level 10 and its line at 605 nm. Levels repeat after
        // four lights and line places after nine, but the temperature keeps rising, so no two
        // lights share a spectrum.
        const double kelvin = 2700.0 + 900.0 * static_cast<double>(j);
        const double level = std::pow(10.0, static_cast<double>(j % 4));
        const double line = 420.0 + 37.0 * static_cast<double>(j % 9);
        for (uint64_t i = 0; i < 81; ++i) {
            const double nm = 380.0 + 5.0 * static_cast<double>(i);
            const double d = (nm - line) / 8.0;
            // The level multiplies radiator and line together, so it changes a light's brightness
            // and not its shape. The line's peak is 1.5 times the radiator's value at 560 nm.
            spectra->data()[i][j] =
                level * (planck(nm, kelvin) / planck(560.0, kelvin) + 1.5 * std::exp(-0.5 * d * d));
        }
    }
    return spectra;
}

// Five overlapping channels; their order is the order of the entries in kUnitGains.
MatrixRef exampleSensor() {
    return gaussians({440, 500, 560, 620, 680}, {22, 25, 25, 25, 30});
}

// A 5 × 81 sensor times 81 × 8 spectra gives 5 × 8 counts, one row per channel and one column per
// light, which is the layout the calibration functions take.
MatrixRef times(const MatrixRef& a, const MatrixRef& b) {
    return a->dot(*b, false, false);
}

// measured = gain × predicted × (1 + noise), noise normal with this
// relative standard deviation.
MatrixRef measuredCounts(const Matrix& predicted, const std::vector<double>& gains, double noise,
                         uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, noise);
    // Works on a copy, because callers go on to pass the same predicted matrix to the fit.
    MatrixRef measured = predicted.copy();
    for (uint64_t c = 0; c < predicted.numRows(); ++c) {
        for (uint64_t j = 0; j < predicted.numCols(); ++j) {
            // Draws fresh noise for each element. A predicted count of 100 with gain 1.04 and a
            // draw of 0.002 becomes 100 × 1.04 × 1.002 = 104.208. gains needs an entry for each
            // row of predicted.
            measured->data()[c][j] *= gains[c] * (1.0 + normal(engine));
        }
    }
    return measured;
}

// Four of the five gains lie about 2 to 4 % away from 1, well outside the 0.5 % tolerance of the
// noisy test, so a fit that just returned ones would fail there.
const std::vector<double> kUnitGains = {1.04, 0.98, 1.00, 1.02, 0.97};

} // namespace

TEST(CalibrateGains, RecoversAUnitsGainsUnderEightLightsWithNoise) {
    MatrixRef predicted = times(exampleSensor(), lights(8));
    // Twenty seeds keep one lucky draw from deciding the result. The noise is 0.2 % per count and
    // the tolerance 0.5 % per gain, which leaves room for draws that differ between standard
    // libraries.
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        MatrixRef measured = measuredCounts(*predicted, kUnitGains, 0.002, seed);
        MatrixRef gains = QZL_calibrateGains(measured, predicted);
        ASSERT_NE(gains, nullptr);
        ASSERT_EQ(gains->numRows(), 5u);
        ASSERT_EQ(gains->numCols(), 1u);
        for (uint64_t c = 0; c < 5; ++c) {
            // The ratio makes the tolerance relative, so it is equally strict for gains above and
            // below 1.
            EXPECT_NEAR(gains->data()[c][0] / kUnitGains[c], 1.0, 0.005)
                << "seed " << seed << ", channel " << c;
        }
    }
}

TEST(CalibrateGains, ExactCountsGiveTheGainsAndZeroResiduals) {
    MatrixRef predicted = times(exampleSensor(), lights(3));
    MatrixRef measured = measuredCounts(*predicted, kUnitGains, 0.0, 1);
    MatrixRef residuals;
    MatrixRef gains = QZL_calibrateGains(measured, predicted, &residuals);
    ASSERT_NE(gains, nullptr);
    ASSERT_NE(residuals, nullptr);
    EXPECT_EQ(residuals->numRows(), 5u);
    EXPECT_EQ(residuals->numCols(), 3u);
    for (uint64_t c = 0; c < 5; ++c) {
        EXPECT_NEAR(gains->data()[c][0], kUnitGains[c], 1e-14);
        for (uint64_t j = 0; j < 3; ++j) {
            // Residuals are divided by the light's total predicted counts, so one absolute bound
            // suits all three lights although their levels are 1, 10 and 100.
            EXPECT_NEAR(residuals->data()[c][j], 0.0, 1e-15);
        }
    }
}

TEST(CalibrateGains, MatchesTheClosedFormAndItsResiduals) {
    // Measured and predicted are unrelated here, so no gain fits well and the residuals are far
    // from zero; a wrong formula cannot hide behind a perfect fit.
    MatrixRef predicted = randomMatrix(4, 9, 1.0, 1000.0, 7);
    MatrixRef measured = randomMatrix(4, 9, 1.0, 1000.0, 8);
    MatrixRef residuals;
    MatrixRef gains = QZL_calibrateGains(measured, predicted, &residuals);
    ASSERT_NE(gains, nullptr);
    expectRelativelyNear(*gains, *quenzel::reference::calibrateGains(measured, predicted), 1e-14);
    for (uint64_t j = 0; j < 9; ++j) {
        // The divisor is the light's predicted counts summed over the channels, not the single
        // channel's count. With measured 30, gain 1.5, predicted 10 and total 50, the residual is
        // (30 − 15) / 50 = 0.3.
        double total = 0.0;
        for (uint64_t c = 0; c < 4; ++c) {
            total += predicted->data()[c][j];
        }
        for (uint64_t c = 0; c < 4; ++c) {
            const double expected =
                (measured->data()[c][j] - gains->data()[c][0] * predicted->data()[c][j]) / total;
            // The relative part follows the size of the residual; the small absolute part keeps
            // the bound usable when the expected value is close to zero.
            EXPECT_NEAR(residuals->data()[c][j], expected, 1e-12 * std::fabs(expected) + 1e-15);
        }
    }
}

// Each light weighs by its own level: a light a thousand times brighter
// (both its measured and predicted counts) leaves the fit as it was, where
// an unweighted fit would follow that light alone.
TEST(CalibrateGains, ALightsLevelDoesNotChangeItsWeight) {
    MatrixRef predicted = times(exampleSensor(), lights(6));
    MatrixRef measured = measuredCounts(*predicted, kUnitGains, 0.01, 3);
    MatrixRef gains = QZL_calibrateGains(measured, predicted);
    MatrixRef brighterPredicted = predicted->copy();
    MatrixRef brighterMeasured = measured->copy();
    // Scaling light 2 in both matrices multiplies its misfit and its total by the same 1000, so
    // the factor cancels and only rounding may move the gains. The 1 % noise matters: with perfect
    // counts any weighting would give the same gains.
    for (uint64_t c = 0; c < 5; ++c) {
        brighterPredicted->data()[c][2] *= 1000.0;
        brighterMeasured->data()[c][2] *= 1000.0;
    }
    expectRelativelyNear(*QZL_calibrateGains(brighterMeasured, brighterPredicted), *gains, 1e-13);
}

TEST(CalibrateGains, RefusesWhatCannotBeFitted) {
    MatrixRef predicted = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    MatrixRef measured = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    const double nan = std::nan("");
    struct Case {
        MatrixRef measured, predicted;
        const char* name;
        const char* reason;
    };
    // Rows pair one faulty argument with a valid partner, so the message can be tied to one rule.
    // A null matrix is reported as 0 x 0, and channels and lights count from zero: the nan at
    // position 4 of a 2 × 3 matrix is channel 1, light 1. In the two silent-channel rows the other
    // channel still has counts under all the lights, so the dark-light checks do not answer first.
    const Case cases[] = {
        {nullptr, predicted, QZLMatrixDimensionException,
         "Expect measured and predicted counts with at least one channel and one light; instead "
         "saw 0 x 0 and 2 x 3."},
        {measured, makeMatrix(3, 2, {1, 2, 3, 4, 5, 6}), QZLMatrixAlignmentException,
         "Expect measured and predicted counts of the same channels and lights; instead saw 2 x "
         "3 and 3 x 2."},
        {makeMatrix(2, 3, {1, 2, 3, 4, nan, 6}), predicted, QZLValueRangeException,
         "Measured counts of channel 1 under light 1 are nan, which is not finite."},
        {measured, makeMatrix(2, 3, {1, 2, INFINITY, 4, 5, 6}), QZLValueRangeException,
         "Predicted counts of channel 0 under light 2 are inf, which is not finite."},
        {measured, makeMatrix(2, 3, {1, 0, 3, 4, 0, 6}), QZLValueRangeException,
         "Light 1 is dark: its predicted counts sum to 0; each light needs counts in some "
         "channel."},
        {makeMatrix(2, 3, {1, 2, 0, 4, 5, 0}), predicted, QZLValueRangeException,
         "Light 2 is dark: its measured counts are all 0."},
        {measured, makeMatrix(2, 3, {0, 0, 0, 4, 5, 6}), QZLValueRangeException,
         "Channel 0 is predicted no counts under any of the 3 lights; its responsivity does not "
         "see them."},
        {makeMatrix(2, 3, {1, 2, 3, 0, 0, 0}), predicted, QZLValueRangeException,
         "Channel 1 does not respond: its measured counts fit a gain of 0 under 3 lights; a "
         "channel that never responds cannot be calibrated."},
    };
    for (const Case& c : cases) {
        EXPECT_QZL_THROW(QZL_calibrateGains(c.measured, c.predicted), c.name, c.reason);
    }
}

TEST(CalibrateMatrix, MatchesTheNormalEquationsOnItsOwnLights) {
    // Twelve lights for five channels leave the fit overdetermined, so it has residuals to check.
    MatrixRef spectra = lights(12);
    MatrixRef counts = times(exampleSensor(), spectra);
    MatrixRef xyz = times(gaussians({600, 555, 450}, {40, 45, 25}), spectra);
    MatrixRef residuals;
    double condition = 0.0;
    QZLError error;
    MatrixRef matrix = QZL_calibrateMatrix(counts, xyz, QZL_CALIBRATION_MAX_CONDITION, &residuals,
                                           &condition, &error);
    ASSERT_NE(matrix, nullptr) << error.description;
    EXPECT_EQ(matrix->numRows(), 3u);
    EXPECT_EQ(matrix->numCols(), 5u);
    // Solving by normal equations squares the condition number and loses digits, so this bound is
    // looser than the 1e-14 used for the gains.
    expectRelativelyNear(*matrix, *quenzel::reference::calibrateMatrix(counts, xyz), 1e-9);
    EXPECT_GT(condition, 1.0);
    EXPECT_LT(condition, QZL_CALIBRATION_MAX_CONDITION);
    // The residuals are the fit's: (A c − xyz) / Y, not zero (three
    // Gaussians are no combination of five).
    MatrixRef fitted = times(matrix, counts);
    double largest = 0.0;
    for (uint64_t r = 0; r < 3; ++r) {
        for (uint64_t j = 0; j < 12; ++j) {
            // Row 1 of xyz is Y. Dividing by the light's own Y makes the residuals independent of
            // level, which here ranges from 1 to 1000.
            const double expected = (fitted->data()[r][j] - xyz->data()[r][j]) / xyz->data()[1][j];
            EXPECT_NEAR(residuals->data()[r][j], expected, 1e-12);
            largest = std::max(largest, std::fabs(expected));
        }
    }
    // Without this, the loop above could pass by comparing zeros with zeros.
    EXPECT_GT(largest, 1e-4);
}

TEST(CalibrateMatrix, RecoversAnExactLinearMapAndIgnoresLevels) {
    MatrixRef counts = times(exampleSensor(), lights(7));
    // Three rows of five coefficients, row by row. Since xyz is computed from this matrix, it fits
    // all seven lights exactly and remains the solution however the lights are weighted.
    MatrixRef truth = makeMatrix(
        3, 5, {0.3, -0.1, 0.5, 0.9, 0.2, 0.1, 0.4, 1.0, 0.3, -0.05, 1.2, 0.6, 0.02, -0.01, 0.0});
    MatrixRef xyz = times(truth, counts);
    MatrixRef matrix = QZL_calibrateMatrix(counts, xyz, QZL_CALIBRATION_MAX_CONDITION);
    ASSERT_NE(matrix, nullptr);
    for (uint64_t i = 0; i < 15; ++i) {
        EXPECT_NEAR(matrix->dataBuffer()[i], truth->dataBuffer()[i], 1e-9);
    }
    // Applying it gives the XYZ back.
    expectRelativelyNear(*QZL_applyCalibrationMatrix(matrix, counts), *xyz, 1e-10);
}

TEST(CalibrateMatrix, RefusesLightsTooAlikeNamingTheConditionNumber) {
    // One light at five levels: counts / Y alike for every light.
    MatrixRef one = lights(1);
    MatrixRef spectra = Matrix::initWithRows(81, 5);
    for (uint64_t i = 0; i < 81; ++i) {
        for (uint64_t j = 0; j < 5; ++j) {
            // The columns are 1 to 5 times the same spectrum. Five lights satisfy the rule of at
            // least as many lights as channels, so the refusal must come from the condition number
            // and not from the count check.
            spectra->data()[i][j] = one->data()[i][0] * static_cast<double>(j + 1);
        }
    }
    MatrixRef counts = times(exampleSensor(), spectra);
    MatrixRef xyz = times(gaussians({600, 555, 450}, {40, 45, 25}), spectra);
    QZLError error;
    double condition = 0.0;
    // A marker value: after a refusal the caller's residuals must still hold 42, while the
    // condition number is written even though no matrix is returned.
    MatrixRef residuals = makeMatrix(1, 1, {42});
    EXPECT_EQ(QZL_calibrateMatrix(counts, xyz, QZL_CALIBRATION_MAX_CONDITION, &residuals,
                                  &condition, &error),
              nullptr);
    EXPECT_GT(condition, 1e12);
    EXPECT_EQ(residuals->data()[0][0], 42.0);
    char expected[512];
    // The condition number of nearly dependent columns is mostly rounding error and cannot be
    // written down beforehand, so the expected text is built from the value just returned.
    std::snprintf(expected, sizeof expected,
                  "The 5 lights fit the 5 channels with condition number %g, above the limit "
                  "10000: the lights are too alike in spectrum to tell the channels apart; "
                  "calibrate with lights of more different spectra.",
                  condition);
    expectQZLError(error, QZLErrorIllConditioned, expected);

    // The limit is the caller's: just below a set's condition refuses it,
    // at it accepts it.
    MatrixRef distinct = times(exampleSensor(), lights(8));
    MatrixRef distinctXYZ = times(gaussians({600, 555, 450}, {40, 45, 25}), lights(8));
    // Residuals may be null when the caller does not want them. The condition number stored here
    // sets the limits of the next two calls.
    ASSERT_NE(QZL_calibrateMatrix(distinct, distinctXYZ, 1e4, nullptr, &condition), nullptr);
    // Limits 0.1 % to either side keep rounding from deciding the outcome; a condition of 50 would
    // be tried against 49.95 and 50.05. No error object is passed, and the refusal is still a null
    // return.
    EXPECT_EQ(QZL_calibrateMatrix(distinct, distinctXYZ, condition * 0.999), nullptr);
    EXPECT_NE(QZL_calibrateMatrix(distinct, distinctXYZ, condition * 1.001), nullptr);
}

TEST(CalibrateMatrix, RefusesWhatCannotBeFitted) {
    MatrixRef counts = makeMatrix(2, 3, {1, 2, 3, 4, 5, 7});
    MatrixRef xyz = makeMatrix(3, 3, {1, 2, 3, 1, 1, 1, 3, 2, 1});
    const double nan = std::nan("");
    struct Case {
        MatrixRef counts, xyz;
        double limit;
        const char* name;
        const char* reason;
    };
    // The faults break one rule at a time, from shapes through the limit to the values. A nan
    // limit needs its own row because a plain "limit < 1" test is false for nan. Three lights
    // cannot determine four channels, and a Y of 0 is refused because the fit divides by Y.
    const Case cases[] = {
        {counts, makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}), 1e4, QZLMatrixDimensionException,
         "Expect reference XYZ to be three-dimensional; instead saw 2 dimensions."},
        {nullptr, xyz, 1e4, QZLMatrixDimensionException,
         "Expect counts with at least one channel; instead saw 0 channels."},
        {makeMatrix(2, 2, {1, 2, 3, 4}), xyz, 1e4, QZLMatrixAlignmentException,
         "Expect counts and reference XYZ of the same lights; instead saw 2 and 3 lights, "
         "respectively."},
        {makeMatrix(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 4}), xyz, 1e4,
         QZLMatrixDimensionException,
         "Expect at least as many lights as channels to fit a 3 x 4 matrix; instead saw 3 "
         "lights."},
        {counts, xyz, 0.5, QZLValueRangeException,
         "Expect a condition limit of at least 1; instead saw 0.5."},
        {counts, xyz, nan, QZLValueRangeException,
         "Expect a condition limit of at least 1; instead saw nan."},
        {makeMatrix(2, 3, {1, 2, 3, 4, nan, 7}), xyz, 1e4, QZLValueRangeException,
         "Counts of channel 1 under light 1 are nan, which is not finite."},
        {counts, makeMatrix(3, 3, {1, 2, 3, 1, 1, 1, 3, 2, -INFINITY}), 1e4, QZLValueRangeException,
         "Reference XYZ row 2 of light 2 is -inf, which is not finite."},
        {counts, makeMatrix(3, 3, {1, 2, 3, 1, 0, 1, 3, 2, 1}), 1e4, QZLValueRangeException,
         "Light 1 is dark: its reference Y is 0; each light needs a positive Y."},
        {makeMatrix(2, 3, {1, 0, 3, 4, 0, 7}), xyz, 1e4, QZLValueRangeException,
         "Light 1 is dark: its counts are all 0."},
        {makeMatrix(2, 3, {1, 2, 3, 0, 0, 0}), xyz, 1e4, QZLValueRangeException,
         "Channel 1 has no counts under any of the 3 lights; a channel that never responds "
         "cannot be calibrated."},
    };
    for (const Case& c : cases) {
        EXPECT_QZL_THROW(QZL_calibrateMatrix(c.counts, c.xyz, c.limit), c.name, c.reason);
    }
}

TEST(ApplyCalibration, GainsDivideEachChannel) {
    MatrixRef counts = makeMatrix(2, 3, {2, 4, 6, 3, 0, -3});
    MatrixRef column = makeMatrix(2, 1, {2, 3});
    MatrixRef row = makeMatrix(1, 2, {2, 3});
    // Gains are accepted as a column, the shape QZL_calibrateGains returns, or as a row, with the
    // same result.
    for (const MatrixRef& gains : {column, row}) {
        MatrixRef applied = QZL_applyGains(counts, gains);
        ASSERT_NE(applied, nullptr);
        // Row 0 is divided by 2 and row 1 by 3. Zero and negative counts pass through, and the
        // quotients are whole numbers, so exact comparison holds.
        EXPECT_EQ(valuesOf(*applied), (std::vector<double>{1, 2, 3, 1, 0, -1}));
    }
    EXPECT_QZL_THROW(QZL_applyGains(counts, makeMatrix(1, 3, {1, 1, 1})),
                     QZLMatrixDimensionException,
                     "Expect gains of one row or one column with a gain per channel; instead saw "
                     "1 x 3 gains for 2 channels.");
    EXPECT_QZL_THROW(QZL_applyGains(nullptr, column), QZLMatrixDimensionException,
                     "Expect gains of one row or one column with a gain per channel; instead saw "
                     "2 x 1 gains for 0 channels.");
    // A zero gain would mean dividing by zero, so it is refused before use; the message names the
    // gain by its index from zero.
    EXPECT_QZL_THROW(QZL_applyGains(counts, makeMatrix(2, 1, {1, 0})), QZLValueRangeException,
                     "Gain 1 is 0; gains are positive and finite.");
    EXPECT_QZL_THROW(QZL_applyGains(counts, makeMatrix(2, 1, {std::nan(""), 1})),
                     QZLValueRangeException, "Gain 0 is nan; gains are positive and finite.");
}

TEST(ApplyCalibration, MatrixMapsCountsToXYZ) {
    MatrixRef matrix = makeMatrix(3, 2, {1, 2, 0, 1, -1, 0.5});
    // Light 0 holds 1 and 10, giving 1 + 20 = 21, 0 + 10 = 10 and −1 + 5 = 4. Unlike the fits,
    // applying the matrix accepts a nan count: it spreads to all three values of its own light and
    // leaves the other light alone.
    MatrixRef counts = makeMatrix(2, 2, {1, 2, 10, std::nan("")});
    MatrixRef xyz = QZL_applyCalibrationMatrix(matrix, counts);
    ASSERT_NE(xyz, nullptr);
    EXPECT_EQ(xyz->data()[0][0], 21.0);
    EXPECT_EQ(xyz->data()[1][0], 10.0);
    EXPECT_EQ(xyz->data()[2][0], 4.0);
    for (uint64_t r = 0; r < 3; ++r) {
        EXPECT_TRUE(std::isnan(xyz->data()[r][1]));
    }
    EXPECT_QZL_THROW(QZL_applyCalibrationMatrix(makeMatrix(2, 2, {1, 2, 3, 4}), counts),
                     QZLMatrixDimensionException,
                     "Expect a calibration matrix of three rows; instead saw 2 rows.");
    EXPECT_QZL_THROW(QZL_applyCalibrationMatrix(matrix, makeMatrix(3, 1, {1, 2, 3})),
                     QZLMatrixAlignmentException,
                     "Expect a calibration matrix with a column per channel of the counts; "
                     "instead saw 2 columns and 3 channels.");
    // Matrix elements must be finite even though counts need not be. Position 3 in this 3 × 2
    // matrix is row 1, column 1.
    EXPECT_QZL_THROW(
        QZL_applyCalibrationMatrix(makeMatrix(3, 2, {1, 2, 0, INFINITY, 1, 1}), counts),
        QZLValueRangeException, "Calibration matrix element (1, 1) is inf, which is not finite.");
}
