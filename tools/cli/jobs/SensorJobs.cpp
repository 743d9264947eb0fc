// estimate and simulate: the sensor's side, from spectra to counts and from
// counts back to XYZ.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "cli/jobs/BlockProgress.h"
#include "cli/jobs/CalibrationFile.h"
#include "cli/jobs/Jobs.h"
#include "cli/jobs/SampleStream.h"
#include "cli/options/Manual.h"
#include "cli/options/OptionValues.h"
#include "exampledata/BuiltinData.h"
#include "fileio/AtomicFile.h"
#include "fileio/ISDFile.h"
#include "fileio/NumberText.h"
#include "fileio/UntrustedText.h"

namespace quenzel::cli {

namespace {

// Implements two subcommands: one turns lights into a sensor's raw counts or their XYZ, the other
// turns counts back into XYZ by regression on a training set. The two meet in simulatedCounts,
// which also gives the training set its counts, so both commands work on one scale. A run over a
// file first hands a StreamJob to runStreamed and, when that returns false, goes on to the
// whole-file path with the same computing helpers. The colour-matching functions are read before
// the other tables, so that an unsuitable grid is reported as such. The callbacks must set
// runningJob().name before anything else, since messages further down take it from there.
struct SensorOptions {
    CommonOptions common;
    std::string grid = kDefaultGridText;
    std::string counts;
    SensorFiles files;
    std::string illuminant, spectrum;
    bool list = false;
    CalibrationOptions calibration;
};

// Static storage is needed: the parser writes into these fields and the callbacks read them after
// addSensorJobs has returned. Each command has its own object, as both have options such as --grid
// and --responsivity that would otherwise share a value.
SensorOptions estimateOptions;
SensorOptions simulateOptions;

// The row order of every XYZ result here. Its three names have to agree with the three rows that
// estimateInStream and estimateFromCounts ask for.
const std::vector<std::string> kXYZNames = {"X", "Y", "Z"};

} // namespace

// Not in the unnamed namespace, so it has external linkage and can be declared elsewhere; in this
// file it closes the description of both manuals.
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

// Picks the built-in spectra when no path was given, else reads the file with the layout and
// reading options registered under `input`. On the built-in branch `names` and `coverage` stay as
// the caller passed them, here empty, which is why the built-in sensor counts as nameless and gets
// no coverage warning. `builtin` is a plain function pointer, so a lambda passed for it cannot
// capture.
SpectraRef spectraOption(const CommonOptions& common, const std::string& input,
                         const std::string& path, const Grid& grid,
                         SpectraRef (*builtin)(const Grid&),
                         std::vector<std::string>* names = nullptr,
                         std::vector<SpectrumCoverage>* coverage = nullptr) {
    if (path.empty()) {
        return builtin(grid);
    }
    return readSpectraFile(path, grid, common.layout().forInput(input), common.read(input), names,
                           coverage);
}

// One warning per distinct range of the spectra that cover less than the
// grid: they are 0 there, which a responsivity or a CMF table rarely is.
void warnUncovered(const CommonOptions& common, const std::string& option,
                   const std::vector<SpectrumCoverage>& coverage, const Grid& grid) {
    // Ranges already reported, compared exactly. Five channels that all run from 400 to 700 nm on
    // a wider grid give one warning, worded with the first one's `what`; a sixth from 400 to 690
    // nm would give a second.
    std::vector<std::pair<double, double>> warned;
    for (const SpectrumCoverage& c : coverage) {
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

// The responsivity, and in `names` its channels' names from its file's
// header; none for the built-in sensor or a file without names, whose
// channels are taken in order.
SpectraRef sensorOption(const SensorFiles& files, const CommonOptions& common, const Grid& grid,
                        std::vector<std::string>& names) {
    // Filled only when a file is read; for the built-in sensor it stays empty and warnUncovered
    // has nothing to loop over.
    std::vector<SpectrumCoverage> coverage;
    SpectraRef sensor = spectraOption(
        common, "responsivity", files.responsivity, grid,
        [](const Grid& g) { return exampleSensor(g).spectra; }, &names, &coverage);
    warnUncovered(common, "--responsivity", coverage, grid);
    // The names are dropped only when not one came from the file. A single real name keeps the
    // whole list, made-up ones included, so that its positions still line up with the sensor's
    // channels. An empty list passes the test too, and clearing it changes nothing.
    if (std::all_of(names.begin(), names.end(),
                    [](const std::string& name) { return isMadeUpSpectrumName(name); })) {
        names.clear();
    }
    return sensor;
}

// Only words the mismatch message of sensorChannels. An empty list becomes a phrase, so that the
// sentence still reads when one side has no names.
std::string nameList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "no channel names" : text;
}

// Without ISD files the base set is returned as it is. With them a new set is built, since the
// spectra are appended to it: the 720 built-in lights and two ISD files make a set with room for
// 722, the base spectra first and the measured ones after them in option order.
SpectraRef trainingOption(const SensorFiles& o, const CommonOptions& common, const Grid& grid) {
    SpectraRef base = spectraOption(common, "training", o.training, grid, [](const Grid& g) {
        return builtinTrainingDatabase(g).spectra;
    });
    if (o.isd.empty()) {
        return base;
    }
    // All paths are tested before the copy is allocated and filled, so a mistyped last path ends
    // the job early. addISDSpectra tests them again because it can also be called on its own.
    for (const std::string& path : o.isd) {
        requireReadableFile(path);
    }
    // The base set, copied unchanged (same grid), with room for the ISD spectra.
    const uint64_t baseCount = base->numPopulatedSpectra();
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

// Numbers from 1, so 5 gives ch1 to ch5 and 0 gives an empty list. Used where neither the
// responsivity nor the counts name the channels.
std::vector<std::string> channelNames(uint64_t count) {
    std::vector<std::string> names;
    for (uint64_t k = 1; k <= count; ++k) {
        names.push_back("ch" + std::to_string(k));
    }
    return names;
}

// Asks the library for the number of wavelengths through a set of one spectrum, so that the figure
// cannot differ from the library's own division of the grid. It serves only as the size text of
// the running job, so a failed allocation shows as 0 instead of ending the run.
std::string gridSize(const Grid& grid) {
    SpectraRef probe = Spectra::initWithCapacity(1, grid.min, grid.max, grid.step);
    return std::to_string(probe ? probe->numWavelengths() : 0) + " wavelengths";
}

// What the first sample without an estimate from numbers suggests: a
// sample of all-zero counts (a sensor in the dark) has no estimate of its
// own, the weights having no direction to go by; only otherwise are the
// tables suspect.
std::string estimateHint(const Matrix& counts, uint64_t sample) {
    // Rows are channels and columns are samples, so this walks one column. Counts 0, 0, 0, 0, 0
    // stay dark; 0, 0, 3, 0, 0 do not, and neither does a NaN, which never equals 0.
    bool dark = true;
    for (uint64_t k = 0; k < counts.numRows(); ++k) {
        dark = dark && counts.data()[k][sample] == 0.0;
    }
    return dark ? ": its counts are all 0 (a sensor in the dark?), which give no estimate"
                : ": is the training set or the responsivity degenerate?";
}

// Tries the stream first and falls back to reading the whole file. Both routes use the same
// failure text and estimateHint, so a sample without an estimate is explained in the same way on
// either.
void runEstimate(const SensorOptions& o) {
    const Grid grid = parseGrid(o.grid);
    const OutputOptions output = o.common.outputOptions();
    {
        // Scoped to this block, so the job and the tables its closures hold are released before
        // the whole-file path loads its own.
        StreamJob job;
        job.name = "estimate";
        job.inputs.emplace_back(o.counts, kCounts);
        job.names = kXYZNames;
        // Fills in the result size, the isolation, and the prepare, compute and report steps. The
        // job keeps references to `grid` and to parts of `o`, which both outlive it here. No
        // jsonMembers are set, so a JSON output goes to the whole-file path below.
        estimateInStream(job, grid, o.files, o.common, o.calibration);
        job.failure = "have no estimate (NaN)";
        job.hint = [](const Samples& counts, uint64_t sample) {
            return estimateHint(*counts.matrix, sample);
        };
        if (runStreamed(job, o.common, output)) {
            return;
        }
    }
    const Samples counts =
        readSamples(o.counts, kCounts, o.common.layout(), o.common.read("counts"));
    // Kept in a local for the rest of the function, because estimateFromCounts is handed a pointer
    // into it and the JSON member is made from it afterwards.
    const std::optional<Calibration> calibration = calibrationOf(o.calibration);
    const SpectraRef cmfs = colourMatchingFunctions(o.files, o.common, grid);
    // Filled by estimateFromCounts with the samples whose system was singular. writeChecked gets
    // it apart from the result, in which a NaN alone would not tell the cause.
    std::vector<uint64_t> singular;
    MatrixRef result = estimateFromCounts(counts, grid, cmfs, o.files, o.common, singular,
                                          calibration ? &*calibration : nullptr);
    std::vector<std::pair<std::string, std::string>> members;
    if (calibration) {
        members.emplace_back("calibration", calibrationMemberJSON(*calibration));
    }
    // The hint is worded for the first of these samples only: if that one has all-zero counts the
    // message speaks of darkness, even when a later sample failed for another reason.
    const std::vector<uint64_t> nonFinite = newNonFiniteSamples({counts.matrix}, *result);
    const std::string hint =
        nonFinite.empty() ? std::string() : estimateHint(*counts.matrix, nonFinite.front());
    writeChecked(
        withLabels({"estimate", result, kXYZNames, counts.layout, counts.hadHeader, true, members},
                   counts),
        output, {counts.matrix}, counts, singular, "have no estimate (NaN)", hint);
}

// A light whose sums overflow (values near 1e300) gets an infinite or NaN
// result: named as a failure, never written as a count.
const std::string kSimulationOverflow =
    std::string(": a sum over its wavelengths is ") + kBeyondDoubles;

// What simulate computes from the lights: XYZ under --cmfs when given, else
// the sensor's counts.
struct Simulation {
    // Set by runSimulate even when counts are wanted, because reading it checks the grid; `of`
    // uses it only when there is no sensor.
    SpectraRef cmfs;
    // Null selects XYZ. There is no separate mode flag, so it must stay unset when --cmfs is
    // given.
    SpectraRef sensor;
    // One name per result row: X, Y, Z or the sensor's channels. simulateStreamed takes the number
    // of result rows from its size, so it has to be complete before the job is built.
    std::vector<std::string> columns;

    // The one computation behind both the streamed blocks and the whole-file run. It is const and
    // changes no member, which matters because blocks are computed on several worker threads with
    // one shared Simulation.
    MatrixRef of(const SpectraRef& light) const {
        if (!sensor) {
            return callLibrary("the spectra do not fit the CMFs",
                               [&] { return QZLUtil_spectraToXYZ(cmfs, light); });
        }
        return simulatedCounts(sensor, light);
    }
};

// Lights one spectrum a line (no wavelength column), streamed: each block's
// spectra (wavelengths × samples as read) become a set on the grid, whose
// sums the library takes spectrum by spectrum in wavelength order, so that
// the bytes are the whole-file run's on any cut.
bool simulateStreamed(const SensorOptions& o, const Grid& grid, const Simulation& simulation,
                      const OutputOptions& output) {
    // Returns what runStreamed returns: true when the result is written, false when the caller has
    // to read the file whole. The lambda for `compute` refers to `grid` and `simulation` of the
    // caller, which is sound because the job does not outlive this call.
    StreamJob job;
    job.name = "simulate";
    job.inputs.emplace_back(o.spectrum, spectrumQuantity(grid));
    // The file's column, counted from 1, that holds a spectrum's first value, for use in messages.
    // With two columns skipped it is 3.
    const uint64_t firstColumn = o.common.read("spectrum").skipCols + 1;
    job.inputs.back().check = [firstColumn](const Samples& spectra) {
        requireFiniteSpectra(spectra, firstColumn);
    };
    job.names = simulation.columns;
    job.resultRows = simulation.columns.size();
    job.compute = [&](const std::vector<MatrixRef>& in) {
        const Matrix& values = *in[0];
        const uint64_t wavelengths = values.numRows();
        const uint64_t count = values.numCols();
        // The block arrives with a row per wavelength, while a set of spectra has a row per
        // spectrum, hence the swapped sizes.
        MatrixRef rows = Matrix::initWithRows(count, wavelengths);
        // The set is made before the values are in place; the loop below fills them through
        // `rows`. This order relies on the set referring to that matrix and not to a copy of it.
        SpectraRef light =
            rows ? Spectra::initWithMatrix(rows, grid.min, grid.max, grid.step) : nullptr;
        // Covers both allocations: when `rows` failed, `light` was never tried and is null as
        // well.
        if (!light) {
            throw std::bad_alloc();
        }
        // Transposes the block. For 2 wavelengths and 3 lights, the value at row 1, column 2 of
        // the input goes to row 2, column 1, that is to the second wavelength of the third light.
        for (uint64_t k = 0; k < wavelengths; ++k) {
            const double* from = values.data()[k];
            for (uint64_t i = 0; i < count; ++i) {
                rows->data()[i][k] = from[i];
            }
        }
        return simulation.of(light);
    };
    // Needs neither the sample nor its index: `check` has already refused spectra that are not
    // finite, so a result that is not finite can only come from the sums.
    job.hint = [](const Samples&, uint64_t) { return kSimulationOverflow; };
    return runStreamed(job, o.common, output);
}

// Loads the tables first and the lights last, because the result's columns have to be known before
// the stream can be set up. Only lights from a file are offered to the stream; a built-in light
// goes straight to the whole-set computation.
void runSimulate(const SensorOptions& o) {
    // Answered before the grid or any table is looked at, so the list prints even when those
    // options would be refused.
    if (o.list) {
        for (const auto& [name, source] : builtinLightList()) {
            std::printf("%s\t%s\n", name.c_str(), source.c_str());
        }
        return;
    }
    // The parser excludes giving both, so only the case of neither is left to check here.
    if (o.illuminant.empty() && o.spectrum.empty()) {
        throw CommandError(kBadInput,
                           "simulate: give --illuminant NAME, --spectrum FILE or --list");
    }
    const Grid grid = parseGrid(o.grid);
    const OutputOptions output = o.common.outputOptions();
    // The CMFs first, even for counts: a grid outside the visible range is
    // the grid's fault, not that of the first table read onto it.
    Simulation simulation;
    simulation.cmfs = colourMatchingFunctions(o.files, o.common, grid);
    // The presence of --cmfs alone decides between XYZ and counts. Leaving `sensor` null here is
    // what makes Simulation::of take the XYZ branch, and a --responsivity given as well is then
    // not read.
    if (!o.files.cmfs.empty()) {
        simulation.columns = kXYZNames;
    } else {
        std::vector<std::string> sensorNames;
        simulation.sensor = sensorOption(o.files, o.common, grid, sensorNames);
        // Named channels keep their names, so that estimate matches them.
        simulation.columns = sensorNames.empty()
                                 ? channelNames(simulation.sensor->numPopulatedSpectra())
                                 : sensorNames;
    }
    // A false from the stream means that the input is still there to be read, so the code below
    // can open it from the start.
    if (!o.spectrum.empty() && simulateStreamed(o, grid, simulation, output)) {
        return;
    }
    std::vector<std::string> names;
    SpectraRef light;
    bool header = false;
    // The lights as the check of the result names them.
    Samples lights;
    if (!o.spectrum.empty()) {
        light = readSpectraFile(o.spectrum, grid, o.common.layout().forInput("spectrum"),
                                o.common.read("spectrum"), &names, nullptr, &lights.lineOfSample);
        // True when the first name came from the file and was not made up by the reader. The
        // output then gets a header line, as the input had one.
        header = !names.empty() && !isMadeUpSpectrumName(names.front());
        lights.source = sourceName(o.spectrum);
    } else {
        light = builtinLight(o.illuminant, grid).spectra;
        lights.source = o.illuminant;
    }
    runningJob().size =
        std::to_string(light->numPopulatedSpectra()) + " spectra, " + gridSize(grid);
    const MatrixRef result = simulation.of(light);
    // Follows the option alone. A spectra file with one wavelength per line still gives one line
    // per light unless --samples-as-columns is set.
    const Layout layout =
        o.common.samplesAsColumns ? Layout::SamplesAsColumns : Layout::SamplesAsRows;
    // The lights were finite (the reader refuses others): any value that is
    // not is the sums'.
    writeChecked({"simulate", result, simulation.columns, layout, header, false, {}}, output, {},
                 lights, {}, {}, kSimulationOverflow);
}

} // namespace

// Checks every path before reading one, so that an unreadable file late in the list is refused
// while `spectra` is still unchanged. The spectra are then appended in the order of the paths,
// each brought onto `grid`.
void addISDSpectra(Spectra& spectra, const std::vector<std::string>& paths, const Grid& grid) {
    for (const std::string& path : paths) {
        requireReadableFile(path);
    }
    for (const std::string& path : paths) {
        noteInput(path);
        const MeasuredSpectrum measured = readISDFile(path);
        addMeasuredSpectrum(spectra, measured.wavelengths, measured.values, grid, path);
    }
}

// Turns the library's plain sums of R*E into integrals by multiplying with the wavelength step, in
// place. On a 5 nm grid there are about a fifth as many terms as on a 1 nm grid, and the factor 5
// makes up for it. countsEstimator needs the same factor on the training counts: without it they
// would be on another scale than the counts from simulate, and the estimated Y would no longer be
// in lux.
MatrixRef simulatedCounts(const SpectraRef& responsivity, const SpectraRef& lights) {
    MatrixRef counts = callLibrary("the spectra do not fit the responsivity",
                                   [&] { return generateTrainingCounts(responsivity, lights); });
    const double step = lights->wavelengthStep();
    for (uint64_t k = 0; k < counts->numRows(); ++k) {
        double* row = counts->data()[k];
        for (uint64_t j = 0; j < counts->numCols(); ++j) {
            row[j] *= step;
        }
    }
    return counts;
}

namespace {

// Colour-matching functions that are zero everywhere on the grid (or whose
// ȳ is, or that hold a value that is not finite) give every light the same
// XYZ: refused like a training set without counts.
void requireUsableCMFs(const Spectra& cmfs, const std::string& file) {
    // Indexed by row, in the order X, Y, Z that the library takes the functions in. The loop stops
    // at three, the length of this array.
    const char* names[] = {"x-bar", "y-bar", "z-bar"};
    const std::string source = file.empty() ? "--cmfs (built-in)" : file;
    for (uint64_t r = 0; r < 3 && r < cmfs.numPopulatedSpectra(); ++r) {
        const double* row = cmfs.spectralData()->data()[r];
        double sum = 0;
        bool nonZero = false;
        for (uint64_t k = 0; k < cmfs.numWavelengths(); ++k) {
            // Tested before the value is added, so the message can name the offending value and
            // `sum` is not spoilt by it.
            if (!std::isfinite(row[k])) {
                throw CommandError(kBadInput, source + ": colour-matching function " +
                                                  std::to_string(r + 1) + " (" + names[r] +
                                                  ") holds " + shortest(row[k]) +
                                                  " on the grid; it needs finite values");
            }
            sum += row[k];
            nonZero = nonZero || row[k] != 0;
        }
        // One value other than 0 is enough for x-bar and z-bar, while y-bar also needs a positive
        // sum, since it carries the luminance. A y-bar of -1, 0.5, 0 sums to -0.5 and is called
        // "not positive"; one of 0, 0, 0 is called "zero".
        if (!nonZero || (r == 1 && !(sum > 0))) {
            throw CommandError(kBadInput, source + ": colour-matching function " +
                                              std::to_string(r + 1) + " (" + names[r] + ") is " +
                                              (nonZero ? "not positive" : "zero") +
                                              " over the grid; every XYZ would be degenerate");
        }
    }
}

} // namespace

SpectraRef colourMatchingFunctions(const SensorFiles& files, const CommonOptions& common,
                                   const Grid& grid) {
    // Unlike in spectraOption, the built-in table is itself a file read by the same reader, so the
    // coverage is filled in both cases and the test of the grid below applies to the default
    // functions too.
    std::vector<SpectrumCoverage> coverage;
    const std::string path = files.cmfs.empty() ? builtinCMFFile() : files.cmfs;
    // The user's layout and reading options describe the user's file, so the built-in table is
    // read with neutral ones. Otherwise an option such as skipped columns would be applied to it
    // as well.
    SpectraRef cmfs = readSpectraFile(
        path, grid, files.cmfs.empty() ? Layout::Unknown : common.layout().forInput("cmfs"),
        files.cmfs.empty() ? ReadOptions{} : common.read("cmfs"), nullptr, &coverage);
    // Has to come before coverage[1] is used below, which relies on there being at least two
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
    // Two steps on the same share: below the first limit the job is refused, below the second it
    // goes on with a warning. heldShare is a fraction, so 0.237 is shown as 23.7 %.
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
    // Gets the option's value and not `path`, so that a fault in the default table is reported as
    // the built-in one and not by its file name.
    requireUsableCMFs(*cmfs, files.cmfs);
    return cmfs;
}

// Reads the responsivity and settles which row of the counts belongs to which sensor channel. The
// match is kept in `rowOf`, so the stream can decide it once on the first lines and apply it to
// each later block through inSensorOrder.
SensorChannels sensorChannels(const Samples& counts, const Grid& grid, const SensorFiles& files,
                              const CommonOptions& common) {
    const std::string& job = runningJob().name;
    SensorChannels result;
    std::vector<std::string> sensorNames;
    result.sensor = sensorOption(files, common, grid, sensorNames);
    const ChannelMatch match =
        matchChannels(counts.channelNames, counts.numberedChannels, sensorNames);
    // A mismatch by name is refused and not taken in file order, because counts paired with the
    // wrong responsivity would still give plausible numbers.
    if (match.mismatch) {
        throw CommandError(kBadInput, job + ": the channels do not match by name: --counts " +
                                          counts.source + " has " + nameList(counts.channelNames) +
                                          "; --responsivity " + files.responsivity + " has " +
                                          nameList(sensorNames));
    }
    // Must be set before the next line, which hands `result` to inSensorOrder to read it.
    result.rowOf = match.rowOf;
    result.counts = inSensorOrder(result, counts.matrix);
    // The responsivity's names come first, then those of the counts' header, then plain numbers.
    // Numbered channels in the counts do not qualify as names. The source is recorded beside them
    // so that a calibration that does not fit can be reported with where the names came from.
    if (!sensorNames.empty()) {
        result.names = sensorNames;
        result.namesSource = "named by --responsivity " + files.responsivity;
    } else if (!counts.channelNames.empty() && !counts.numberedChannels) {
        result.names = counts.channelNames;
        result.namesSource = "named by --counts " + counts.source;
    } else {
        result.names = channelNames(result.counts->numRows());
        result.namesSource = "numbered in the order of --counts " + counts.source;
    }
    return result;
}

// An empty `rowOf` means that the order already agrees, and the same matrix is returned without a
// copy. A caller must therefore not write into the result, as it may be the input itself.
MatrixRef inSensorOrder(const SensorChannels& channels, const MatrixRef& counts) {
    if (channels.rowOf.empty()) {
        return counts;
    }
    MatrixRef ordered = Matrix::initWithRows(counts->numRows(), counts->numCols());
    if (!ordered) {
        throw std::bad_alloc();
    }
    // Entry k says which input row feeds sensor channel k. With rowOf 2, 0, 1 the output rows are
    // input rows 2, 0 and 1.
    for (uint64_t k = 0; k < channels.rowOf.size(); ++k) {
        std::copy_n(counts->data()[channels.rowOf[k]], counts->numCols(), ordered->data()[k]);
    }
    return ordered;
}

// Does the work that is the same for all samples once, reading the training set and computing its
// counts and XYZ, and returns a function that estimates any block from them. `channels` must
// already be in sensor order and serves only the check of the shapes; the data to estimate are
// passed to the returned function.
ColumnBlockCompute countsEstimator(const SensorChannels& matched, const MatrixRef& channels,
                                   const Grid& grid, const SpectraRef& cmfs,
                                   const SensorFiles& files, const CommonOptions& common) {
    // A copy, not a reference, because the returned function carries it along and uses it after
    // this call has ended.
    const std::string job = runningJob().name;
    const SpectraRef& sensor = matched.sensor;
    SpectraRef training = trainingOption(files, common, grid);
    const std::string context =
        "--counts " + std::to_string(channels->numRows()) + " channels, --responsivity " +
        std::to_string(sensor->numPopulatedSpectra()) + " channels, --cmfs " +
        std::to_string(cmfs->numPopulatedSpectra()) + " spectra";
    // The shapes are checked by the library's entry point, in its words.
    const auto checkShapes = [&](const MatrixRef& in) {
        // Called only for the exception it may throw: the result and `error` are dropped.
        try {
            QZLError error;
            QZL_respToXYZ(cmfs, training, sensor, in, &error);
        } catch (const QZLException& e) {
            throw CommandError(kBadInput, job + ": the inputs do not fit (" + context +
                                              "): " + e.name() + ": " + e.reason());
        }
    };
    const uint64_t sensorChannels = sensor->numPopulatedSpectra();
    // The library's entry point runs a full estimate, so it is called only when the shapes look
    // wrong: channels that differ from the sensor's, a sensor without 4 or 5 channels, or
    // functions that are not three. Matching shapes skip it and save that work.
    if (channels->numRows() != sensorChannels || (sensorChannels != 4 && sensorChannels != 5) ||
        cmfs->numPopulatedSpectra() != 3) {
        checkShapes(channels);
    }
    // The training set on the scale of the counts and the reference: counts
    // are integrals (sum R*E*step), XYZ have Y in lux. The weights depend on
    // the counts' directions only and the fit is linear, so the estimate of
    // counts on that scale is XYZ with Y in lux.
    const MatrixRef trainingCounts = simulatedCounts(sensor, training);
    const MatrixRef trainingXYZ = callLibrary("the training set does not fit the CMFs",
                                              [&] { return QZLUtil_spectraToXYZ(cmfs, training); });
    // Captures by value, so the function keeps the training tables and the message texts alive for
    // as long as a job holds it, on whichever thread it runs.
    return [=](const std::vector<MatrixRef>& in) -> MatrixRef {
        QZLError error;
        MatrixRef xyz;
        try {
            xyz = estimateXYZFromResponses(in[0], trainingCounts, trainingXYZ, &error);
        } catch (const QZLException& e) {
            throw CommandError(kBadInput, job + ": the inputs do not fit (" + context +
                                              "): " + e.name() + ": " + e.reason());
        }
        // Only a singular system is the samples' own failure, isolated per
        // sample; storage that ran out ends the job.
        if (!xyz && error.code == QZLErrorLapackSize) {
            throw CommandError(kBadInput, job + ": " + error.description);
        }
        if (!xyz && error.code != QZLErrorSingularSystem) {
            throw std::bad_alloc();
        }
        // Null at this point means a singular system and nothing else. The caller reads it as the
        // signal to compute the block again sample by sample and give NaN to those that fail.
        return xyz;
    };
}

// The indices have to belong to `counts`: block indices go with the block's samples in the stream,
// indices of the whole set with all samples otherwise. An empty list gives an empty text.
std::string singularLines(const std::vector<uint64_t>& singular, const Samples& counts) {
    std::string text;
    for (const uint64_t s : singular) {
        text += "quenzel: " + runningJob().name + ": " + forTerminal(counts.describe(s)) + " of " +
                forTerminal(counts.source) + ": singular system, no estimate\n";
    }
    return text;
}

void estimateInStream(StreamJob& job, const Grid& grid, const SensorFiles& files,
                      const CommonOptions& common, const CalibrationOptions& calibrationOptions) {
    // A calibration applies to each sample on its own (gains divide its
    // counts, a matrix replaces its estimate), so it streams too.
    struct State {
        SensorChannels matched;
        std::optional<Calibration> calibration;
        // Stays empty when a calibration by matrix is used; `compute` returns before reaching it
        // in that case.
        ColumnBlockCompute estimate;
    };
    // Shared because the job's functions are copied about: `prepare` fills this one state and
    // `compute` reads it. That is sound across threads only because `prepare` runs once, before
    // any block, and nothing changes the state afterwards.
    const auto state = std::make_shared<State>();
    job.resultRows = 3;
    job.isolate = true;
    // The arguments captured by reference are the caller's own objects and must live until the job
    // has run. Only cheap set-up happens before this; the tables are read once the stream is known
    // to go ahead.
    job.prepare = [=, &grid, &files, &common, &calibrationOptions](const Samples& first) {
        state->calibration = calibrationOf(calibrationOptions);
        const SpectraRef cmfs = colourMatchingFunctions(files, common, grid);
        // Only the first lines are available yet, which is enough: their header names fix the
        // channel order, and their row count is what countsEstimator checks.
        state->matched = sensorChannels(first, grid, files, common);
        if (state->calibration) {
            requireCalibrationFits(*state->calibration, state->matched.names,
                                   state->matched.namesSource);
        }
        // A matrix replaces the regression altogether, so the training set is neither read nor
        // computed for it.
        if (!state->calibration || state->calibration->method != kMatrixMethod) {
            state->estimate =
                countsEstimator(state->matched, state->matched.counts, grid, cmfs, files, common);
        }
    };
    job.compute = [=](const std::vector<MatrixRef>& in) {
        // Comes before the calibration, whose gains and matrix are checked against the channel
        // names in sensor order.
        MatrixRef channels = inSensorOrder(state->matched, in[0]);
        if (state->calibration && state->calibration->method == kMatrixMethod) {
            return applyCalibrationMatrix(*state->calibration, channels);
        }
        if (state->calibration) {
            channels = applyCalibrationGains(*state->calibration, channels);
        }
        return state->estimate({channels});
    };
    // Keeps the library's own lines and adds one for each sample without an estimate. Setting a
    // report replaces the default text, so the diagnostics have to be repeated here or they would
    // be lost.
    job.report = [](const std::vector<std::string>& diagnostics,
                    const std::vector<uint64_t>& singular, const Samples& counts) {
        std::string text;
        for (const std::string& line : diagnostics) {
            text += line + "\n";
        }
        return text + singularLines(singular, counts);
    };
}

// The whole-set counterpart of estimateInStream, with the same steps in the same order. The
// functions in `cmfs` are passed in ready, so the caller has read them before the sensor and the
// training set. A null `calibration` means none.
MatrixRef estimateFromCounts(const Samples& counts, const Grid& grid, const SpectraRef& cmfs,
                             const SensorFiles& files, const CommonOptions& common,
                             std::vector<uint64_t>& singular, const Calibration* calibration) {
    const std::string& job = runningJob().name;
    runningJob().size = std::to_string(counts.matrix->numCols()) + " samples, " + gridSize(grid);
    SensorChannels matched = sensorChannels(counts, grid, files, common);
    MatrixRef channels = matched.counts;
    // Cleared before the early return below, so that a result from a calibration matrix does not
    // carry over indices from an earlier call.
    singular.clear();
    if (calibration) {
        requireCalibrationFits(*calibration, matched.names, matched.namesSource);
        if (calibration->method == kMatrixMethod) {
            // The unit's own matrix replaces the estimation.
            return applyCalibrationMatrix(*calibration, channels);
        }
        // The gains are applied before the regression, and the corrected counts are what is both
        // checked and estimated.
        channels = applyCalibrationGains(*calibration, channels);
    }
    const ColumnBlockCompute estimate =
        countsEstimator(matched, channels, grid, cmfs, files, common);
    MatrixRef result = computeWithProgress({channels}, 3, {job, common.threadCount(), common.quiet},
                                           estimate, &singular);
    // Written once the whole computation is over, in one piece, so the lines do not mix with the
    // progress display.
    std::fputs(singularLines(singular, counts).c_str(), stderr);
    return result;
}

// With `estimating` false only --responsivity is added. simulate declares its own --cmfs, where
// the option changes what is computed, and the parser does not accept the same option name twice
// on one command.
void addSensorFileOptions(CLI::App& command, SensorFiles& files, bool estimating) {
    if (estimating) {
        inputFile(command.add_option(
            "--cmfs", files.cmfs,
            "colour-matching functions: spectra file of 3 (default CIE 1931 2 deg)"));
        inputFile(command.add_option(
            "--training", files.training,
            "training spectra file (default: the built-in set, quenzel training --builtin)"));
        inputFile(command.add_option("--isd", files.isd,
                                     "ISD spectrometer files added to the training set"));
    }
    inputFile(command.add_option(
        "--responsivity", files.responsivity,
        "sensor channels: spectra file (default: the built-in 5-channel sensor)"));
}

// Registers the options and callbacks only; nothing is read or computed until the parser runs a
// callback.
void addSensorJobs(CLI::App& app) {
    CLI::App* estimate = app.add_subcommand(
        "estimate", "XYZ from sensor counts, Y in lux for counts per W/m^2/nm (as simulate gives "
                    "them: sum R*E*step)");
    SensorOptions& e = estimateOptions;
    inputFile(estimate->add_option("--counts", e.counts,
                                   "raw sensor counts, 4 or 5 channels per sample (a header names "
                                   "them: ch1... in any order, or by the responsivity's channel "
                                   "names)"))
        ->required();
    addSensorFileOptions(*estimate, e.files, true);
    addCalibrationOptions(*estimate, e.calibration);
    addGridOption(*estimate, e.grid);
    // These names are the keys under which the code above asks for layouts and reading options,
    // such as read("counts") and forInput("cmfs"), so the two have to be kept the same.
    addCommonOptions(*estimate, e.common, {"counts", "cmfs", "training", "responsivity"});
    setManual(*estimate,
              {{"--counts FILE [OPTIONS]"},
               {"Estimates the XYZ of the ambient from a 4- or 5-channel sensor's raw counts, "
                "one estimate per sample, by a weighted regression per sample on training data "
                "that it synthesises from the sensor's responsivity (--responsivity), the "
                "colour-matching functions (--cmfs) and a training set of light spectra "
                "(--training, plus --isd files). Where a file is not given, the built-in data "
                "serve: the CIE 1931 2 degree observer, the built-in training set of 720 lights "
                "(the CIE illuminants, Planckians, daylight, LEDs, RGB and mixtures; see quenzel "
                "training), and the example 5-channel sensor.",
                "The estimate is on one photometric scale with the command's references: counts "
                "are integrals, sum R*E*step over the grid (as quenzel simulate gives them), and "
                "with a responsivity in counts per W/m^2/nm the estimate is XYZ with Y in lux "
                "(on the responsivity's scale in general); the training XYZ are 683 x sum "
                "S*CMF*step. A sample whose system is singular (dark counts, a degenerate training "
                "set) gets NaN, is named on standard error, and the command exits with 1.",
                kSpectraFooter},
               {},
               {{"quenzel estimate --counts counts.csv", "XYZ with the built-in data"},
                {"quenzel estimate --counts counts.csv --training data/cie_illuminants.csv "
                 "--isd lamp.isd",
                 "the CIE illuminants and one measured lamp as the training set"}},
               {"quenzel-simulate", "quenzel-evaluate"}});
    // Captures nothing, as the options live at file level. The name is set first because
    // countsEstimator copies it and the messages read it.
    estimate->callback([] {
        runningJob().name = "estimate";
        runEstimate(estimateOptions);
    });

    CLI::App* simulate =
        app.add_subcommand("simulate", "raw counts the sensor reports for a light, sum R*E*step "
                                       "(the same on any grid), or its XYZ");
    SensorOptions& s = simulateOptions;
    CLI::Option* illuminant = suggestedValue(
        simulate->add_option(
            "--illuminant", s.illuminant,
            "a built-in light, any letter case (D65, FL11, ...) or a temperature (3000K)"),
        "LIGHT", builtinLightNames);
    CLI::Option* spectrum =
        inputFile(simulate->add_option("--spectrum", s.spectrum, "spectra file of the lights"));
    CLI::Option* list = simulate->add_flag("--list", s.list, "print every built-in light");
    // These exclusions let runSimulate take the options in turn without checking for combinations:
    // at most one of the three is ever set.
    illuminant->excludes(spectrum);
    list->excludes(illuminant)->excludes(spectrum);
    // Bound to the same field that estimate uses, but here a non-empty value switches the whole
    // command from counts to XYZ.
    inputFile(simulate->add_option(
        "--cmfs", s.files.cmfs,
        "give XYZ of the lights with these CMFs instead (Y in lux for W/m^2/nm: 683 x sum "
        "E*CMF*step)"));
    addSensorFileOptions(*simulate, s.files, false);
    addGridOption(*simulate, s.grid);
    addCommonOptions(*simulate, s.common, {"spectrum", "cmfs", "responsivity"}, false);
    setManual(*simulate,
              {{"--illuminant LIGHT [OPTIONS]", "--spectrum FILE [OPTIONS]", "--list"},
               {"Computes the raw counts that the sensor (--responsivity, default the built-in "
                "5-channel example sensor) reports for lights: a built-in light (--illuminant: "
                "a CIE illuminant by name, any letter case, or a Planckian radiator such as "
                "3000K) or the spectra of a file (--spectrum), one sample per light. Counts are "
                "integrals, sum R*E*step over the grid, the same on any grid. With --cmfs it "
                "gives the lights' XYZ instead, Y in lux for spectral irradiance in W/m^2/nm "
                "(683 x sum E*CMF*step). --list prints every built-in light with "
                "its source.",
                "A --spectrum file of one spectrum per line without a header (--samples-as-rows, "
                "or more lines than the grid has wavelengths) is streamed: read, computed and "
                "written in blocks, so results come out while it is read and memory stays small "
                "at any size. One wavelength per line (a wavelength column, the CIE tables' "
                "layout), a header, --samples-as-columns and --format json read the file whole.",
                kSpectraFooter},
               {},
               {{"quenzel simulate --illuminant D65 -o counts.csv", "the counts under D65"},
                {"quenzel simulate --spectrum data/cie_illuminants.csv --header",
                 "the counts of every CIE illuminant, one line each, with a header"},
                {"quenzel simulate --spectrum lights.csv --cmfs data/cie1931_2deg_cmf.csv",
                 "the lights' XYZ"},
                {"quenzel simulate --list", "the built-in lights"}},
               {"quenzel-estimate"}});
    simulate->callback([] {
        runningJob().name = "simulate";
        runSimulate(simulateOptions);
    });
}

} // namespace quenzel::cli
