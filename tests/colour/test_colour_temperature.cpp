// CCT and Duv, and XYZ with Y in lux from spectral irradiance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "quenzel/Quenzel.h"
#include "reference/OhnoCCT.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

const std::string cmfPath = std::string(QUENZEL_DATA_DIR) + "/cie1931_2deg_cmf.csv";

const quenzel::reference::OhnoCCT& oracle() {
    // A function-local static reads the observer file once per process, on the first call, and its
    // initialization is thread-safe. The second argument is c2 in m·K and has to agree with the
    // constant the library uses, or the CCTs of the two would differ by far more than the 1e-9
    // allowed below.
    static const quenzel::reference::OhnoCCT reference(cmfPath, 1.4388e-2);
    return reference;
}

// A 3 × N set from samples given as (X, Y, Z) triples.
MatrixRef xyzSet(const std::vector<std::vector<double>>& samples) {
    // The samples become columns, so sample i is read back at index i in each row of the result.
    // Each inner vector must hold at least three values.
    MatrixRef set = Matrix::initWithRows(3, samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        for (int r = 0; r < 3; ++r) {
            set->data()[r][i] = samples[i][r];
        }
    }
    return set;
}

// The columns of a data/ table (wavelength first) on 360–780 nm in 5 nm steps,
// where every illuminant has values.
struct Table {
    // Runs parallel to columns: names[c] is the heading of columns[c], and index 0 is the
    // wavelength.
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns; // per column, per wavelength
};

Table readTable(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    Table table;
    // The heading line alone fixes the number of columns. Later rows may be shorter but never add
    // a column.
    std::stringstream header(line);
    for (std::string name; std::getline(header, name, ',');) {
        table.names.push_back(name);
        table.columns.emplace_back();
    }
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');) {
            fields.push_back(field);
        }
        const double nm = std::stod(fields[0]);
        // Keeps multiples of 5 nm only: 365 stays, while 363 leaves a remainder of 3 and is
        // dropped. A table with a line for each step yields 85 values per column, the number that
        // the grid 360, 780, 5 given to spectraOf stands for.
        if (nm < 360 || nm > 780 || std::fmod(nm, 5.0) != 0) {
            continue;
        }
        for (size_t c = 0; c < table.columns.size(); ++c) {
            // An empty field becomes NaN so that the later values keep their place on the
            // wavelength grid. The size check is needed as well because splitting with getline
            // yields no field after a trailing comma.
            table.columns[c].push_back(
                c < fields.size() && !fields[c].empty() ? std::stod(fields[c]) : nan);
        }
    }
    return table;
}

SpectraRef spectraOf(const std::vector<std::vector<double>>& rows, double min, double max,
                     double step) {
    SpectraRef spectra = Spectra::initWithCapacity(rows.size(), min, max, step);
    for (const std::vector<double>& row : rows) {
        // Only a pointer is passed, so the length of the row follows from the grid: 400 to 404 in
        // steps of 2 means three values, and a row must hold at least that many. EXPECT is used
        // because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(spectra->addSpectrumWithEqualSpacing(row.data(), min, max, step));
    }
    return spectra;
}

std::vector<double> columnOf(const Matrix& matrix, uint64_t c) {
    std::vector<double> column;
    for (uint64_t r = 0; r < matrix.numRows(); ++r) {
        column.push_back(matrix.data()[r][c]);
    }
    return column;
}

// A comparison by bits lets NaN match NaN, which is needed where the CCT of a sample beyond the
// Duv limit is compared between two calls.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Temperatures and distances spanning the range, with Duv either side of
// the triangular/parabolic switch at 0.002 and at the 0.05 limit.
const double sweepKelvins[] = {1000.5, 1500,  2000,  2856,  4000,  5003, 6504,
                               9000,   12000, 20000, 35000, 60000, 99000};
const double sweepDuvs[] = {-0.0499, -0.02, -0.0021, -0.0019, 0, 0.001, 0.0021, 0.01, 0.0499};

TEST(ColourTemperature, AgreesWithTheIndependentFormulation) {
    std::vector<std::vector<double>> samples;
    for (double kelvin : sweepKelvins) {
        for (double duv : sweepDuvs) {
            samples.push_back(oracle().offLocusXYZ(kelvin, duv));
        }
    }
    MatrixRef result = QZLUtil_XYZToCCTDuv(xyzSet(samples));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->numRows(), 2u);
    ASSERT_EQ(result->numCols(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        double cct, duv;
        // The expected values come from the reference's own solution for the sample, not from the
        // kelvin and duv it was built with. That takes the error of the method out of the
        // comparison and allows tight limits, about 5e-6 K at 5003 K.
        oracle().cctDuv(samples[i][0], samples[i][1], samples[i][2], cct, duv);
        EXPECT_TRUE(std::isfinite(cct)) << "sample " << i;
        EXPECT_NEAR(result->data()[0][i], cct, 1e-9 * cct) << "sample " << i;
        EXPECT_NEAR(result->data()[1][i], duv, 1e-12) << "sample " << i;
    }
}

TEST(ColourTemperature, RecoversTheExactLocus) {
    // The method's own error against points constructed from the exact
    // Planckian locus.
    for (double kelvin : sweepKelvins) {
        // Here the expected values are the construction parameters themselves, so the limits have
        // to cover the interpolation error of the method and are much wider than in the comparison
        // with the reference.
        for (double duv : sweepDuvs) {
            const std::vector<double> xyz = oracle().offLocusXYZ(kelvin, duv);
            MatrixRef result = QZLUtil_XYZToCCTDuv(xyzSet({xyz}));
            // The bounds the header states.
            const double kelvinTolerance = kelvin < 4000    ? 0.65
                                           : kelvin < 10000 ? 1.6
                                           : kelvin < 20000 ? 2.93
                                                            : 1.5e-4 * kelvin;
            // The bands are half-open: 2000 K already has the limit 3.8e-5 and 4000 K the limit
            // 5.4e-6. The temperature limit works the same way, so 20000 K is allowed 3 K and
            // 99000 K is allowed 14.85 K.
            const double duvTolerance = kelvin < 2000 ? 1.05e-4 : kelvin < 4000 ? 3.8e-5 : 5.4e-6;
            EXPECT_NEAR(result->data()[0][0], kelvin, kelvinTolerance)
                << kelvin << " K, Duv " << duv;
            EXPECT_NEAR(result->data()[1][0], duv, duvTolerance) << kelvin << " K, Duv " << duv;
        }
    }
}

TEST(ColourTemperature, PublishedValuesOfTheCIEIlluminants) {
    // The illuminants' relative spectra and the observer from data/, summed
    // on 360–780 nm in 5 nm steps. A is Planck's law at 2848 K with the old
    // c2 = 1.435e-2 m·K, that is 2855.5 K with CIE_C2, on the locus. The D
    // illuminants' listed CCTs are their nominal ones (5000 K … 7500 K ×
    // 1.4388/1.4380); their rounded tables summed at 5 nm land within 2 K
    // of them (D65 at 6503.6 K, D75 at 7505.8 K), about 0.003 above the
    // locus (D65 at Duv 0.0032, as published).
    struct Case {
        // Compared as text with the headings of the illuminant table, so it must be spelled
        // exactly as it is there.
        const char* name;
        double kelvin;
        double kelvinTolerance;
        double duv;
        double duvTolerance;
    };
    const Case cases[] = {
        {"A", 2856, 0.5, 0, 1e-5},      {"D50", 5003, 2, 0.0032, 3e-4},
        {"D55", 5503, 2, 0.0032, 3e-4}, {"D65", 6504, 1, 0.0032, 1e-4},
        {"D75", 7504, 2, 0.0032, 3e-4},
    };
    const Table cmf = readTable(cmfPath);
    const Table illuminants = readTable(std::string(QUENZEL_DATA_DIR) + "/cie_illuminants.csv");
    // Column 0 is the wavelength, so the three colour matching functions are columns 1 to 3. Both
    // tables pass through the same filter in readTable and therefore share the grid that
    // QZLUtil_spectraToXYZ insists on.
    SpectraRef cmfs = spectraOf({cmf.columns[1], cmf.columns[2], cmf.columns[3]}, 360, 780, 5);
    for (const Case& c : cases) {
        size_t column = 0;
        while (illuminants.names[column] != c.name) {
            ++column;
        }
        // The illuminant is relative, so this XYZ has an arbitrary level. It does not matter,
        // because CCT and Duv depend on chromaticity alone.
        MatrixRef xyz =
            QZLUtil_spectraToXYZ(cmfs, spectraOf({illuminants.columns[column]}, 360, 780, 5));
        MatrixRef result = QZLUtil_XYZToCCTDuv(xyz);
        EXPECT_NEAR(result->data()[0][0], c.kelvin, c.kelvinTolerance) << c.name;
        EXPECT_NEAR(result->data()[1][0], c.duv, c.duvTolerance) << c.name;
    }
}

TEST(ColourTemperature, PublishedChromaticity) {
    // (u, v) = (0.1978, 0.3122): 6507.434 K and Duv 0.0032237 in
    // colour-science's documentation of the same method, there with a
    // cascade of ever finer tables in place of one 1 % table (this one gives
    // 6507.35 K, 0.0032235).
    const double u = 0.1978, v = 0.3122;
    // Inverts u = 4x/(−2x + 12y + 3) and v = 6y/(−2x + 12y + 3). The common denominator is 1.898,
    // which gives x of about 0.3126 and y of about 0.3290. The sample is then built with Y = 1,
    // about (0.9504, 1, 1.0894).
    const double x = 3 * u / (2 * u - 8 * v + 4), y = 2 * v / (2 * u - 8 * v + 4);
    MatrixRef result = QZLUtil_XYZToCCTDuv(xyzSet({{x / y, 1, (1 - x - y) / y}}));
    // The limit leaves room for the 0.08 K between the published value and the one a single table
    // gives.
    EXPECT_NEAR(result->data()[0][0], 6507.434, 0.15);
    EXPECT_NEAR(result->data()[1][0], 0.0032237, 5e-7);
}

TEST(ColourTemperature, RangeAndInvalidInput) {
    struct Case {
        const char* what;
        std::vector<double> xyz;
        // The two flags differ where the distance is known but too large: the CCT is then withheld
        // while Duv is still reported, so that a caller can see how far off the sample lies.
        // Outside the temperature range and for invalid input both are withheld.
        bool cctGiven;
        bool duvGiven;
    };
    // The order matters, because the checks at the end pick the third and fourth entries by index.
    // In the entry with zero X + 15Y + 3Z, the terms −1 and 3 · (1/3) cancel although X and Z are
    // not zero, so u and v have no denominator.
    const std::vector<Case> cases = {
        {"below 1000 K", oracle().offLocusXYZ(950, 0), false, false},
        {"above 100000 K", oracle().offLocusXYZ(200000, 0), false, false},
        {"Duv 0.06", oracle().offLocusXYZ(5000, 0.06), false, true},
        {"Duv -0.08", oracle().offLocusXYZ(3000, -0.08), false, true},
        {"Duv 0.0499", oracle().offLocusXYZ(5000, 0.0499), true, true},
        {"zero", {0, 0, 0}, false, false},
        {"negative", {-1, -1, -1}, false, false},
        {"X + 15Y + 3Z = 0", {-1, 0, 1.0 / 3}, false, false},
        {"far from the locus", {0, 1, 0}, false, true},
        {"X NaN", {nan, 1, 1}, false, false},
        {"Y NaN", {1, nan, 1}, false, false},
        {"Z NaN", {1, 1, nan}, false, false},
        {"X inf", {inf, 1, 1}, false, false},
        {"Y -inf", {1, -inf, 1}, false, false},
        {"Z inf", {1, 1, inf}, false, false},
    };
    std::vector<std::vector<double>> samples;
    for (const Case& c : cases) {
        samples.push_back(c.xyz);
    }
    MatrixRef result = QZLUtil_XYZToCCTDuv(xyzSet(samples));
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(std::isfinite(result->data()[0][i]), cases[i].cctGiven) << cases[i].what;
        EXPECT_EQ(std::isfinite(result->data()[1][i]), cases[i].duvGiven) << cases[i].what;
    }
    // Beyond the limit Duv must still be a usable number with the right sign, not merely finite.
    // The tolerances are wider than inside the range.
    EXPECT_NEAR(result->data()[1][2], 0.06, 1e-4);
    EXPECT_NEAR(result->data()[1][3], -0.08, 1e-3);
}

TEST(ColourTemperature, ScaleFreeUpToTheTopOfTheRange) {
    // The equal-energy chromaticity at any level, 1e308 included, where
    // X + 15Y + 3Z alone would overflow.
    MatrixRef result = QZLUtil_XYZToCCTDuv(xyzSet(
        {{1, 1, 1}, {1e-300, 1e-300, 1e-300}, {1e308, 1e308, 1e308}, {1.7e308, 1.7e308, 1.7e308}}));
    // The first sample is the yardstick for the other three, so the test stops here if it has no
    // CCT. No fixed temperature is expected, as only independence of the level is being tested.
    ASSERT_TRUE(std::isfinite(result->data()[0][0]));
    for (int i = 1; i < 4; ++i) {
        EXPECT_NEAR(result->data()[0][i], result->data()[0][0], 1e-9 * result->data()[0][0]) << i;
        EXPECT_NEAR(result->data()[1][i], result->data()[1][0], 1e-12) << i;
    }
}

TEST(ColourTemperature, SampleAloneDecidesItsResult) {
    // Beyond one block of samples, with a remainder.
    const uint64_t n = 700;
    const std::vector<double> one = oracle().offLocusXYZ(4321, 0.0123);
    // With identical samples everywhere, a difference can come only from the position, for example
    // from a remainder handled by other arithmetic than the full vectors.
    std::vector<std::vector<double>> tiled(n, one);
    MatrixRef tiledResult = QZLUtil_XYZToCCTDuv(xyzSet(tiled));
    MatrixRef single = QZLUtil_XYZToCCTDuv(xyzSet({one}));
    for (uint64_t i = 0; i < n; ++i) {
        EXPECT_TRUE(sameBits(tiledResult->data()[0][i], single->data()[0][0])) << i;
        EXPECT_TRUE(sameBits(tiledResult->data()[1][i], single->data()[1][0])) << i;
    }

    std::mt19937_64 random(16);
    // Duv reaches past the limit of 0.05 on both sides, so some samples have no CCT and their NaN
    // must be reproduced too.
    std::uniform_real_distribution<double> kelvin(1000, 30000), duv(-0.06, 0.06);
    std::vector<std::vector<double>> samples;
    for (uint64_t i = 0; i < n; ++i) {
        // C++ does not specify which of the two arguments draws from the generator first, so the
        // samples may vary between compilers. The test is unaffected, since the whole and the
        // parts are taken from the same vector.
        samples.push_back(oracle().offLocusXYZ(kelvin(random), duv(random)));
    }
    MatrixRef whole = QZLUtil_XYZToCCTDuv(xyzSet(samples));
    // The parts hold 1, 256, 43 and 400 samples. Each cut shifts the samples behind it: sample 257
    // stands first in its part but at index 257 in the whole, so it meets different neighbours and
    // a different place in its block.
    const size_t cuts[] = {0, 1, 257, 300, n};
    for (size_t p = 0; p + 1 < std::size(cuts); ++p) {
        const std::vector<std::vector<double>> part(samples.begin() + cuts[p],
                                                    samples.begin() + cuts[p + 1]);
        MatrixRef partResult = QZLUtil_XYZToCCTDuv(xyzSet(part));
        for (size_t i = 0; i < part.size(); ++i) {
            for (int r = 0; r < 2; ++r) {
                EXPECT_TRUE(sameBits(partResult->data()[r][i], whole->data()[r][cuts[p] + i]))
                    << "sample " << cuts[p] + i << " row " << r;
            }
        }
    }
}

TEST(ColourTemperature, FirstUseFromManyThreads) {
    // Each test runs in a process of its own, so these calls build the locus
    // table: all of them at once, and all must see it complete.
    std::vector<std::vector<double>> samples;
    for (double kelvin : sweepKelvins) {
        // The samples are made before any thread starts, so the reference is already built and the
        // threads compete only for the set-up inside the library.
        samples.push_back(oracle().offLocusXYZ(kelvin, 0.003));
    }
    MatrixRef set = xyzSet(samples);
    // Sized before the threads start, because each thread keeps a reference to its own element and
    // growing the vector would invalidate it. No two threads write to the same element, and the
    // input set is only read.
    std::vector<MatrixRef> results(8);
    std::vector<std::thread> threads;
    for (MatrixRef& result : results) {
        threads.emplace_back([&result, &set] { result = QZLUtil_XYZToCCTDuv(set); });
    }
    for (std::thread& thread : threads) {
        // Joining makes the results visible to this thread. They must not be read earlier.
        thread.join();
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        double cct, duv;
        oracle().cctDuv(samples[i][0], samples[i][1], samples[i][2], cct, duv);
        // Each thread's result is checked, not just one, since a thread that saw a half-built
        // table would spoil only its own.
        for (const MatrixRef& result : results) {
            EXPECT_NEAR(result->data()[0][i], cct, 1e-9 * cct) << "sample " << i;
            EXPECT_NEAR(result->data()[1][i], duv, 1e-12) << "sample " << i;
        }
    }
}

TEST(ColourTemperature, RefusesOtherShapes) {
    // A null matrix counts as having 0 dimensions. Exactly three rows are required, so a fourth
    // row is refused here, whereas XYZtoxyY accepts one and copies it.
    const char* name = "MatrixDimensionException";
    EXPECT_QZL_THROW(QZLUtil_XYZToCCTDuv(nullptr), name,
                     "Expect XYZ to be three-dimensional; instead saw 0 dimensions.");
    EXPECT_QZL_THROW(QZLUtil_XYZToCCTDuv(Matrix::initWithRows(2, 5)), name,
                     "Expect XYZ to be three-dimensional; instead saw 2 dimensions.");
    EXPECT_QZL_THROW(QZLUtil_XYZToCCTDuv(Matrix::initWithRows(4, 5)), name,
                     "Expect XYZ to be three-dimensional; instead saw 4 dimensions.");
}

TEST(SpectraToXYZ, RectangleSumTimesStepAndKm) {
    // By hand: 683 lm/W · 2 nm · (1·0.1 + 2·0.2 + 3·0.4) = 2322.2, and so on.
    SpectraRef cmfs = spectraOf({{1, 2, 3}, {0.5, 1, 0.25}, {0, 0, 1}}, 400, 404, 2);
    SpectraRef spectra = spectraOf({{0.1, 0.2, 0.4}, {0, 0, 0}, {1, nan, 1}}, 400, 404, 2);
    MatrixRef xyz = QZLUtil_spectraToXYZ(cmfs, spectra);
    ASSERT_TRUE(xyz);
    ASSERT_EQ(xyz->numRows(), 3u);
    ASSERT_EQ(xyz->numCols(), 3u);
    // The second row is 1366 · (0.05 + 0.2 + 0.1) = 478.1 and the third 1366 · 0.4 = 546.4. A
    // trapezoidal rule would halve the end terms and give 1434.3 instead of 2322.2 for X, so the
    // choice of rule is pinned down as well.
    const std::vector<double> expected[] = {{2322.2, 478.1, 546.4}, {0, 0, 0}};
    for (int s = 0; s < 2; ++s) {
        const std::vector<double> got = columnOf(*xyz, s);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(got[r], expected[s][r], 1e-12 * 2322.2) << s << ", " << r;
        }
    }
    // NaN reaches only the rows whose weight it meets, of its own spectrum.
    EXPECT_TRUE(std::isnan(xyz->data()[0][2]));
    EXPECT_TRUE(std::isnan(xyz->data()[1][2]));
    // This function is 0 at 402 nm, where the spectrum is NaN, and 0 · NaN is still NaN. Skipping
    // zero weights as an optimization would make Z finite and fail here.
    EXPECT_TRUE(std::isnan(xyz->data()[2][2]));
}

TEST(SpectraToXYZ, OneWattPerSquareMetreAt555nmIs683Lux) {
    const Table cmf = [] {
        // The 1 nm observer: every line of the file.
        Table table;
        // readTable is not used because it keeps only 5 nm steps and stops at 780 nm, while this
        // test needs 360 to 830 nm in 1 nm steps.
        std::ifstream file(cmfPath);
        std::string line;
        std::getline(file, line);
        table.columns.resize(4);
        while (std::getline(file, line)) {
            double v[4];
            std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]);
            for (int c = 0; c < 4; ++c) {
                table.columns[c].push_back(v[c]);
            }
        }
        return table;
    }();
    SpectraRef cmfs = spectraOf({cmf.columns[1], cmf.columns[2], cmf.columns[3]}, 360, 830, 1);
    std::vector<double> line(cmf.columns[0].size(), 0.0);
    // With a grid that starts at 360 nm in 1 nm steps the index is the distance from 360, here
    // 195. All other bins are zero, so each result is a single product of 683, the step of 1 and
    // one table value.
    line[555 - 360] = 1.0; // 1 W·m⁻²·nm⁻¹ over a 1 nm bin
    MatrixRef xyz = QZLUtil_spectraToXYZ(cmfs, spectraOf({line}, 360, 830, 1));
    EXPECT_DOUBLE_EQ(xyz->data()[1][0], 683.0 * cmf.columns[2][555 - 360]);
    EXPECT_DOUBLE_EQ(xyz->data()[0][0], 683.0 * cmf.columns[1][555 - 360]);
}

TEST(SpectraToXYZ, RefusesMismatchedArguments) {
    SpectraRef cmfs = spectraOf({{1, 2, 3}, {1, 1, 1}, {0, 0, 1}}, 400, 404, 2);
    SpectraRef spectra = spectraOf({{1, 1, 1}}, 400, 404, 2);
    EXPECT_QZL_THROW(QZLUtil_spectraToXYZ(nullptr, spectra), "MatrixDimensionException",
                     "Expect CMFs to be three-dimensional; instead saw 0 dimensions.");
    // A set with one spectrum is passed as the colour matching functions, so the number of
    // populated spectra is reported as the dimension.
    EXPECT_QZL_THROW(QZLUtil_spectraToXYZ(spectra, spectra), "MatrixDimensionException",
                     "Expect CMFs to be three-dimensional; instead saw 1 dimensions.");
    // Number and step agree and only the start differs. The next case has the same start and end
    // but a step of 1, so comparing the ranges alone would not be enough.
    EXPECT_QZL_THROW(QZLUtil_spectraToXYZ(cmfs, spectraOf({{1, 1, 1}}, 401, 405, 2)),
                     "WavelengthRangeException",
                     "Expect CMFs and spectra on the same wavelength grid; instead saw 3 "
                     "wavelengths from 400 in steps of 2 and 3 wavelengths from 401 in steps of "
                     "2, respectively.");
    EXPECT_QZL_THROW(QZLUtil_spectraToXYZ(cmfs, spectraOf({{1, 1, 1, 1, 1}}, 400, 404, 1)),
                     "WavelengthRangeException",
                     "Expect CMFs and spectra on the same wavelength grid; instead saw 3 "
                     "wavelengths from 400 in steps of 2 and 5 wavelengths from 400 in steps of "
                     "1, respectively.");
    // A Spectra over a matrix narrower than its grid.
    SpectraRef narrow = Spectra::initWithMatrix(makeMatrix(1, 2, {1, 1}), 400, 404, 2);
    // The grid from 400 to 404 in steps of 2 asks for three columns and the matrix has two.
    // Building such a Spectra succeeds, so the integration has to check before it reads a third
    // value.
    EXPECT_QZL_THROW(QZLUtil_spectraToXYZ(cmfs, narrow), "ColBoundsException",
                     "Expect spectra to hold the grid's 3 wavelengths per spectrum; instead "
                     "their matrix has 2 columns.");
    SpectraRef overcounted = spectraOf({{1, 1, 1}}, 400, 404, 2);
    // Raises the count to 2 while the matrix keeps its single row. The count governs how many
    // spectra are integrated, so it is compared with the rows before use.
    overcounted->setNumPopulatedSpectra(2);
    EXPECT_QZL_THROW(QZLUtil_spectraToXYZ(cmfs, overcounted), "RowBoundsException",
                     "Expect spectra to hold their 2 populated spectra; instead their matrix "
                     "has 1 rows.");
    // Nothing to integrate: no result.
    EXPECT_FALSE(QZLUtil_spectraToXYZ(cmfs, nullptr));
    EXPECT_FALSE(QZLUtil_spectraToXYZ(cmfs, Spectra::initWithCapacity(2, 400, 404, 2)));
}

} // namespace
