// calibrate: a unit's counts under a few known lights against the reference
// of the same lights, to the unit's calibration file (per-channel gains, or a
// counts-to-XYZ matrix) that estimate and evaluate apply.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "cli/io/Sha256.h"
#include "cli/jobs/CalibrationFile.h"
#include "cli/jobs/Jobs.h"
#include "cli/jobs/Reference.h"
#include "cli/options/Manual.h"
#include "cli/options/OptionValues.h"
#include "exampledata/BuiltinData.h"
#include "fileio/AtomicFile.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

namespace {

// The options as typed, in one static object, because the subcommand's callback reads them after
// addCalibrateJobs has returned. maxCondition stays text so that an empty string means the option
// was not given.
struct CalibrateOptions {
    CommonOptions common;
    std::string grid = kDefaultGridText;
    std::string counts;
    SensorFiles files;
    ReferenceOptions reference;
    std::string method = kGainsMethod;
    std::string unit;
    std::string maxCondition;
} calibrateOptions;

// Stored in the file as its weighting text; it computes nothing itself. As a worked residual, a
// measured count of 52 against gain x predicted of 50, under a light whose predicted counts total
// 200, gives (52 - 50) / 200 = 0.01.
constexpr char kGainsWeighting[] =
    "least squares of measured = gain x predicted counts, each light weighed by the inverse "
    "square of its total predicted count; residuals are (measured - gain x predicted) / the "
    "light's total predicted count";
constexpr char kMatrixWeighting[] =
    "least squares of XYZ = matrix x counts, each light weighed by the inverse square of its "
    "reference Y (lux); residuals are (matrix x counts - XYZ) / Y";

// The inputs a calibration was made from, with their hashes; the built-in
// tables are named as such.
std::vector<CalibrationInput> inputsOf(const CalibrateOptions& o) {
    std::vector<CalibrationInput> inputs = {inputRecord("--counts", o.counts)};
    for (const InputRecord& input : referenceInputs(o.reference)) {
        inputs.push_back(input);
    }
    inputs.push_back(inputRecord("--responsivity", o.files.responsivity, kBuiltinSensorName));
    // The colour-matching functions bear on the result only when a matrix is fitted to XYZ made
    // from spectra. The gains branch of runCalibrate fits on spectra and counts, so its file does
    // not list them although they are loaded there too.
    if (o.method == kMatrixMethod && o.reference.xyz.empty()) {
        inputs.push_back(inputRecord("--cmfs", o.files.cmfs, kBuiltinCMFName));
    }
    return inputs;
}

// Takes the first name that is not empty: the reference's, then the counts' label, then
// describe(j). Either list may be shorter than j, hence the bounds test before each lookup. With
// no reference names and labels {"a", ""}, light 0 is "a" and light 1 falls through to
// describe(1).
std::string lightName(const Reference& reference, const Samples& counts, uint64_t j) {
    if (j < reference.names.size() && !reference.names[j].empty()) {
        return reference.names[j];
    }
    if (j < counts.labels.size() && !counts.labels[j].empty()) {
        return counts.labels[j];
    }
    return counts.describe(j);
}

// Runs a fit; its exceptions name lights and channels from 0, in the
// counts' order, as the library counts them.
MatrixRef fit(const std::string& what, const Samples& counts, const SensorChannels& channels,
              const std::function<MatrixRef()>& call) {
    std::string names;
    for (size_t k = 0; k < channels.names.size(); ++k) {
        names += (k == 0 ? "" : ", ") + channels.names[k];
    }
    return callLibrary("cannot fit " + what +
                           " (lights and channels count from 0: light 0 is "
                           "the first sample of --counts " +
                           counts.source + ", channels 0 to " +
                           std::to_string(channels.names.size() - 1) + " are " + names + ")",
                       call);
}

// The XYZ of each light scaled to Y = its lux, so that a matrix gives XYZ
// with Y in lux as the estimate does.
MatrixRef xyzInLux(const Reference& reference) {
    // Works on a copy because scaling in place would write through the reference's own matrix,
    // despite the const.
    MatrixRef xyz = reference.xyz->copy();
    if (!xyz) {
        throw std::bad_alloc();
    }
    // XYZ made from spectra is left as it is; only XYZ given without spectra is scaled, by lux / Y
    // for each light. With lux 500 and XYZ (0.76, 0.8, 0.6) the factor is 500 / 0.8 = 625 and the
    // column becomes (475, 500, 375). The chromaticity is kept because all three rows take the
    // same factor.
    if (!reference.spectra) {
        const uint64_t m = xyz->numCols();
        for (uint64_t j = 0; j < m; ++j) {
            const double factor = reference.lux->data()[0][j] / reference.xyz->data()[1][j];
            for (uint64_t r = 0; r < 3; ++r) {
                xyz->data()[r][j] *= factor;
            }
        }
    }
    return xyz;
}

// The largest residual of `row` over the lights, in the summary's five
// decimals, with the light it belongs to unless it rounds to 0.
std::string largestResidual(const Calibration& c, size_t row) {
    // Below any absolute value, so the first light is taken even when its residual is 0. The
    // comparison is strict, so of two equal residuals the earlier light is named.
    double largest = -1.0;
    std::string where;
    for (const CalibrationLight& light : c.lights) {
        if (std::fabs(light.residuals[row]) > largest) {
            largest = std::fabs(light.residuals[row]);
            where = light.name;
        }
    }
    // Compares the rounded texts rather than the numbers: 0.000004 prints as 0.00000 and gets no
    // light, while 0.00213 prints with the light's name in brackets.
    const std::string shown = fixed(largest, 5);
    return shown == fixed(0.0, 5) ? shown : shown + " (" + where + ")";
}

// A residual row is a channel under gains and X, Y or Z under a matrix, which is why
// largestResidual gets k in one branch and r in the other.
std::string summaryOf(const Calibration& c, const Reference& reference) {
    std::string text = "quenzel: calibrate: unit " + c.unit + ", " + c.method + " from " +
                       std::to_string(c.lights.size()) + " lights of " + reference.option + " " +
                       reference.source + "\n";
    if (c.method == kGainsMethod) {
        text += "  channel   gain      largest residual\n";
        for (size_t k = 0; k < c.channels.size(); ++k) {
            char line[256];
            std::snprintf(line, sizeof line, "  %-9s %-9s %s\n", c.channels[k].c_str(),
                          fixed(c.gains[k], 5).c_str(), largestResidual(c, k).c_str());
            text += line;
        }
    } else {
        const char* rows[] = {"X", "Y", "Z"};
        for (size_t r = 0; r < 3; ++r) {
            text += std::string("  ") + rows[r] + " =";
            for (size_t k = 0; k < c.channels.size(); ++k) {
                // A negative coefficient reads "- 0.5 ch2", not "+ -0.5 ch2".
                const double m = c.matrix[r][k];
                // The first coefficient keeps its sign in the number; later ones move it into the
                // separator and print -m. signbit also catches -0.0, which m < 0 would miss.
                // Coefficients 0.2, -0.5 and 1 read "0.2 ch1 - 0.5 ch2 + 1 ch3".
                const bool minus = k > 0 && std::signbit(m);
                text += (k == 0  ? " "
                         : minus ? " - "
                                 : " + ") +
                        shortest(minus ? -m : m) + " " + c.channels[k];
            }
            text += "; largest residual " + largestResidual(c, r) + "\n";
        }
        text += "  condition number " + fixed(c.conditionNumber, 1) + "\n";
    }
    return text;
}

// Checks the options against each other, reads the counts, the reference and the channels, fits,
// then writes the file and last the summary. The option checks come ahead of the reading so that a
// contradictory command fails early, and an exception from the fit leaves before the output is
// written.
void runCalibrate(const CalibrateOptions& o) {
    requireOneReference(o.reference);
    const bool gains = o.method == kGainsMethod;
    if (gains && !o.reference.xyz.empty()) {
        throw CommandError(kBadInput,
                           "calibrate: --method gains predicts each light's counts from its "
                           "spectrum; give --reference-spectra or --reference-isd, or fit "
                           "--method matrix to --reference-xyz");
    }
    double maxCondition = QZL_CALIBRATION_MAX_CONDITION;
    if (!o.maxCondition.empty()) {
        if (gains) {
            throw CommandError(kBadInput, "calibrate: --max-condition is for --method matrix");
        }
        maxCondition = parseNumberOption("--max-condition", o.maxCondition);
        // Negated so that a NaN is refused too, since comparing it with >= gives false. A
        // condition number cannot be below 1, so a smaller limit could accept no set of lights;
        // exactly 1 is allowed.
        if (!(maxCondition >= 1.0)) {
            throw CommandError(kBadInput, "--max-condition: '" + o.maxCondition +
                                              "'; expected a number of at least 1");
        }
    }
    const Grid grid = parseGrid(o.grid);
    const Samples counts =
        readSamples(o.counts, kCounts, o.common.layout(), o.common.read("counts"));
    const uint64_t m = counts.matrix->numCols();
    SpectraRef cmfs;
    if (o.reference.xyz.empty()) {
        cmfs = colourMatchingFunctions(o.files, o.common, grid);
    }
    const Reference reference = readReference(o.reference, o.common, grid, cmfs);
    // The counts and the reference are paired by position from here on: column j of each is light
    // j. Their numbers of lights must therefore agree before a fit.
    requireSameLights(reference, o.reference, m);
    const SensorChannels channels = sensorChannels(counts, grid, o.files, o.common);
    runningJob().size =
        std::to_string(m) + " lights, " + std::to_string(channels.counts->numRows()) + " channels";

    Calibration c;
    c.method = o.method;
    c.unit = o.unit;
    c.channels = channels.names;
    // Filled by the fit through its pointer, with a row per channel for gains or per X, Y, Z for a
    // matrix, and a column per light.
    MatrixRef residuals;
    if (gains) {
        c.weighting = kGainsWeighting;
        // On the scale of measured counts: integrals, sum R*E*step.
        MatrixRef predicted = simulatedCounts(channels.sensor, reference.spectra);
        MatrixRef fitted = fit("gains", counts, channels, [&] {
            return QZL_calibrateGains(channels.counts, predicted, &residuals);
        });
        c.gains.assign(fitted->dataBuffer(), fitted->dataBuffer() + fitted->numRows());
    } else {
        c.weighting = kMatrixWeighting;
        const MatrixRef xyz = xyzInLux(reference);
        QZLError error;
        MatrixRef fitted = fit("a matrix", counts, channels, [&]() -> MatrixRef {
            MatrixRef matrix = QZL_calibrateMatrix(channels.counts, xyz, maxCondition, &residuals,
                                                   &c.conditionNumber, &error);
            // Only the ill-conditioned case gets its message here, as it is the one that
            // --max-condition can change. Any other failure hands the null matrix back to the
            // caller of this lambda.
            if (!matrix && error.code == QZLErrorIllConditioned) {
                throw CommandError(kBadInput, "calibrate: " + error.description +
                                                  " (--max-condition N accepts up to N)");
            }
            return matrix;
        });
        for (uint64_t r = 0; r < 3; ++r) {
            c.matrix.emplace_back(fitted->data()[r], fitted->data()[r] + fitted->numCols());
        }
    }
    // Turns the residuals round: the fit has lights in columns, the file lists them light by
    // light. A gains fit of 3 channels under 5 lights is a 3 x 5 matrix here and becomes 5 entries
    // of 3 values, the length readCalibration later demands.
    for (uint64_t j = 0; j < m; ++j) {
        CalibrationLight light{lightName(reference, counts, j), {}};
        for (uint64_t r = 0; r < residuals->numRows(); ++r) {
            light.residuals.push_back(residuals->data()[r][j]);
        }
        c.lights.push_back(std::move(light));
    }
    c.inputs = inputsOf(o);
    c.created = utcNow();
    c.quenzelVersion = QZL_getVersionInfo();
    // An empty --output becomes "-", for standard output. The summary goes to standard error, so
    // the JSON can be piped on without it.
    writeFileAtomically(o.common.output.empty() ? "-" : o.common.output, calibrationJSON(c));
    if (!o.common.quiet) {
        std::fputs(summaryOf(c, reference).c_str(), stderr);
    }
}

} // namespace

void addCalibrateJobs(CLI::App& app) {
    CalibrateOptions& o = calibrateOptions;
    CLI::App* calibrate = app.add_subcommand(
        "calibrate", "a unit's calibration (per-channel gains or a counts-to-XYZ matrix) from its "
                     "counts under known lights");
    inputFile(calibrate->add_option(
                  "--counts", o.counts,
                  "the unit's raw counts, one sample per light (a header names the channels as "
                  "for quenzel estimate)"))
        ->required();
    addReferenceOptions(*calibrate, o.reference);
    keywordValue(calibrate->add_option(
                     "--method", o.method,
                     "gains (default: one gain per channel, from the lights' spectra) or matrix "
                     "(3 x K from counts to XYZ, the classical baseline)"),
                 {kGainsMethod, kMatrixMethod}, "a calibration method");
    textValue(calibrate->add_option("--unit", o.unit,
                                    "the unit's identifier (a serial number), stored in the file "
                                    "and checked by estimate and evaluate --unit"),
              "ID")
        ->required();
    // The help names 1e4, while runCalibrate takes the limit from QZL_CALIBRATION_MAX_CONDITION
    // when the text is empty, so a change of that constant needs this text and the manual below
    // changed as well.
    numberValue(calibrate->add_option(
                    "--max-condition", o.maxCondition,
                    "matrix: the largest condition number of the lights accepted (default 1e4)"),
                "N");
    inputFile(calibrate->add_option(
        "--cmfs", o.files.cmfs,
        "colour-matching functions for the reference spectra's XYZ (default CIE 1931 2 deg)"));
    addSensorFileOptions(*calibrate, o.files, false);
    addGridOption(*calibrate, o.grid);
    addCommonOptions(
        *calibrate, o.common,
        {"counts", "reference-xyz", "lux", "reference-spectra", "cmfs", "responsivity"});
    // The result is always one JSON document, made on one thread.
    for (const char* name : {"--header", "--format", "--threads"}) {
        // get_option throws for a name that is not there, so the loop has to come after the calls
        // that add the options.
        calibrate->remove_option(calibrate->get_option(name));
    }
    setManual(
        *calibrate,
        {{"--counts FILE --reference-spectra FILE --unit ID -o unit.json [OPTIONS]",
          "--counts FILE --reference-isd FILE... --unit ID -o unit.json [OPTIONS]",
          "--method matrix --counts FILE --reference-xyz FILE --lux FILE|LUX --unit ID -o "
          "unit.json [OPTIONS]"},
         {"Calibrates one unit: its raw counts under a few known lights (--counts, one sample "
          "per light) against a reference instrument's measurement of the same lights, in the "
          "same order, as for quenzel evaluate. Writes the unit's calibration file (JSON; -o, "
          "else standard output), which quenzel estimate and quenzel evaluate apply with "
          "--calibration.",
          "--method gains (the default) fits one gain per channel: measured = gain x the counts "
          "the responsivity (--responsivity) predicts from each light's spectrum, by least "
          "squares with each light weighed by the inverse square of its total predicted count, "
          "so that a dim light counts as much as a bright one. It needs the lights' spectra "
          "(--reference-spectra or --reference-isd). Applied, the gains divide the unit's "
          "counts, which then estimate as the nominal sensor's.",
          "--method matrix fits the classical 3 x K matrix from counts to XYZ (Y in lux) by "
          "least squares over at least K lights, each weighed by the inverse square of its "
          "reference Y; lights too alike to tell the channels apart (condition number above "
          "--max-condition, default 1e4) are refused. Applied, the matrix replaces the "
          "estimate: the baseline that the per-sample estimation is measured against.",
          "The file holds its version, the method, the unit (--unit), the channel names, the "
          "gains or the matrix, the weighting, each light with its residuals, the inputs with "
          "their SHA-256 (as sha256sum prints it), the time it was made and the Quenzel "
          "version. A summary (the gains or the matrix, the largest residual) goes to standard "
          "error unless --quiet.",
          kSpectraFooter},
         {},
         {{"quenzel calibrate --counts unit42.csv --reference-spectra lights.csv --unit 42 -o "
           "unit42.json",
           "the gains of unit 42 from its counts under the lights of lights.csv"},
          {"quenzel evaluate --counts unit42-test.csv --reference-spectra test-lights.csv "
           "--calibration unit42.json --unit 42",
           "the verdict on the calibrated unit under other lights"},
          {"quenzel calibrate --method matrix --counts unit42.csv --reference-xyz ref.csv --lux "
           "lux.csv --unit 42 -o unit42-matrix.json",
           "a counts-to-XYZ matrix from XYZ measurements"}},
         {"quenzel-evaluate", "quenzel-estimate", "quenzel-simulate"}});
    // Sets the job's name before the work starts, since messages can take their prefix from
    // runningJob(). The lambda captures nothing and reads the static options, so it holds no
    // reference to this function's locals.
    calibrate->callback([] {
        runningJob().name = "calibrate";
        runCalibrate(calibrateOptions);
    });
}

} // namespace quenzel::cli
