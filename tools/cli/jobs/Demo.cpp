/*
 * Prints four sections computed from built-in data: delta E plus of shifted illuminants,
 * estimation of XYZ from simulated sensor counts, display whites at several adaptation strengths,
 * and a simulated unit evaluated before and after calibration. One grid, one set of colour
 * matching functions and one set of illuminants are made in runDemo and passed to the sections.
 * Within a section, light spectra become XYZ and sensor counts, the counts become estimates, and
 * the estimates are compared with the true XYZ. Output paths are settled before the first table,
 * and the adaptation and evaluation sections also write a plot and a report.
 */
#include "cli/jobs/Demo.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "cli/jobs/TrainingSet.h"
#include "cli/report/Evaluation.h"
#include "cli/report/EvaluationReport.h"
#include "exampledata/BuiltinData.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

namespace {

// A plain text table with right-aligned numeric columns.
class Table {
  public:
    // The header is kept as row 0, so rows_ is not empty and print can take the number of columns
    // from it.
    explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    // A row must not have more cells than the header, because print sizes its width list by the
    // header alone.
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    // Goes over the rows twice: first to find the widest cell of each column, then to write the
    // lines. Widths count bytes, so cells should be plain ASCII to line up.
    void print() const {
        std::vector<size_t> widths(rows_.front().size(), 0);
        for (const auto& row : rows_) {
            for (size_t c = 0; c < row.size(); ++c) {
                widths[c] = std::max(widths[c], row[c].size());
            }
        }
        for (size_t r = 0; r < rows_.size(); ++r) {
            std::string line;
            for (size_t c = 0; c < rows_[r].size(); ++c) {
                const std::string& cell = rows_[r][c];
                // Cannot wrap below zero, since the first pass made each width at least as large
                // as every cell in its column.
                const std::string pad(widths[c] - cell.size(), ' ');
                // The first column is padded on the right, the others on the left after a gap of
                // two spaces.
                line += c == 0 ? cell + pad : "  " + pad + cell;
            }
            std::puts(line.c_str());
            if (r == 0) {
                size_t total = 0;
                for (size_t w : widths) {
                    total += w + 2;
                }
                // Every column was counted with a gap of two, but the first has none. Widths 5, 3
                // and 8 add up to 22, and the line is 20 characters wide, as the header above it
                // is.
                std::puts(std::string(total - 2, '-').c_str());
            }
        }
    }

  private:
    std::vector<std::vector<std::string>> rows_;
};

// The XYZ of every populated spectrum, each scaled to Y = 100.
MatrixRef normalisedXYZ(const SpectraRef& cmfs, const SpectraRef& lights) {
    // The matrix is scaled in place, so the original scale is lost; estimationTable generates the
    // XYZ separately where it needs both.
    MatrixRef xyz = generateTrainingXYZs(cmfs, lights);
    for (uint64_t j = 0; j < xyz->numCols(); ++j) {
        // Row 1 is Y. The factor is taken before the loop because the loop overwrites that very
        // cell: a Y of 50 gives 2 for all three rows. Each light needs a Y above zero.
        const double scale = 100.0 / xyz->data()[1][j];
        for (int r = 0; r < 3; ++r) {
            xyz->data()[r][j] *= scale;
        }
    }
    return xyz;
}

// Copies one sample into a matrix of its own, so the estimation and adaptation calls can be made
// sample by sample and a failure stays with that sample.
MatrixRef column(const MatrixRef& m, uint64_t j) {
    MatrixRef c = Matrix::initWithRows(m->numRows(), 1);
    for (uint64_t r = 0; r < m->numRows(); ++r) {
        c->data()[r][0] = m->data()[r][j];
    }
    return c;
}

// Takes the values by copy because it sorts them. The list must not be empty. An even count
// averages the middle two: 1, 2, 4, 9 gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Compares ten chosen illuminants with artificially shifted copies of themselves and prints
// CIEDE2000, delta E plus and the ratio of the two.
void deltaETable(const SpectraRef& cmfs, const NamedSpectra& illuminants) {
    // Each name has to exist among the built-in illuminants: the position that std::find gives
    // below is used as a column index as it is.
    const std::vector<std::string> chosen = {"A",   "D50",  "D65",    "D75",    "FL2",
                                             "FL7", "FL11", "LED-B3", "LED-V1", "HP1"};
    // These lists are shorter than the list of lights and are used in turn. The eighth light,
    // LED-B3 at index 7, gets the shifts at index 2 (0.015 and 0.03) and the lux at index 1 (25).
    const double shiftX[] = {0.01, -0.02, 0.015, -0.01, 0.03};
    const double shiftZ[] = {-0.02, 0.01, 0.03, -0.015, -0.01};
    const double luxLevels[] = {20, 25, 30, 35, 40, 50};
    MatrixRef all = normalisedXYZ(cmfs, illuminants.spectra);
    const uint64_t n = chosen.size();
    MatrixRef reference = Matrix::initWithRows(3, n);
    MatrixRef test = Matrix::initWithRows(3, n);
    MatrixRef lux = Matrix::initWithRows(1, n);
    std::vector<std::string> names;
    for (uint64_t i = 0; i < n; ++i) {
        const auto found = std::find(illuminants.names.begin(), illuminants.names.end(), chosen[i]);
        const auto j = static_cast<uint64_t>(found - illuminants.names.begin());
        for (int r = 0; r < 3; ++r) {
            reference->data()[r][i] = all->data()[r][j];
        }
        // A measurement slightly off in chromaticity and at another level.
        test->data()[0][i] = reference->data()[0][i] * (1 + shiftX[i % 5]) * 0.9;
        // All three components carry the factor 0.9, which cancels out of x and y. Y falls from
        // 100 to 90, and only the extra factors on X and Z move the chromaticity.
        test->data()[1][i] = reference->data()[1][i] * 0.9;
        test->data()[2][i] = reference->data()[2][i] * (1 + shiftZ[i % 5]) * 0.9;
        lux->data()[0][i] = luxLevels[i % 6];
        names.push_back(chosen[i]);
    }
    MatrixRef referenceLab = QZLUtil_XYZToLab(reference);
    MatrixRef testLab = QZLUtil_XYZToLab(test);
    MatrixRef de2000 = computeDeltaE2000(referenceLab, testLab);
    MatrixRef dePlus = QZL_deltaEPlus(reference, test, lux);

    std::puts("Delta E plus: CIE illuminants as references, shifted measurements as tests");
    Table table({"light", "lux", "ref L*", "ref a*", "ref b*", "test L*", "test a*", "test b*",
                 "dE2000", "weight", "dE plus"});
    for (uint64_t i = 0; i < n; ++i) {
        const double d = de2000->data()[0][i];
        const double p = dePlus->data()[0][i];
        // The weight is recovered as delta E plus divided by CIEDE2000. It is undefined for a
        // difference of zero, so NaN is shown there instead of dividing.
        table.add({names[i], fixed(lux->data()[0][i], 0), fixed(referenceLab->data()[0][i], 2),
                   fixed(referenceLab->data()[1][i], 4), fixed(referenceLab->data()[2][i], 4),
                   fixed(testLab->data()[0][i], 2), fixed(testLab->data()[1][i], 4),
                   fixed(testLab->data()[2][i], 4), fixed(d, 4),
                   fixed(d > 0 ? p / d : std::numeric_limits<double>::quiet_NaN(), 4),
                   fixed(p, 4)});
    }
    table.print();
    std::puts("");
}

// Estimates each illuminant from its own simulated counts with a training set that lacks it;
// otherwise the estimate would be tested on a light it was trained with.
void estimationTable(const Grid& grid, const SpectraRef& cmfs, const NamedSpectra& illuminants) {
    const NamedSpectra sensor = exampleSensor(grid);
    const NamedSpectra builtin = builtinTrainingDatabase(grid);
    // Two versions of the true XYZ: the raw one shares its scale with the estimates and supplies
    // the conversion factor, the normalised one is what the table shows.
    MatrixRef rawTruth = generateTrainingXYZs(cmfs, illuminants.spectra);
    MatrixRef truth = normalisedXYZ(cmfs, illuminants.spectra);
    MatrixRef counts = generateTrainingCounts(sensor.spectra, illuminants.spectra);

    std::puts("Estimation: each CIE illuminant from its simulated counts, left out of the "
              "built-in training set");
    Table table(
        {"illuminant", "true X", "true Y", "true Z", "est. X", "est. Y", "est. Z", "dE2000"});
    std::vector<double> differences;
    for (uint64_t j = 0; j < counts->numCols(); ++j) {
        // The position in the training set tells combine which spectrum to leave out. A name that
        // is not found gives the list's size, which is the index of no spectrum.
        const auto own =
            std::find(builtin.names.begin(), builtin.names.end(), illuminants.names[j]);
        const NamedSpectra training =
            combine({&builtin}, grid, static_cast<size_t>(own - builtin.names.begin()));
        MatrixRef estimate =
            QZL_respToXYZ(cmfs, training.spectra, sensor.spectra, column(counts, j));
        // A null estimate still gets a row, marked "singular", but adds nothing to the median and
        // maximum, so the count printed below can be smaller than the number of rows.
        if (!estimate) {
            table.add({illuminants.names[j], "-", "-", "-", "-", "-", "-", "singular"});
            continue;
        }
        // On the scale of the truth, which is normalised to Y = 100.
        MatrixRef trueXYZ = column(truth, j);
        // The factor comes from the true Y, not from the estimate's own, so an error in luminance
        // stays visible. With a raw Y of 50 and an estimate of 49, the table shows 98 against 100.
        const double scale = 100.0 / rawTruth->data()[1][j];
        for (int r = 0; r < 3; ++r) {
            estimate->data()[r][0] *= scale;
        }
        const double d =
            computeDeltaE2000(QZLUtil_XYZToLab(trueXYZ), QZLUtil_XYZToLab(estimate))->data()[0][0];
        differences.push_back(d);
        table.add({illuminants.names[j], fixed(trueXYZ->data()[0][0], 3),
                   fixed(trueXYZ->data()[1][0], 3), fixed(trueXYZ->data()[2][0], 3),
                   fixed(estimate->data()[0][0], 3), fixed(estimate->data()[1][0], 3),
                   fixed(estimate->data()[2][0], 3), fixed(d, 4)});
    }
    table.print();
    // Both median and the dereferenced maximum need at least one value, and there is none if every
    // estimate failed.
    if (!differences.empty()) {
        std::printf("dE2000 over %zu illuminants: median %.4f, maximum %.4f\n\n",
                    differences.size(), median(differences),
                    *std::max_element(differences.begin(), differences.end()));
    }
}

// Chromaticity x, y of column j of an XYZ set.
std::pair<double, double> chromaticity(const MatrixRef& xyz, uint64_t j) {
    // For 95.05, 100, 108.9 the sum is 303.95, which gives x = 0.3127 and y = 0.3290. A NaN
    // component makes both results NaN, which is how a failed adaptation reaches the table.
    const double sum = xyz->data()[0][j] + xyz->data()[1][j] + xyz->data()[2][j];
    return {xyz->data()[0][j] / sum, xyz->data()[1][j] / sum};
}

// Computes the display white of each illuminant at four strengths, prints them side by side and
// plots one of them.
void adaptationTable(const SpectraRef& cmfs, const NamedSpectra& illuminants,
                     const std::string& plotPath) {
    const double strengths[] = {0.0, 0.35, 0.7, 0.85};
    // Compared with == below, which works because the same literal stands in strengths. A value
    // that is not in that list would leave plotted unset.
    const double plotStrength = 0.7;
    MatrixRef ambient = normalisedXYZ(cmfs, illuminants.spectra);
    const uint64_t n = ambient->numCols();
    std::vector<MatrixRef> whites;
    MatrixRef plotted;
    for (double s : strengths) {
        // The strength is a setting of the library and not an argument of
        // QZL_applyTandrilStrength, so it has to be set before the samples of each round.
        QZL_configureForTandrilStrength(s, false);
        // One sample at a time, so a sample that cannot be clipped shows as
        // such instead of emptying the whole table.
        MatrixRef white = Matrix::initWithRows(3, n);
        for (uint64_t j = 0; j < n; ++j) {
            MatrixRef adapted = QZL_applyTandrilStrength(column(ambient, j));
            for (int r = 0; r < 3; ++r) {
                // A failed sample fills its column with NaN. The matrix keeps one column per
                // illuminant, so indices still match the names.
                white->data()[r][j] =
                    adapted ? adapted->data()[r][0] : std::numeric_limits<double>::quiet_NaN();
            }
        }
        whites.push_back(white);
        if (s == plotStrength) {
            plotted = white;
        }
    }
    std::puts("Adaptation: display white (x, y) of the CIE illuminants by strength");
    // The headings spell out the strengths by hand and must follow the array: three leading
    // columns and two for each of four strengths make eleven.
    Table table({"illuminant", "ambient x", "ambient y", "s=0 x", "s=0 y", "s=0.35 x", "s=0.35 y",
                 "s=0.7 x", "s=0.7 y", "s=0.85 x", "s=0.85 y"});
    for (uint64_t j = 0; j < n; ++j) {
        const auto [ax, ay] = chromaticity(ambient, j);
        std::vector<std::string> row = {illuminants.names[j], fixed(ax, 4), fixed(ay, 4)};
        // The whites were stored in the order of strengths, which is also the order of the
        // headings.
        for (const MatrixRef& white : whites) {
            const auto [wx, wy] = chromaticity(white, j);
            row.push_back(fixed(wx, 4));
            row.push_back(fixed(wy, 4));
        }
        table.add(row);
    }
    table.print();
    writeAdaptationPlot(
        plotPath, AdaptationPlot{ambient, plotted, plotStrength, false, illuminants.names, true});
    std::printf("Adaptation plot at strength %.2f written to %s\n", plotStrength, plotPath.c_str());
}

// Fills a matrix row by row from a flat list. With two rows, 447, 548, 628, 21, 108, 86 becomes
// three columns, the first of them (447, 21). The length must be a multiple of rows, because every
// value is copied into a buffer sized by the quotient.
MatrixRef parameters(const std::vector<double>& values, uint64_t rows) {
    MatrixRef m = Matrix::initWithRows(rows, values.size() / rows);
    std::copy(values.begin(), values.end(), m->dataBuffer());
    return m;
}

// Lights that are not in the built-in training set, from the light models
// with other parameters than its own: Planckians and daylight at other
// temperatures, phosphor LEDs, RGB and RGBW of band shapes the set does not
// hold, and mixtures; on the models' grid.
NamedSpectra heldOutLights() {
    const double lo = kModelGrid.min, hi = kModelGrid.max, step = kModelGrid.step;
    std::vector<SpectraRef> parts;
    std::vector<std::string> names;
    // One row of temperatures, so each becomes a spectrum of its own. Throughout this function
    // names are added in the order of the spectra, since the two lists are matched by index alone.
    const std::vector<double> planckian = {1733, 2417, 3311, 4589, 6221, 11970};
    parts.push_back(QZLLight_planckian(parameters(planckian, 1), lo, hi, step));
    for (const double t : planckian) {
        names.push_back("Planckian " + fixed(t, 0) + " K");
    }
    const std::vector<double> daylight = {4321, 5555, 7123, 9876, 15432};
    parts.push_back(QZLLight_daylight(parameters(daylight, 1), lo, hi, step));
    for (const double t : daylight) {
        names.push_back("daylight " + fixed(t, 0) + " K");
    }
    // (peak, width) of a blue die and two phosphors, and of RGB primaries,
    // by rows: peaks, then widths.
    const MatrixRef phosphor = parameters({447, 548, 628, 21, 108, 86}, 2);
    const MatrixRef primaries = parameters({627, 526, 458, 17, 31, 22}, 2);
    // Seven colour temperatures, then their seven Duv offsets. As a matrix of two rows, 2700 K
    // goes with 0.002 and 3500 K with 0.004.
    const std::vector<double> led = {2700,  3000,   3500,  4000, 5000,   5700,  6500,
                                     0.002, -0.003, 0.004, 0.0,  -0.005, 0.003, 0.001};
    parts.push_back(QZLLight_bandsForCCTDuv(phosphor, parameters(led, 2), lo, hi, step));
    // Only the first half of the list holds temperatures, hence the halved bound; the second half
    // are the offsets.
    for (size_t i = 0; i < led.size() / 2; ++i) {
        names.push_back("LED " + fixed(led[i], 0) + " K");
    }
    const std::vector<double> rgb = {3000, 5000, 6500, 0.0, 0.003, -0.002};
    parts.push_back(QZLLight_bandsForCCTDuv(primaries, parameters(rgb, 2), lo, hi, step));
    for (size_t i = 0; i < rgb.size() / 2; ++i) {
        names.push_back("RGB " + fixed(rgb[i], 0) + " K");
    }
    // Made separately because it is one component of the RGBW mixture that follows.
    SpectraRef white4000 =
        QZLLight_bandsForCCTDuv(phosphor, parameters({4000, 0.0}, 2), lo, hi, step);
    parts.push_back(
        QZLLight_mix(QZLLight_bandsForCCTDuv(primaries, parameters({4000, 0.0}, 2), lo, hi, step),
                     white4000, parameters({0.5}, 1)));
    names.push_back("RGBW 4000 K");
    parts.push_back(
        QZLLight_mix(QZLLight_planckian(parameters({2800}, 1), lo, hi, step),
                     QZLLight_bandsForCCTDuv(phosphor, parameters({5000, 0.0}, 2), lo, hi, step),
                     parameters({0.4}, 1)));
    names.push_back("Planckian 2800 K + LED 5000 K");
    parts.push_back(
        QZLLight_mix(QZLLight_daylight(parameters({6000}, 1), lo, hi, step),
                     QZLLight_bandsForCCTDuv(phosphor, parameters({3000, 0.0}, 2), lo, hi, step),
                     parameters({0.3}, 1)));
    names.push_back("daylight 6000 K + LED 3000 K");
    // Counted first because the combined set is created with a fixed capacity. The parts hold 6,
    // 5, 7 and 3 lights and three single mixtures, 24 in all, one for each name.
    uint64_t total = 0;
    for (const SpectraRef& part : parts) {
        total += part->numPopulatedSpectra();
    }
    NamedSpectra lights{Spectra::initWithCapacity(total, lo, hi, step), names};
    for (const SpectraRef& part : parts) {
        // Appending part by part keeps the order in which the names were collected.
        for (uint64_t j = 0; j < part->numPopulatedSpectra(); ++j) {
            lights.spectra->addSpectrumWithEqualSpacing(part->spectralData()->data()[j], lo, hi,
                                                        step);
        }
    }
    return lights;
}

// Each light scaled to one of a station's illuminances, as a spectrometer
// would measure it in W/m^2/nm.
SpectraRef atStationLevels(const SpectraRef& cmfs, const SpectraRef& lights, const Grid& grid) {
    const uint64_t n = lights->numPopulatedSpectra();
    const double luxLevels[] = {50, 150, 400, 1000, 3000};
    // Y is proportional to the spectrum, so one factor per light brings it to the wanted
    // illuminance. This needs the Y of each unscaled light first.
    MatrixRef relative = QZLUtil_spectraToXYZ(cmfs, lights);
    // Works on a copy of the data, so the caller's lights keep their own scale.
    SpectraRef measured =
        Spectra::initWithMatrix(lights->spectralData()->copy(), grid.min, grid.max, grid.step);
    measured->setNumPopulatedSpectra(n);
    for (uint64_t j = 0; j < n; ++j) {
        // The five levels are used in turn: the light at index 7 gets 400 lux, and a relative Y of
        // 80 then gives a factor of 5. A light must have a Y above zero.
        const double scale = luxLevels[j % 5] / relative->data()[1][j];
        double* e = measured->spectralData()->data()[j];
        for (uint64_t k = 0; k < measured->numWavelengths(); ++k) {
            e[k] *= scale;
        }
    }
    return measured;
}

// The nominal example sensor's counts of spectral irradiances, calibrated
// so that an ideal device estimates Y in lux (the training XYZ carry
// 1366.004 where lux carry 683 lm/W times the grid step).
MatrixRef nominalCounts(const SpectraRef& sensor, const SpectraRef& measured, const Grid& grid) {
    MatrixRef counts = generateTrainingCounts(sensor, measured);
    // Proportional to the grid step: about 2.5 at 5 nm. It has to change with the grid, or the
    // estimates no longer come out in lux.
    const double calibration = CIE_KM * grid.step / 1366.004;
    // The factor is the same for every channel and light, so the buffer is walked as one flat run.
    for (uint64_t i = 0; i < counts->numRows() * counts->numCols(); ++i) {
        counts->dataBuffer()[i] *= calibration;
    }
    return counts;
}

// The simulated unit's channel gains: off by up to 4 %, as a unit from the
// line may be, so that what its calibration removes shows.
constexpr double kUnitGains[] = {1.04, 0.98, 1.00, 1.02, 0.97};

// The simulated unit: its channel gains (kUnitGains) and noise of ±0.5 %
// from `random` (a fixed seed, so every run prints the same).
MatrixRef unitCounts(const Matrix& nominal, std::mt19937& random) {
    // Works on a copy because the caller compares with the nominal counts later. The channel
    // number indexes kUnitGains, so the sensor may have at most five channels.
    MatrixRef counts = nominal.copy();
    for (uint64_t c = 0; c < counts->numRows(); ++c) {
        for (uint64_t j = 0; j < counts->numCols(); ++j) {
            // The engine's raw output, which the standard fixes, not a
            // distribution's, which it does not.
            const double u = (static_cast<double>(random()) + 0.5) / 4294967296.0;
            // With u between 0 and 1 the noise factor lies between 0.995 and 1.005. Each cell
            // draws its own number, channel by channel, so changing the loop order would change
            // the printed results.
            counts->data()[c][j] *= kUnitGains[c] * (1 + 0.01 * (u - 0.5));
        }
    }
    return counts;
}

// Estimates sample by sample. A failure becomes a column of NaN, and the columns stay in step with
// the lights' names and lux values.
MatrixRef estimateEach(const SpectraRef& cmfs, const NamedSpectra& training,
                       const NamedSpectra& sensor, const MatrixRef& counts) {
    const uint64_t n = counts->numCols();
    MatrixRef estimate = Matrix::initWithRows(3, n);
    for (uint64_t j = 0; j < n; ++j) {
        MatrixRef one = QZL_respToXYZ(cmfs, training.spectra, sensor.spectra, column(counts, j));
        for (int r = 0; r < 3; ++r) {
            estimate->data()[r][j] =
                one ? one->data()[r][0] : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return estimate;
}

// A simulated unit under test, calibrated as a station calibrates it: its
// gains fitted from its counts under six CIE lights, then evaluated before
// and after under lights that are neither calibration nor training lights
// (heldOutLights), each at an illuminance of a station's range, against the
// lights' true XYZ.
void evaluationSection(const Grid& grid, const SpectraRef& cmfs, const NamedSpectra& illuminants,
                       const std::string& reportPath) {
    const NamedSpectra sensor = exampleSensor(grid);
    const NamedSpectra models = heldOutLights();
    // Room for as many spectra as there are names. The loop below brings each one from the models'
    // grid to the grid of the demo, in the same order.
    NamedSpectra lights{
        Spectra::initWithCapacity(models.names.size(), grid.min, grid.max, grid.step),
        models.names};
    for (size_t j = 0; j < models.names.size(); ++j) {
        addModelSpectrum(*lights.spectra, models.spectra->spectralData()->data()[j], grid,
                         models.names[j]);
    }
    const uint64_t n = lights.spectra->numPopulatedSpectra();
    const SpectraRef measured = atStationLevels(cmfs, lights.spectra, grid);
    MatrixRef trueXYZ = QZLUtil_spectraToXYZ(cmfs, measured);
    MatrixRef lux = Matrix::initWithRows(1, n);
    // Row 1 of the true XYZ is Y, which atStationLevels has scaled to lux, so it serves as the
    // ambient illuminance of each sample.
    std::copy(trueXYZ->data()[1], trueXYZ->data()[1] + n, lux->data()[0]);
    // One generator serves both calls of unitCounts, first for the evaluation lights and then for
    // the calibration lights. Swapping those calls, or adding a draw between them, would change
    // the printed numbers.
    std::mt19937 random(20240611);
    // Kept apart from the unit's counts, because the last evaluation uses it as the unit without
    // any error.
    const MatrixRef nominal = nominalCounts(sensor.spectra, measured, grid);
    MatrixRef counts = unitCounts(*nominal, random);

    // The calibration: the unit under six CIE lights of different kinds,
    // none of which the evaluation uses.
    const std::vector<std::string> calibrationNames = {"A",    "D65",    "FL2",
                                                       "FL11", "LED-B3", "LED-RGB1"};
    NamedSpectra calibrationLights{
        Spectra::initWithCapacity(calibrationNames.size(), grid.min, grid.max, grid.step), {}};
    for (const std::string& name : calibrationNames) {
        // The names have to be among the built-in illuminants, as the position found is used
        // directly as a row index.
        const auto found = std::find(illuminants.names.begin(), illuminants.names.end(), name);
        calibrationLights.spectra->addSpectrumWithEqualSpacing(
            illuminants.spectra->spectralData()->data()[found - illuminants.names.begin()],
            grid.min, grid.max, grid.step);
        calibrationLights.names.push_back(name);
    }
    const SpectraRef calibrationMeasured = atStationLevels(cmfs, calibrationLights.spectra, grid);
    // What an ideal sensor would count under the calibration lights. Fitting the unit's own counts
    // against it separates the channel gains from the differences between the lights.
    MatrixRef predicted = nominalCounts(sensor.spectra, calibrationMeasured, grid);
    MatrixRef residuals;
    MatrixRef gains = QZL_calibrateGains(unitCounts(*predicted, random), predicted, &residuals);

    const NamedSpectra training = builtinTrainingDatabase(grid);
    // Before and after share the counts, the training set and the true values. Only the gains
    // differ, so any change in the result comes from the calibration.
    const Evaluation before =
        evaluateSamples(trueXYZ, lux, estimateEach(cmfs, training, sensor, counts),
                        kDefaultMaxDeltaEPlus, lights.names);
    const Evaluation after = evaluateSamples(
        trueXYZ, lux, estimateEach(cmfs, training, sensor, QZL_applyGains(counts, gains)),
        kDefaultMaxDeltaEPlus, lights.names);

    std::printf("\nCalibration: the example sensor with channel gains off by up to 4 %% and "
                "0.5 %% noise,\nunder %zu lights (",
                calibrationNames.size());
    for (size_t i = 0; i < calibrationNames.size(); ++i) {
        std::printf("%s%s", i ? ", " : "", calibrationNames[i].c_str());
    }
    std::puts(") at 50-3000 lux");
    Table gainTable({"channel", "true gain", "fitted gain"});
    for (uint64_t c = 0; c < gains->numRows(); ++c) {
        // Sets the fitted gain beside the one that unitCounts applied. Noise keeps the two from
        // agreeing exactly.
        gainTable.add(
            {"ch" + std::to_string(c + 1), fixed(kUnitGains[c], 4), fixed(gains->data()[c][0], 4)});
    }
    gainTable.print();
    std::printf("\nEvaluation: the unit under %zu other lights at 50-3000 lux, against their "
                "true XYZ,\nbefore and after its calibration. None of the lights is in the "
                "training set: Planckians\nand daylight at other temperatures, LEDs, RGB and "
                "mixtures of other band shapes. What\nfails after calibration is the "
                "estimate's own error on lights its training set covers\nless well (the "
                "sensor's channels; see docs/ACCURACY.md), which no calibration removes\n",
                static_cast<size_t>(n));
    // The calibrated result goes first and the uncalibrated one second, as the baseline.
    std::fputs(comparisonTable(after, before, "").c_str(), stdout);
    // The nominal sensor under the same lights: what a calibration can at
    // best bring the unit to.
    const Evaluation perfect =
        evaluateSamples(trueXYZ, lux, estimateEach(cmfs, training, sensor, nominal),
                        kDefaultMaxDeltaEPlus, lights.names);
    std::printf("Before:  %s\nAfter:   %s\nPerfect: %s (the nominal sensor: delta E plus mean "
                "%s, p95 %s)\n",
                verdictLine(before).c_str(), verdictLine(after).c_str(),
                verdictLine(perfect).c_str(), fixed(perfect.deltaEPlus.mean, 4).c_str(),
                fixed(perfect.deltaEPlus.p95, 4).c_str());
    // Builds a text such as "gains 1.0400, 0.9800": the first value follows a space, the later
    // ones a comma.
    std::string calibration = "gains";
    for (uint64_t c = 0; c < gains->numRows(); ++c) {
        calibration += (c ? ", " : " ") + fixed(gains->data()[c][0], 4);
    }
    // The baseline is handed over by pointer, so before has to stay alive until the report is
    // written.
    writeEvaluationReport(
        reportPath, after,
        {"simulated counts of the example sensor", "the true XYZ of lights not in the training set",
         calibration + " fitted under " + std::to_string(calibrationNames.size()) + " other lights",
         &before});
    std::printf("Evaluation report written to %s\n", reportPath.c_str());
}

} // namespace

// Chooses where the demo writes: the requested directory, else a demo folder in the build tree if
// the program runs from there, else a new temporary directory. It also creates the directory, so
// calling it has an effect on disk.
std::string demoDirectory(const std::string& requested) {
    namespace fs = std::filesystem;
    std::string directory = requested;
    if (directory.empty()) {
        const std::string buildTree = QUENZEL_BUILD_DIR;
        const std::string here = executableDirectory();
        // The slash is part of the comparison, so a build tree /work/build matches
        // /work/build/tools but not /work/build-old. The check for an empty path covers the case
        // where the program's location is not known.
        if (!here.empty() && here.compare(0, buildTree.size() + 1, buildTree + "/") == 0) {
            directory = buildTree + "/demo";
        } else {
            // An installed command has no folder of its own to write into.
            const char* tmp = std::getenv("TMPDIR");
            // An unset and an empty TMPDIR both fall back to /tmp. The six X at the end are
            // required by mkdtemp.
            std::string pattern =
                std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/quenzel-demo-XXXXXX";
            // mkdtemp creates the directory and writes the chosen name over the X characters,
            // which is why it needs the string's own buffer and why the pattern itself is
            // returned.
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw CommandError(kBadInput, "demo: cannot make a directory like \"" + pattern +
                                                  "\": " + std::strerror(errno));
            }
            return pattern;
        }
    }
    std::error_code error;
    // The error_code form does not throw, so a failure can be reported as a CommandError that
    // names the option. A directory that is already there is no error.
    fs::create_directories(directory, error);
    if (error) {
        throw CommandError(kBadInput, "--output-dir: \"" + directory + "\": " + error.message());
    }
    // Covers a path that exists but is something else, such as a regular file.
    if (!fs::is_directory(directory, error)) {
        throw CommandError(kBadInput, "--output-dir: \"" + directory + "\" is not a directory");
    }
    return directory;
}

// A bare name such as plot.svg goes into the demo directory. One with a slash, such as
// out/plot.svg, is used as given, and the directory is then neither looked up nor created here.
std::string demoPlotPath(const DemoOptions& options) {
    std::string path = options.plotPath.empty() ? "quenzel-demo-adaptation.svg" : options.plotPath;
    if (path.find('/') == std::string::npos) {
        path = demoDirectory(options.outputDir) + "/" + path;
    }
    // Checked once the path is final. In runDemo this comes before the first table is computed.
    checkPlotPath(path);
    return path;
}

void runDemo(const DemoOptions& options) {
    // The directory once: without one asked for, each call could make a new
    // one.
    const std::string directory = demoDirectory(options.outputDir);
    // Handing over the directory already chosen makes the inner demoDirectory call take it as
    // requested and merely confirm it, so plot and report end up side by side. The values are
    // given by position: directory first, then plot path.
    const std::string plotPath = demoPlotPath({directory, options.plotPath});
    const std::string reportPath = directory + "/quenzel-demo-evaluation.html";
    // The default grid is the one on which the observer, illuminants, sensor and training set are
    // all requested, so their spectra can be combined sample for sample.
    const Grid grid;
    SpectraRef cmfs = builtinCMFs(grid);
    const NamedSpectra illuminants = builtinIlluminants(grid);
    std::printf("Quenzel %s demo on built-in data (CIE 1931 2-degree observer, CIE illuminants, "
                "%g-%g nm in %g nm steps)\n\n",
                QZL_getVersionInfo().c_str(), grid.min, grid.max, grid.step);
    deltaETable(cmfs, illuminants);
    estimationTable(grid, cmfs, illuminants);
    adaptationTable(cmfs, illuminants, plotPath);
    evaluationSection(grid, cmfs, illuminants, reportPath);
}

} // namespace quenzel::cli
