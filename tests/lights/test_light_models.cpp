// Light models against facts that do not come from their code: the CIE's
// published tables, the daylight locus of CIE 015, Ohno's CCT of the
// library's own utility for a targeted LED, the analytic area of a band.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "quenzel/Quenzel.h"

namespace {

const std::string dataDir = QUENZEL_DATA_DIR;

// Column `column` of the CIE illuminant table (300–830 nm, 5 nm; NaN where
// the table has no value).
std::vector<double> illuminantColumn(int column) {
    MatrixRef table = Matrix::matrixWithCSV(dataDir + "/cie_illuminants.csv", 1, 0, false);
    std::vector<double> values;
    for (uint64_t r = 0; r < table->numRows(); ++r) {
        values.push_back(table->data()[r][column]);
    }
    return values;
}

// The CIE 1931 observer on 360–830 nm in 1 nm steps.
SpectraRef observer() {
    return Spectra::spectraWithCSV(dataDir + "/cie1931_2deg_cmf.csv", 1, 1, true, 360, 830, 1);
}

MatrixRef row(const std::vector<double>& values) {
    return makeMatrix(1, values.size(), values);
}

std::vector<double> spectrum(const SpectraRef& spectra, uint64_t index) {
    const double* values = spectra->spectralData()->data()[index];
    return std::vector<double>(values, values + spectra->numWavelengths());
}

// x, y of every spectrum of a set on 360–830 nm, 1 nm.
std::vector<std::pair<double, double>> chromaticities(const SpectraRef& spectra) {
    MatrixRef xyz = QZLUtil_spectraToXYZ(observer(), spectra);
    std::vector<std::pair<double, double>> result;
    for (uint64_t i = 0; i < xyz->numCols(); ++i) {
        const double sum = xyz->data()[0][i] + xyz->data()[1][i] + xyz->data()[2][i];
        result.emplace_back(xyz->data()[0][i] / sum, xyz->data()[1][i] / sum);
    }
    return result;
}

// A blue die and two phosphors, and narrow red, green and blue LEDs (peak,
// width in nm per band).
const std::vector<double> phosphorWhite = {450, 545, 625, 22, 110, 90};
const std::vector<double> rgb = {630, 530, 460, 18, 30, 22};

TEST(LightModels, PlanckianIsIlluminantA) {
    // CIE 015 defines A by Planck's law with c2 = 1.435e-2 m·K at 2848 K,
    // 100 at 560 nm (the same c2 / T as 2856 K with 1.4388e-2 to 1.6e-4), and
    // tabulates it to six significant digits.
    const std::vector<double> A = illuminantColumn(1);
    SpectraRef model = QZLLight_planckian(row({2848.0 * 1.4388 / 1.435}), 300, 830, 5);
    ASSERT_EQ(model->numPopulatedSpectra(), 1u);
    const std::vector<double> values = spectrum(model, 0);
    ASSERT_EQ(values.size(), A.size());
    for (size_t k = 0; k < A.size() && !std::isnan(A[k]); ++k) {
        EXPECT_NEAR(values[k], A[k], 5e-6 * A[k]) << 300 + 5 * k << " nm";
    }
}

TEST(LightModels, PlanckianPeaksWhereWiensLawSays) {
    // λmax·T = c2 / 4.965114231744276 (the root of x = 5 (1 − e^−x)).
    const std::vector<double> kelvin = {1500, 3000, 6000};
    SpectraRef model = QZLLight_planckian(row(kelvin), 200, 3000, 0.5);
    for (size_t i = 0; i < kelvin.size(); ++i) {
        const std::vector<double> values = spectrum(model, i);
        size_t peak = 0;
        for (size_t k = 1; k < values.size(); ++k) {
            peak = values[k] > values[peak] ? k : peak;
        }
        const double expected = 1.4388e7 / 4.965114231744276 / kelvin[i];
        EXPECT_NEAR(200 + 0.5 * static_cast<double>(peak), expected, 0.26) << kelvin[i] << " K";
    }
}

TEST(LightModels, DaylightReproducesTheCIETables) {
    // The tabulated D50, D55, D65 and D75 rest on the nominal temperatures
    // times 1.4388 / 1.438, from the same basis with M1 and M2 rounded to
    // three decimals; the tables are rounded to the published digits.
    const std::vector<std::pair<int, double>> tables = {
        {2, 5000.0}, {3, 5500.0}, {5, 6500.0}, {6, 7500.0}};
    for (const auto& [column, nominal] : tables) {
        const std::vector<double> table = illuminantColumn(column);
        SpectraRef model = QZLLight_daylight(row({nominal * 1.4388 / 1.438}), 300, 830, 5);
        const std::vector<double> values = spectrum(model, 0);
        for (size_t k = 0; k < table.size() && !std::isnan(table[k]); ++k) {
            EXPECT_NEAR(values[k], table[k], 0.011) << nominal << " K at " << 300 + 5 * k << " nm";
        }
    }
}

TEST(LightModels, DaylightLiesOnTheDaylightLocusOfCIE015) {
    // The chromaticity of S0 + M1 S1 + M2 S2 is the daylight locus point up
    // to the rounding of M1, M2 and the 5 nm basis.
    std::vector<double> kelvin;
    for (double T = 4000; T <= 25000; T += 500) {
        kelvin.push_back(T);
    }
    const auto xy = chromaticities(QZLLight_daylight(row(kelvin), 360, 830, 1));
    for (size_t i = 0; i < kelvin.size(); ++i) {
        const double T = kelvin[i];
        const double xD =
            T <= 7000 ? -4.6070e9 / (T * T * T) + 2.9678e6 / (T * T) + 0.09911e3 / T + 0.244063
                      : -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 0.24748e3 / T + 0.237040;
        const double yD = -3.0 * xD * xD + 2.870 * xD - 0.275;
        EXPECT_NEAR(xy[i].first, xD, 2.5e-4) << T << " K";
        EXPECT_NEAR(xy[i].second, yD, 2.5e-4) << T << " K";
    }
}

TEST(LightModels, BandPowerIsTheIntegralOfTheBand) {
    // Two bands of power 2 and 0.5, summed over a grid wide and fine enough
    // for the rectangle sum to be the integral.
    SpectraRef light =
        QZLLight_bands(makeMatrix(3, 2, {450, 600, 20, 100, 2.0, 0.5}), 1, 2000, 0.05);
    double sum = 0;
    for (const double value : spectrum(light, 0)) {
        sum += value * 0.05;
    }
    EXPECT_NEAR(sum, 2.5, 1e-9);
    // Ohno's shape: (g + 2g⁵)/3 falls to half its peak 0.460912 widths from
    // it (the root of exp(−u²) + 2 exp(−5u²) = 1.5).
    SpectraRef single = QZLLight_bands(makeMatrix(3, 1, {500, 40, 1}), 500, 530, 0.001);
    const std::vector<double> values = spectrum(single, 0);
    size_t half = 0;
    while (values[half] > 0.5 * values[0]) {
        ++half;
    }
    EXPECT_NEAR(0.001 * static_cast<double>(half), 0.460912 * 40, 0.0011);
}

TEST(LightModels, TargetedLEDsHitTheirCCTAndDuv) {
    // Targets over the range of today's white LEDs, checked with the
    // library's CCT utility (Ohno's method) on the spectra's XYZ.
    const std::vector<double> cct = {1800, 2700, 3000, 4000, 5000, 6500, 10000, 2200, 5700};
    const std::vector<double> duv = {0, 0.005, -0.01, 0.02, -0.02, 0, 0.01, -0.005, 0.015};
    std::vector<double> targets = cct;
    targets.insert(targets.end(), duv.begin(), duv.end());
    SpectraRef lights = QZLLight_bandsForCCTDuv(makeMatrix(2, 3, phosphorWhite),
                                                makeMatrix(2, cct.size(), targets), 360, 830, 1);
    MatrixRef measured = QZLUtil_XYZToCCTDuv(QZLUtil_spectraToXYZ(observer(), lights));
    for (size_t i = 0; i < cct.size(); ++i) {
        EXPECT_NEAR(measured->data()[0][i], cct[i], 2e-4 * cct[i]) << cct[i] << " K";
        EXPECT_NEAR(measured->data()[1][i], duv[i], 1.2e-4) << cct[i] << " K";
    }
    // Each light is normalised to a radiant power of 1.
    SpectraRef wide = QZLLight_bandsForCCTDuv(makeMatrix(2, 3, phosphorWhite),
                                              makeMatrix(2, 1, {4000, 0.02}), 1, 2000, 0.5);
    double power = 0;
    for (const double value : spectrum(wide, 0)) {
        power += 0.5 * value;
    }
    EXPECT_NEAR(power, 1.0, 1e-9);
}

TEST(LightModels, CCTDuvToxyIsOnThePlanckianLocusAtDuvZero) {
    const std::vector<double> kelvin = {1000, 1500, 2856, 6504, 25000, 100000};
    const auto planckian = chromaticities(QZLLight_planckian(row(kelvin), 360, 830, 1));
    std::vector<double> targets = kelvin;
    targets.resize(2 * kelvin.size(), 0.0);
    MatrixRef xy = QZLUtil_CCTDuvToxy(makeMatrix(2, kelvin.size(), targets));
    for (size_t i = 0; i < kelvin.size(); ++i) {
        EXPECT_NEAR(xy->data()[0][i], planckian[i].first, 1e-12) << kelvin[i] << " K";
        EXPECT_NEAR(xy->data()[1][i], planckian[i].second, 1e-12) << kelvin[i] << " K";
    }
}

TEST(LightModels, RGBMixturesHitTheirChromaticity) {
    const std::vector<double> xy = {0.3127, 0.45, 0.25, 0.3290, 0.41, 0.30};
    SpectraRef lights =
        QZLLight_bandsForChromaticity(makeMatrix(2, 3, rgb), makeMatrix(2, 3, xy), 360, 830, 1);
    const auto measured = chromaticities(lights);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(measured[i].first, xy[i], 1e-12);
        EXPECT_NEAR(measured[i].second, xy[3 + i], 1e-12);
    }
}

TEST(LightModels, MixturesShareTheIlluminance) {
    SpectraRef incandescent = QZLLight_planckian(row({2700}), 360, 830, 1);
    SpectraRef led = QZLLight_bandsForCCTDuv(makeMatrix(2, 3, phosphorWhite),
                                             makeMatrix(2, 1, {5000, 0}), 360, 830, 1);
    const std::vector<double> shares = {0.0, 0.25, 1.0};
    SpectraRef mixed = QZLLight_mix(incandescent, led, row(shares));
    MatrixRef parts =
        QZLUtil_spectraToXYZ(observer(), QZLLight_mix(incandescent, incandescent, row({0.5})));
    MatrixRef ya = QZLUtil_spectraToXYZ(observer(), incandescent);
    MatrixRef yb = QZLUtil_spectraToXYZ(observer(), led);
    MatrixRef y = QZLUtil_spectraToXYZ(observer(), mixed);
    const double YA = ya->data()[1][0];
    const double YB = yb->data()[1][0];
    // A light mixed with itself is itself; the ends are the two lights.
    EXPECT_NEAR(parts->data()[1][0], YA, 1e-12 * YA);
    EXPECT_EQ(spectrum(mixed, 0), spectrum(incandescent, 0));
    for (size_t i = 0; i < shares.size(); ++i) {
        EXPECT_NEAR(y->data()[1][i], (1 - shares[i]) * YA + shares[i] * YB, 1e-12 * YA);
    }
    // The LED's part of the 25 % mixture carries a quarter of its Y.
    const std::vector<double> mix = spectrum(mixed, 1);
    const std::vector<double> a = spectrum(incandescent, 0);
    const double mean = 0.75 * YA + 0.25 * YB;
    std::vector<double> ledPart(mix.size());
    for (size_t k = 0; k < mix.size(); ++k) {
        ledPart[k] = mix[k] - 0.75 * mean / YA * a[k];
    }
    SpectraRef part = Spectra::initWithCapacity(1, 360, 830, 1);
    part->addSpectrumWithEqualSpacing(ledPart.data(), 360, 830, 1);
    EXPECT_NEAR(QZLUtil_spectraToXYZ(observer(), part)->data()[1][0], 0.25 * mean, 1e-9 * mean);
}

TEST(LightModels, RefuseWhatTheyCannotModel) {
    const MatrixRef shapes = makeMatrix(2, 3, phosphorWhite);
    SpectraRef a = QZLLight_planckian(row({3000}), 380, 780, 5);
    SpectraRef fine = QZLLight_planckian(row({3000}), 380, 780, 1);
    SpectraRef dark = Spectra::initWithCapacity(1, 380, 780, 5);
    dark->setNumPopulatedSpectra(1);
    EXPECT_QZL_THROW(QZLLight_planckian(row({3000}), 380, 370, 5), "WavelengthRangeException",
                     "Expect a wavelength grid of at least one wavelength above 0 nm; instead saw "
                     "380 to 370 in steps of 5.");
    EXPECT_QZL_THROW(QZLLight_planckian(row({3000}), 0, 10, 5), "WavelengthRangeException",
                     "Expect a wavelength grid of at least one wavelength above 0 nm; instead saw "
                     "0 to 10 in steps of 5.");
    EXPECT_QZL_THROW(QZLLight_planckian(nullptr, 380, 780, 5), "MatrixDimensionException",
                     "Expect temperatures as one row; instead saw 0 rows.");
    EXPECT_QZL_THROW(QZLLight_planckian(row({3000, -1}), 380, 780, 5), "ValueRangeException",
                     "Expect a temperature above 0 K; instead saw -1 in column 1.");
    EXPECT_QZL_THROW(QZLLight_planckian(row({NAN}), 380, 780, 5), "ValueRangeException",
                     "Expect a temperature above 0 K; instead saw nan in column 0.");
    EXPECT_QZL_THROW(QZLLight_daylight(row({6500}), 290, 780, 5), "WavelengthRangeException",
                     "Expect daylight wavelengths within 300 to 830 nm; instead saw 290 to 780.");
    EXPECT_QZL_THROW(QZLLight_daylight(row({3999}), 380, 780, 5), "ValueRangeException",
                     "Expect a daylight temperature from 4000 K to 25000 K; instead saw 3999 in "
                     "column 0.");
    EXPECT_QZL_THROW(QZLLight_bands(makeMatrix(2, 1, {450, 20}), 380, 780, 5),
                     "MatrixDimensionException",
                     "Expect bands as three rows (peak, width, power); instead saw 2 rows.");
    EXPECT_QZL_THROW(QZLLight_bands(makeMatrix(3, 1, {450, 0, 1}), 380, 780, 5),
                     "ValueRangeException",
                     "Expect a band's peak and width above 0 nm and its power 0 or more; "
                     "instead saw 450, 0 and 1 in column 0.");
    EXPECT_QZL_THROW(QZLLight_bands(makeMatrix(3, 1, {450, 20, 0}), 380, 780, 5),
                     "ValueRangeException", "Expect some band power above 0; instead all are 0.");
    EXPECT_QZL_THROW(
        QZLLight_bandsForChromaticity(makeMatrix(2, 2, {450, 550, 20, 20}), row({0.3}), 380, 780,
                                      5),
        "MatrixDimensionException",
        "Expect band shapes as a 2 × 3 matrix (peak, width per band); instead saw 2 × 2.");
    EXPECT_QZL_THROW(QZLLight_bandsForChromaticity(shapes, row({0.3}), 380, 780, 5),
                     "MatrixDimensionException",
                     "Expect chromaticities as two rows (x, y); instead saw 1 rows.");
    EXPECT_QZL_THROW(QZLLight_bandsForChromaticity(makeMatrix(2, 3, {500, 500, 500, 20, 20, 20}),
                                                   makeMatrix(2, 1, {0.3, 0.3}), 380, 780, 5),
                     "ValueRangeException",
                     "Expect bands of independent chromaticities; instead the three bands' XYZ "
                     "are singular.");
    EXPECT_QZL_THROW(
        QZLLight_bandsForChromaticity(shapes, makeMatrix(2, 1, {0.2, 0.7}), 380, 780, 5),
        "ValueRangeException",
        "Expect a chromaticity the three bands can mix; instead x = 0.2, y = 0.7 in "
        "column 0 needs band powers -0.184875, 2.34967 and -1.11778.");
    EXPECT_QZL_THROW(QZLLight_bandsForCCTDuv(shapes, makeMatrix(2, 1, {900, 0}), 380, 780, 5),
                     "ValueRangeException",
                     "Expect a CCT from 1000 K to 100000 K and |Duv| up to 0.05; instead saw "
                     "900 K and 0 in column 0.");
    EXPECT_QZL_THROW(QZLLight_mix(a, a, makeMatrix(2, 1, {0.5, 0.5})), "MatrixDimensionException",
                     "Expect shares as one row; instead saw 2 rows.");
    EXPECT_QZL_THROW(QZLLight_mix(a, nullptr, row({0.5})), "MatrixDimensionException",
                     "Expect 1 spectra or 1 in the second light; instead saw 0.");
    EXPECT_QZL_THROW(
        QZLLight_mix(QZLLight_planckian(row({3000, 4000}), 380, 780, 5), a, row({0.5, 0.5, 0.5})),
        "MatrixDimensionException", "Expect 3 spectra or 1 in the first light; instead saw 2.");
    EXPECT_QZL_THROW(QZLLight_mix(a, fine, row({0.5})), "WavelengthRangeException",
                     "Expect both lights on the same wavelength grid; instead saw 81 wavelengths "
                     "from 380 in steps of 5 and 401 wavelengths from 380 in steps of 1, "
                     "respectively.");
    EXPECT_QZL_THROW(QZLLight_mix(a, a, row({1.5})), "ValueRangeException",
                     "Expect a share from 0 to 1; instead saw 1.5 in column 0.");
    EXPECT_QZL_THROW(QZLLight_mix(a, dark, row({0.5})), "ValueRangeException",
                     "Expect the second light to have a positive luminous sum; instead spectrum "
                     "0 has 0.");
}

TEST(LightModels, AreDeterministicAndSplitFree) {
    // A light's spectrum depends on its own parameters alone.
    const std::vector<double> targets = {2700, 6500, 0.0, 0.01};
    SpectraRef both = QZLLight_bandsForCCTDuv(makeMatrix(2, 3, phosphorWhite),
                                              makeMatrix(2, 2, targets), 380, 780, 5);
    SpectraRef second = QZLLight_bandsForCCTDuv(makeMatrix(2, 3, phosphorWhite),
                                                makeMatrix(2, 1, {6500, 0.01}), 380, 780, 5);
    EXPECT_EQ(spectrum(both, 1), spectrum(second, 0));
    SpectraRef days = QZLLight_daylight(row({4000, 25000}), 380, 780, 5);
    EXPECT_EQ(spectrum(days, 1), spectrum(QZLLight_daylight(row({25000}), 380, 780, 5), 0));
}

} // namespace
