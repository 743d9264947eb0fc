// estimate and simulate: the sensor's side, from spectra to counts and from
// counts back to XYZ.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/BuiltinData.h"
#include "cli/ColumnBlocks.h"
#include "cli/ISDFile.h"
#include "cli/Jobs.h"

namespace quenzel::cli {

namespace {

// Shared by both subcommands. Each registers just the options it needs, and the remaining fields
// keep their defaults.
struct SensorOptions {
    CommonOptions common;
    std::string grid = kDefaultGridText;
    std::string counts;
    SensorFiles files;
    std::string illuminant, spectrum;
    bool list = false;
};

// These live at namespace scope because the parser stores references to their fields and the
// callbacks run after addSensorJobs has returned.
SensorOptions estimateOptions;
SensorOptions simulateOptions;

const std::vector<std::string> kXYZNames = {"X", "Y", "Z"};

} // namespace

const char* kSpectraFooter =
    "Spectra files with a header naming a wavelength column (wavelength..., nm, ..._nm) hold one "
    "wavelength per line and a spectrum per other column; an empty field or nan there means the "
    "table has no value (data/*.csv work as they are). Without one, a spectrum holds one value "
    "per grid wavelength. Every spectrum (and ISD file) is integrated onto --grid at its own "
    "resolution: one finer than the grid is averaged over each grid interval with the triangular "
    "weights of linear interpolation, a coarser one interpolated, so sums over the grid are the "
    "spectra's integrals on any grid; a spectrum is 0 outside its table. The default grid, "
    "380-780 nm in 1 nm steps, is the CIE tables' own resolution. Wavelengths are in nm: a "
    "spectrum in micrometres or outside the grid is refused; a responsivity or CMF table "
    "covering less than the grid is warned about.";

namespace {

SpectraRef spectraOption(const CommonOptions& common, const std::string& input,
                         const std::string& path, const Grid& grid,
                         SpectraRef (*builtin)(const Grid&),
                         std::vector<SpectrumCoverage>* coverage = nullptr) {
    // With the built-in set `coverage` is left as it was, so a caller that passes an empty list
    // gets no coverage warnings for it.
    if (path.empty()) {
        return builtin(grid);
    }
    return readSpectraFile(path, grid, common.layout().forInput(input), common.read(), nullptr,
                           coverage);
}

// One warning per distinct range of the spectra that cover less than the
// grid: they are 0 there, which a responsivity or a CMF table rarely is.
void warnUncovered(const CommonOptions& common, const std::string& option,
                   const std::vector<SpectrumCoverage>& coverage, const Grid& grid) {
    // Ranges already reported, compared exactly. Five channels tabulated over the same range give
    // one warning, which names the first of them.
    std::vector<std::pair<double, double>> warned;
    for (const SpectrumCoverage& c : coverage) {
        // An empty text means that the spectrum leaves nothing of the grid uncovered.
        const std::string missing = uncoveredText(grid, c.first, c.last);
        if (missing.empty() || std::find(warned.begin(), warned.end(),
                                         std::make_pair(c.first, c.last)) != warned.end()) {
            continue;
        }
        warned.emplace_back(c.first, c.last);
        warn(common, option + " " + c.what + " covers " + shortest(c.first) + "-" +
                         shortest(c.last) + " nm of --grid " + gridRangeText(grid) + "; " +
                         missing + " are taken as 0");
    }
}

// The lambda must stay without captures, since spectraOption takes a plain function pointer; the
// grid reaches it as an argument.
SpectraRef sensorOption(const SensorFiles& files, const CommonOptions& common, const Grid& grid) {
    std::vector<SpectrumCoverage> coverage;
    SpectraRef sensor = spectraOption(
        common, "responsivity", files.responsivity, grid,
        [](const Grid& g) { return exampleSensor(g).spectra; }, &coverage);
    warnUncovered(common, "--responsivity", coverage, grid);
    return sensor;
}

// ISD spectra are added to the base set, whether that is the built-in one or the --training file;
// they do not replace it. No coverage is collected here, so a training spectrum shorter than the
// grid brings no warning from this function.
SpectraRef trainingOption(const SensorFiles& o, const CommonOptions& common, const Grid& grid) {
    SpectraRef base = spectraOption(common, "training", o.training, grid, [](const Grid& g) {
        return builtinTrainingDatabase(g).spectra;
    });
    if (o.isd.empty()) {
        return base;
    }
    // Checked before the base set is copied, so that a mistyped path fails early.
    for (const std::string& path : o.isd) {
        requireReadableFile(path);
    }
    // The base set, copied unchanged (same grid), with room for the ISD spectra.
    const uint64_t baseCount = base->numPopulatedSpectra();
    // One place per ISD file is enough, as addISDSpectra adds one spectrum for each path.
    SpectraRef training =
        Spectra::initWithCapacity(baseCount + o.isd.size(), grid.min, grid.max, grid.step);
    if (!training) {
        throw std::bad_alloc();
    }
    for (uint64_t s = 0; s < baseCount; ++s) {
        training->addSpectrumWithEqualSpacing(base->spectralData()->data()[s], grid.min, grid.max,
                                              grid.step);
    }
    addISDSpectra(*training, o.isd, grid);
    return training;
}

// Numbered from 1: a count of 5 gives ch1 to ch5.
std::vector<std::string> channelNames(uint64_t count) {
    std::vector<std::string> names;
    for (uint64_t k = 1; k <= count; ++k) {
        names.push_back("ch" + std::to_string(k));
    }
    return names;
}

// Asks the library for the number of wavelengths by making an empty set on the grid, so the text
// agrees with the sets the job really uses. It serves only as a description, so a failed
// allocation gives "0 wavelengths" and no error.
std::string gridSize(const Grid& grid) {
    SpectraRef probe = Spectra::initWithCapacity(1, grid.min, grid.max, grid.step);
    return std::to_string(probe ? probe->numWavelengths() : 0) + " wavelengths";
}

// The grid and output options are checked before any file is read, so a typing error there shows
// at once. The CMFs are loaded before the training set and the sensor, so a grid that misses the
// visible range is reported first.
void runEstimate(const SensorOptions& o) {
    const Grid grid = parseGrid(o.grid);
    const OutputOptions output = o.common.outputOptions();
    const Samples counts = readSamples(o.counts, kCounts, o.common.layout(), o.common.read());
    const SpectraRef cmfs = colourMatchingFunctions(o.files, o.common, grid);
    std::vector<uint64_t> singular;
    MatrixRef result = estimateFromCounts(counts, grid, cmfs, o.files, o.common, singular);
    // `singular` holds the indices of the samples whose columns are NaN, which the final message
    // is about.
    writeChecked({"estimate", result, kXYZNames, counts.layout, counts.hadHeader, true, {}}, output,
                 {counts.matrix}, counts, singular, "have no estimate (NaN)",
                 ": is the training set or the responsivity degenerate?");
}

void runSimulate(const SensorOptions& o) {
    // Listing needs no grid or light, so it comes before those checks and ignores the other
    // options.
    if (o.list) {
        for (const auto& [name, source] : builtinLightList()) {
            std::printf("%s\t%s\n", name.c_str(), source.c_str());
        }
        return;
    }
    // Only the case of neither is tested here, because the parser already refuses the two
    // together.
    if (o.illuminant.empty() && o.spectrum.empty()) {
        throw CommandError(kBadInput,
                           "simulate: give --illuminant NAME, --spectrum FILE or --list");
    }
    const Grid grid = parseGrid(o.grid);
    const OutputOptions output = o.common.outputOptions();
    std::vector<std::string> names;
    SpectraRef light;
    bool header = false;
    if (!o.spectrum.empty()) {
        light = readSpectraFile(o.spectrum, grid, o.common.layout().forInput("spectrum"),
                                o.common.read(), &names);
        // A first name starting with the nine characters "spectrum " is taken as a sign that the
        // file had no header: "spectrum 1" gives false, "D65" gives true. compare() copes with
        // names shorter than nine characters.
        header = !names.empty() && names.front().compare(0, 9, "spectrum ") != 0;
    } else {
        light = builtinLight(o.illuminant, grid).spectra;
    }
    runningJob().size =
        std::to_string(light->numPopulatedSpectra()) + " spectra, " + gridSize(grid);
    MatrixRef result;
    std::vector<std::string> columns;
    // Giving --cmfs switches the result from counts to XYZ, and the responsivity is then not read
    // at all.
    if (!o.files.cmfs.empty()) {
        SpectraRef cmfs = colourMatchingFunctions(o.files, o.common, grid);
        result = callLibrary("the spectra do not fit the CMFs",
                             [&] { return QZLUtil_spectraToXYZ(cmfs, light); });
        columns = kXYZNames;
    } else {
        SpectraRef sensor = sensorOption(o.files, o.common, grid);
        result = simulatedCounts(sensor, light);
        // Named after the result's rows, so a sensor file with any number of channels gets
        // matching column names.
        columns = channelNames(result->numRows());
    }
    // The result has one sample per light. Its layout follows the general flag alone; --rows and
    // --columns affect how inputs are read, not this, and rows are the default.
    const Layout layout =
        o.common.samplesAsColumns ? Layout::SamplesAsColumns : Layout::SamplesAsRows;
    writeResult({"simulate", result, columns, layout, header, false, {}}, output);
}

} // namespace

// All paths are checked before the first file is parsed, so a missing last file is found before
// `spectra` has changed. An error while parsing still leaves the spectra of the earlier files
// added.
void addISDSpectra(Spectra& spectra, const std::vector<std::string>& paths, const Grid& grid) {
    for (const std::string& path : paths) {
        requireReadableFile(path);
    }
    for (const std::string& path : paths) {
        const MeasuredSpectrum measured = readISDFile(path);
        addMeasuredSpectrum(spectra, measured.wavelengths, measured.values, grid, path);
    }
}

// Multiplies the library's sums by the wavelength step, which turns them into integrals that
// hardly depend on the grid. For a constant product of 2 over 380-780 nm, a 1 nm step gives 401 *
// 2 * 1 = 802 and a 2 nm step 201 * 2 * 2 = 804. Estimating puts its training set through this
// same function, which keeps it on the scale of the counts that simulate writes.
MatrixRef simulatedCounts(const SpectraRef& responsivity, const SpectraRef& lights) {
    MatrixRef counts = callLibrary("the spectra do not fit the responsivity",
                                   [&] { return generateTrainingCounts(responsivity, lights); });
    const double step = lights->wavelengthStep();
    // Rows are channels and columns are lights; the matrix just made is scaled in place.
    for (uint64_t k = 0; k < counts->numRows(); ++k) {
        double* row = counts->data()[k];
        for (uint64_t j = 0; j < counts->numCols(); ++j) {
            row[j] *= step;
        }
    }
    return counts;
}

// The built-in table is read with an unknown layout and default read options, so skips and layout
// flags meant for the user's files cannot disturb it.
SpectraRef colourMatchingFunctions(const SensorFiles& files, const CommonOptions& common,
                                   const Grid& grid) {
    std::vector<SpectrumCoverage> coverage;
    const std::string path = files.cmfs.empty() ? builtinCMFFile() : files.cmfs;
    SpectraRef cmfs = readSpectraFile(
        path, grid, files.cmfs.empty() ? Layout::Unknown : common.layout().forInput("cmfs"),
        files.cmfs.empty() ? ReadOptions{} : common.read(), nullptr, &coverage);
    // Has to come before coverage[1] below, which relies on y-bar being the second of three
    // spectra.
    if (cmfs->numPopulatedSpectra() != 3) {
        throw CommandError(kBadInput, path + ": " + std::to_string(cmfs->numPopulatedSpectra()) +
                                          " spectra; colour-matching functions are 3");
    }
    // A grid that holds little of y-bar gives no colorimetry: blamed on the
    // grid, before anything else is read onto it.
    const SpectrumCoverage& y = coverage[1];
    const std::string share = fixed(100 * y.heldShare, 1) + " %";
    const std::string data =
        " (" + y.what + ": " + shortest(y.first) + "-" + shortest(y.last) + " nm)";
    // Two limits apply to the share of y-bar on the grid: below the first the job stops, and
    // between the two it goes on with a warning. The refusal is tested first, so a hopeless grid
    // gives the error alone.
    if (y.heldShare < kLeastHeldLuminance) {
        throw CommandError(kBadInput, "--grid " + gridRangeText(grid) + " holds " + share +
                                          " of the colour-matching function y-bar" + data +
                                          "; give a grid over the visible range (default " +
                                          kDefaultGridText + ")");
    }
    if (y.heldShare < kWarnedHeldLuminance) {
        warn(common, "--grid " + gridRangeText(grid) + " holds " + share +
                         " of the colour-matching function y-bar" + data);
    }
    warnUncovered(common, "--cmfs", coverage, grid);
    return cmfs;
}

// Estimates XYZ for each column of `counts`. The caller must have set runningJob().name, which
// goes into the messages and the progress bar. `singular` is cleared and then filled with the
// indices of the samples that got NaN.
MatrixRef estimateFromCounts(const Samples& counts, const Grid& grid, const SpectraRef& cmfs,
                             const SensorFiles& files, const CommonOptions& common,
                             std::vector<uint64_t>& singular) {
    const std::string& job = runningJob().name;
    runningJob().size = std::to_string(counts.matrix->numCols()) + " samples, " + gridSize(grid);
    SpectraRef training = trainingOption(files, common, grid);
    SpectraRef sensor = sensorOption(files, common, grid);
    const std::string context =
        "--counts " + std::to_string(counts.matrix->numRows()) + " channels, --responsivity " +
        std::to_string(sensor->numPopulatedSpectra()) + " channels, --cmfs " +
        std::to_string(cmfs->numPopulatedSpectra()) + " spectra";
    // Rewrites a library exception as a CommandError that lists the sizes of all inputs, so the
    // user can see which one does not match. Other exceptions pass through unchanged.
    const auto fit = [&](const std::function<MatrixRef()>& call) -> MatrixRef {
        try {
            return call();
        } catch (const QZLException& e) {
            throw CommandError(kBadInput, job + ": the inputs do not fit (" + context +
                                              "): " + e.name() + ": " + e.reason());
        }
    };
    // The shapes are checked once on the whole set, by the library's entry
    // point, so a bad one is reported once and in its words.
    const uint64_t channels = sensor->numPopulatedSpectra();
    // Entered only when a size is off, for example counts of 4 channels with a sensor of 5. The
    // call is made for the exception it raises, and its result is dropped.
    if (counts.matrix->numRows() != channels || (channels != 4 && channels != 5) ||
        cmfs->numPopulatedSpectra() != 3) {
        fit([&] { return QZL_respToXYZ(cmfs, training, sensor, counts.matrix); });
    }
    // The training set on the scale of the counts and the reference: counts
    // are integrals (sum R*E*step), XYZ have Y in lux. The weights depend on
    // the counts' directions only and the fit is linear, so the estimate of
    // counts on that scale is XYZ with Y in lux.
    const MatrixRef trainingCounts = simulatedCounts(sensor, training);
    // Both training matrices are computed once here and then only read by the blocks, so the
    // threads can share them.
    const MatrixRef trainingXYZ = callLibrary("the training set does not fit the CMFs",
                                              [&] { return QZLUtil_spectraToXYZ(cmfs, training); });
    // in[0] is a block of the counts, the one matrix handed to computeInColumnBlocks. This can run
    // on several threads at once, so it must not change anything it captures.
    const auto estimate = [&](const std::vector<MatrixRef>& in) -> MatrixRef {
        return fit([&] { return estimateXYZFromResponses(in[0], trainingCounts, trainingXYZ); });
    };
    singular.clear();
    // Three rows for X, Y and Z. Passing `singular` makes a failed block run again sample by
    // sample, so one singular sample costs its own result and not that of its neighbours.
    MatrixRef result = computeInColumnBlocks(
        {counts.matrix}, 3, {job, common.threadCount(), common.quiet}, estimate, &singular);
    for (const uint64_t s : singular) {
        std::fprintf(stderr, "quenzel: %s: %s of %s: singular system, no estimate\n", job.c_str(),
                     counts.describe(s).c_str(), counts.source.c_str());
    }
    return result;
}

// simulate passes false because it registers its own --cmfs with another meaning, and the parser
// refuses a second option of the same name. Its training and ISD fields therefore stay empty.
void addSensorFileOptions(CLI::App& command, SensorFiles& files, bool estimating) {
    if (estimating) {
        command.add_option("--cmfs", files.cmfs,
                           "colour-matching functions: spectra file of 3 (default CIE 1931 2 deg)");
        command.add_option("--training", files.training,
                           "training spectra file (default: CIE illuminants and 2000-10000 K)");
        command.add_option("--isd", files.isd, "ISD spectrometer files added to the training set");
    }
    command.add_option("--responsivity", files.responsivity,
                       "sensor channels: spectra file (default: the built-in 5-channel sensor)");
}

void addSensorJobs(CLI::App& app) {
    CLI::App* estimate = app.add_subcommand(
        "estimate", "XYZ from sensor counts, Y in lux for counts per W/m^2/nm (as simulate gives "
                    "them: sum R*E*step)");
    SensorOptions& e = estimateOptions;
    estimate->add_option("--counts", e.counts, "raw sensor counts, 4 or 5 channels per sample")
        ->required();
    addSensorFileOptions(*estimate, e.files, true);
    addGridOption(*estimate, e.grid);
    // "counts" comes first because its samples are the result's, so a label column asked for must
    // exist there.
    addCommonOptions(*estimate, e.common, {"counts", "cmfs", "training", "responsivity"});
    estimate->footer(kSpectraFooter);
    // The name is set before the run because estimateFromCounts puts it into its errors.
    estimate->callback([] {
        runningJob().name = "estimate";
        runEstimate(estimateOptions);
    });

    CLI::App* simulate =
        app.add_subcommand("simulate", "raw counts the sensor reports for a light, sum R*E*step "
                                       "(the same on any grid), or its XYZ");
    SensorOptions& s = simulateOptions;
    CLI::Option* illuminant = simulate->add_option(
        "--illuminant", s.illuminant,
        "a built-in light, any letter case (D65, FL11, ...) or a temperature (3000K)");
    CLI::Option* spectrum =
        simulate->add_option("--spectrum", s.spectrum, "spectra file of the lights");
    CLI::Option* list = simulate->add_flag("--list", s.list, "print every built-in light");
    illuminant->excludes(spectrum);
    // --list stands apart from both ways of choosing a light; together with the line above, at
    // most one of the three can be given.
    list->excludes(illuminant)->excludes(spectrum);
    simulate->add_option("--cmfs", s.files.cmfs,
                         "give XYZ of the lights with these CMFs instead (Y in lux for W/m^2/nm: "
                         "683 x sum E*CMF*step)");
    addSensorFileOptions(*simulate, s.files, false);
    addGridOption(*simulate, s.grid);
    addCommonOptions(*simulate, s.common, {"spectrum", "cmfs", "responsivity"});
    simulate->footer(kSpectraFooter);
    simulate->callback([] {
        runningJob().name = "simulate";
        runSimulate(simulateOptions);
    });
}

} // namespace quenzel::cli
