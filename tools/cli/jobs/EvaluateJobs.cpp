// evaluate: a device's counts under a set of lights against a reference
// instrument's measurement of the same lights, to a verdict per sample and
// for the set, with a report to look at.
#include <any>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "cli/jobs/CalibrationFile.h"
#include "cli/jobs/Jobs.h"
#include "cli/jobs/Reference.h"
#include "cli/jobs/SampleStream.h"
#include "cli/options/Manual.h"
#include "cli/options/OptionValues.h"
#include "cli/report/Evaluation.h"
#include "cli/report/EvaluationReport.h"
#include "cli/report/Plot.h"
#include "fileio/NumberText.h"
#include "fileio/SpillFile.h"

namespace quenzel::cli {

namespace {

// Runs the evaluate command, which turns a device's counts into an estimated XYZ per light,
// compares it with a reference and ends in one verdict. addEvaluateJobs binds the command line to
// the single evaluateOptions object, and its callback hands that to runEvaluate. The options are
// checked there first, then streamEvaluation gets the first try; when it returns false, the same
// work is done on whole matrices in memory. Both routes write the results, then the optional
// report, and call reportVerdict last, because it throws on a failing set. A change to the output,
// the JSON members or their order has to be made in both routes.
struct EvaluateOptions {
    CommonOptions common;
    std::string grid = kDefaultGridText;
    std::string counts;
    SensorFiles files;
    ReferenceOptions reference;
    // Both stay text, with empty meaning not given: runEvaluate then takes kDefaultMaxDeltaEPlus
    // for the first and sets no limit for the second. Keeping the text also lets the error
    // messages quote what was typed.
    std::string maxDeltaEPlus, maxLuxError;
    // Empty for no report; the streamed route then gathers no drawing data at all.
    std::string report;
    CalibrationOptions calibration;
    // Needs a calibration path as well; runEvaluate raises the error when there is none.
    bool compareUncalibrated = false;
} evaluateOptions;

// How the summary and the report name sample `j` of `counts`: "sample I
// (line L)" and the light's name, from the counts' own label column first,
// else the reference's `names`.
std::string lightName(const Samples& counts, uint64_t j, const std::vector<std::string>& names) {
    // The bound on `names` matters because the streamed route passes an empty list, and a
    // reference may name fewer lights than there are samples. With no label column and two names,
    // j = 1 takes the second name, while j = 2 gets none and is known by describe(j) alone.
    const std::string name = !counts.labels.empty() ? counts.labels[j]
                             : j < names.size()     ? names[j]
                                                    : "";
    return counts.describe(j) + (name.empty() ? "" : " " + name);
}

// Every input of the run with its hash, the built-in data by name.
RunRecord runRecord(const EvaluateOptions& o, const Grid& grid) {
    // The grid is recorded as text, range first and then the step, so a step of 5 ends in "in
    // steps of 5 nm".
    RunRecord run{commandLine(),
                  QZL_getVersionInfo(),
                  gridRangeText(grid) + " in steps of " + shortest(grid.step) + " nm",
                  {inputRecord("--counts", o.counts)}};
    for (const InputRecord& input : referenceInputs(o.reference)) {
        run.inputs.push_back(input);
    }
    run.inputs.push_back(inputRecord("--responsivity", o.files.responsivity, kBuiltinSensorName));
    run.inputs.push_back(inputRecord("--training", o.files.training, kBuiltinTrainingName));
    // These files have no built-in counterpart here, so an empty list adds no record, whereas the
    // single-file options around it are recorded in every run. The calibration below is likewise
    // recorded only when its path is given.
    for (const std::string& path : o.files.isd) {
        run.inputs.push_back(inputRecord("--isd", path));
    }
    run.inputs.push_back(inputRecord("--cmfs", o.files.cmfs,
                                     std::string(kBuiltinCMFName) + " (" + builtinCMFFile() + ")"));
    if (!o.calibration.path.empty()) {
        run.inputs.push_back(inputRecord("--calibration", o.calibration.path));
    }
    return run;
}

// The lines after the results: the calibration, the summary (and the
// comparison) on standard error, then the verdict: exit 3 on a FAIL.
void reportVerdict(const EvaluateOptions& o, const Evaluation& evaluation,
                   const std::optional<Calibration>& calibration,
                   const std::optional<Evaluation>& uncalibrated) {
    if (!o.common.quiet) {
        if (calibration) {
            std::fprintf(stderr, "quenzel: evaluate: calibration: %s\n",
                         calibrationSummary(*calibration).c_str());
        }
        std::fputs(summaryTable(evaluation, "quenzel: evaluate: ").c_str(), stderr);
        if (uncalibrated) {
            std::fputs(comparisonTable(evaluation, *uncalibrated, "quenzel: evaluate: ").c_str(),
                       stderr);
        }
    }
    // The throw happens with --quiet too, and it has to stay the last step of a run: both callers
    // have written the results and the report by now, so a failing set still leaves them to look
    // at. The exception carries the verdict line, which is why only a passing verdict is printed
    // below.
    if (!evaluation.allPass()) {
        throw CommandError(kFailingSamples, "evaluate: " + verdictLine(evaluation));
    }
    if (!o.common.quiet) {
        std::fprintf(stderr, "quenzel: evaluate: %s\n", verdictLine(evaluation).c_str());
    }
}

// The per-sample part as a stream: the counts and an XYZ reference (with a
// lux file or one lux for all) in lockstep, each block's results written as
// they are computed, the summary gathered on the way (EvaluationSummary).
// With a report, what it draws and lists is gathered too (ReportSamples)
// and the report written after the results; with --compare-uncalibrated,
// each block is also estimated without the calibration on its worker and
// summarised beside. False when the inputs do not stream (see runStreamed)
// or are not XYZ (reference spectra or ISD files are read whole), and for
// a comparison without a calibration (the whole-file path names it).
bool streamEvaluation(const EvaluateOptions& o, const Grid& grid, double limit, double maxLuxError,
                      const OutputOptions& output) {
    // Decided before any input is opened, so that returning false costs nothing and the whole-file
    // route can start afresh.
    if (o.reference.xyz.empty() || (o.compareUncalibrated && o.calibration.path.empty())) {
        return false;
    }
    StreamJob job;
    job.name = "evaluate";
    // The order of the inputs fixes the indices used below: in[0] is the counts, in[1] the
    // reference XYZ and in[2] the lux. The lux is either the constant or the third input, and the
    // derive and aside steps read in[2] in both cases.
    job.inputs.emplace_back(o.counts, kCounts);
    // A copy, so that the input name can be changed without touching the shared kXYZ.
    Quantity xyz = kXYZ;
    xyz.input = "reference-xyz";
    job.inputs.emplace_back(o.reference.xyz, xyz);
    double lux = 0;
    // Text that parses as a number is one lux for all lights; anything else is taken as a file's
    // path. Only the success of the parse is used here, as readLux reads the value again with its
    // own checks.
    const bool oneLux = parseNumber(o.reference.lux, lux);
    if (oneLux) {
        job.constants.push_back(
            readLux(o.reference.lux, 1, o.common.layout(), o.common.read("lux")));
    } else {
        Quantity luxes = kLux;
        luxes.input = "lux";
        job.inputs.emplace_back(o.reference.lux, luxes);
        // back() has to be the lux input just added, so this line must follow directly on the
        // emplace_back.
        job.inputs.back().check = requireNonNegativeLux;
    }
    job.names = evaluationRowNames();
    // Sets up the estimating steps of the job. It has to come before the comparison below, which
    // wraps the job.prepare found at that point.
    estimateInStream(job, grid, o.files, o.common, o.calibration);
    job.checked = false; // a sample without an estimate fails the verdict
    // The lambdas of this job capture locals by reference, which holds because runStreamed is
    // called, and returns, within this function. Each block's estimate is turned here into the
    // full result rows, reference columns and pass flag included.
    job.derive = [&](const std::vector<MatrixRef>& in, const MatrixRef& estimate) {
        return evaluationRows(in[1], in[2], estimate, limit, maxLuxError);
    };
    EvaluationSummary summary(limit, maxLuxError);
    std::optional<ReportSamples> drawn;
    if (!o.report.empty()) {
        drawn.emplace();
    }
    // The comparison: the same estimate without the calibration. Its set-up
    // warns once (the calibrated one's warnings are the same).
    StreamJob plain;
    const CalibrationOptions none;
    CommonOptions quietly = o.common;
    quietly.quiet = true;
    std::optional<EvaluationSummary> uncalibrated;
    std::string uncalibratedLines;
    // What the aside step hands to collect for one block: the result rows without the calibration,
    // and the text about samples that had no such estimate.
    struct Uncalibrated {
        MatrixRef rows;
        std::string singular;
    };
    if (o.compareUncalibrated) {
        estimateInStream(plain, grid, o.files, quietly, none);
        uncalibrated.emplace(limit, maxLuxError);
        // The existing prepare is copied into the closure before the assignment replaces it;
        // calling job.prepare by name from inside would make the lambda call itself. Both set-ups
        // then see the same first block, the calibrated one first.
        job.prepare = [&, calibrated = job.prepare](const Samples& first) {
            calibrated(first);
            plain.prepare(first);
        };
        job.aside = [&](const std::vector<MatrixRef>& in, const Samples& counts) {
            std::vector<uint64_t> singular;
            // Only the counts go into the second estimate, and 3 is the number of rows it yields:
            // X, Y and Z. A null result is treated as a failed allocation and ends the run,
            // instead of leaving the comparison with a block fewer than the calibrated summary.
            const MatrixRef estimate =
                computeInColumnBlocks({in[0]}, 3, {1, {}}, plain.compute, &singular);
            if (!estimate) {
                throw std::bad_alloc();
            }
            return std::any(Uncalibrated{evaluationRows(in[1], in[2], estimate, limit, maxLuxError),
                                         singularLines(singular, counts)});
        };
    }
    // A JSON document's "labels" of the evaluation: every sample's, kept on
    // disk until the end. Made with the first block: inputs that do not
    // stream go to the whole-file path, which needs no temporary file.
    std::optional<SpillFile> labels;
    // Each block passes through here once, and whatever is to outlive it must be taken now: the
    // figures into the summary, the names into the spill file, the drawn values into `drawn`.
    job.collect = [&](const Matrix& rows, const Samples& counts, const std::any& aside) {
        const auto label = [&](uint64_t j) { return lightName(counts, j, {}); };
        summary.add(rows, label);
        if (output.format == Format::JSON && !labels) {
            labels.emplace();
        }
        if (labels) {
            std::string text;
            for (uint64_t j = 0; j < rows.numCols(); ++j) {
                // The separator goes before each label except the very first of the run, so blocks
                // can be appended without knowing which is the last. Blocks of two and one labels
                // give "a", "b" and then , "c", which join to "a", "b", "c". Testing j alone would
                // lose the comma between blocks, and testing the size alone would lose those
                // within the first block.
                text += (labels->size() == 0 && j == 0 ? "" : ", ") + jsonString(label(j));
            }
            labels->append(text);
        }
        if (drawn) {
            drawn->add(rows, label);
        }
        if (uncalibrated) {
            // The cast throws if `aside` holds another type. It is reached only with
            // --compare-uncalibrated, the same condition under which job.aside is set, so the two
            // must be switched on together.
            const auto& plainRows = std::any_cast<const Uncalibrated&>(aside);
            uncalibrated->add(*plainRows.rows, label);
            // As the whole-file path, after every line of the calibrated
            // estimate.
            uncalibratedLines += plainRows.singular;
        }
    };
    // With one lux for all there are only two streamed inputs, so counts[2] would be past the end
    // and the XYZ count stands in. For 24 counts, 23 XYZ samples and a lux of 500, the message
    // reads 24, 23 and 23.
    job.misfit = [&](const std::vector<uint64_t>& counts) {
        // As requireSameLights words it; one lux for all is one per light.
        return "evaluate: the inputs do not fit (--counts " + std::to_string(counts[0]) +
               " samples, --reference-xyz " + std::to_string(counts[1]) + ", --lux " +
               std::to_string(oneLux ? counts[1] : counts[2]) +
               "): every input holds one sample per light";
    };
    // Once every block is written (the JSON document's members, then the
    // report and the verdict).
    std::optional<Evaluation> evaluation, plainEvaluation;
    std::optional<Calibration> calibration;
    const auto finish = [&] {
        // Runs its body once however often it is called: from jsonMembers when a JSON document is
        // written, and again after the stream for the other formats. Without the guard the
        // uncalibrated lines would be printed twice for JSON.
        if (!evaluation) {
            std::fputs(uncalibratedLines.c_str(), stderr);
            evaluation = summary.evaluation();
            calibration = calibrationOf(o.calibration);
            if (uncalibrated) {
                plainEvaluation = uncalibrated->evaluation();
            }
        }
    };
    job.jsonSummary = true;
    job.jsonMembers = [&](const std::function<void(const std::string&)>& write) {
        finish();
        // The summary's JSON is started with its labels array left open, the spilled text is
        // copied into it piece by piece, and "]}" closes the array and the object. The full list
        // of names is thus never held in memory. The spill file is read twice when there is a
        // comparison, as both evaluations have the same labels.
        const auto withLabels = [&](const std::string& key, const Evaluation& e) {
            write(jsonMember(key, summaryJSONStart(e)));
            if (labels) {
                labels->copyTo([&](std::string_view piece) { write(std::string(piece)); });
            }
            write("]}");
        };
        withLabels("evaluation", *evaluation);
        write(jsonMember("run", runJSON(runRecord(o, grid))));
        if (calibration) {
            write(jsonMember("calibration", calibrationMemberJSON(*calibration)));
        }
        if (plainEvaluation) {
            withLabels("uncalibrated", *plainEvaluation);
        }
    };
    // On false, everything gathered in this function is dropped and the caller reads the inputs
    // again as whole files.
    if (!runStreamed(job, o.common, output)) {
        return false;
    }
    finish();
    if (drawn) {
        const RunRecord run = runRecord(o, grid);
        // The report gets plain pointers to the second evaluation and the run record, both locals
        // that outlive the call; null means that there is no comparison to show.
        writeEvaluationReport(o.report, *evaluation, *drawn,
                              {o.counts, o.reference.xyz,
                               calibration ? calibrationSummary(*calibration) : "",
                               plainEvaluation ? &*plainEvaluation : nullptr, &run});
    }
    reportVerdict(o, *evaluation, calibration, plainEvaluation);
    return true;
}

void runEvaluate(const EvaluateOptions& o) {
    // All checks down to the grid and output options come before any sample is read, so a mistyped
    // option is reported at once and not after a long computation.
    requireOneReference(o.reference);
    const double limit = o.maxDeltaEPlus.empty()
                             ? kDefaultMaxDeltaEPlus
                             : parseNumberOption("--max-delta-e-plus", o.maxDeltaEPlus);
    // Written as a negated comparison so that NaN is refused too, since NaN >= 0 is false.
    // Infinity is caught by isfinite, and 0 is allowed.
    if (!(limit >= 0) || !std::isfinite(limit)) {
        throw CommandError(kBadInput, "--max-delta-e-plus: '" + o.maxDeltaEPlus +
                                          "'; expected a finite number of at least 0");
    }
    // NaN stands for no lux limit and is passed on as such to both routes; a number given by the
    // user can never be NaN after the check below.
    double maxLuxError = std::numeric_limits<double>::quiet_NaN();
    if (!o.maxLuxError.empty()) {
        maxLuxError = parseNumberOption("--max-lux-error", o.maxLuxError);
        if (!(maxLuxError >= 0) || !std::isfinite(maxLuxError)) {
            throw CommandError(kBadInput, "--max-lux-error: '" + o.maxLuxError +
                                              "'; expected a finite percentage of at least 0");
        }
    }
    if (!o.report.empty()) {
        checkReportPath(o.report);
        std::error_code error;
        // Equal text is compared first because it needs no file to exist. The equivalent call then
        // finds two spellings of one existing file, such as out.html and ./out.html, and its
        // error_code overload gives false instead of throwing when a path cannot be looked up.
        if (o.report == o.common.output ||
            (!o.common.output.empty() &&
             std::filesystem::equivalent(o.report, o.common.output, error))) {
            throw CommandError(kBadInput, "evaluate: --report and -o both name \"" + o.report +
                                              "\"; the report and the results need a file each");
        }
    }
    const Grid grid = parseGrid(o.grid);
    const OutputOptions output = o.common.outputOptions();
    // True means that the results, the report and a passing verdict are all done; a failing
    // verdict leaves by exception and does not return here.
    if (streamEvaluation(o, grid, limit, maxLuxError, output)) {
        return;
    }
    const Samples counts =
        readSamples(o.counts, kCounts, o.common.layout(), o.common.read("counts"));
    const uint64_t n = counts.matrix->numCols();
    const SpectraRef cmfs = colourMatchingFunctions(o.files, o.common, grid);
    const Reference reference = readReference(o.reference, o.common, grid, cmfs);
    // Samples are paired by position alone, so the number of lights must agree before anything is
    // compared.
    requireSameLights(reference, o.reference, n);
    // streamEvaluation returned false for this combination, so that the error is raised in this
    // one place.
    if (o.compareUncalibrated && o.calibration.path.empty()) {
        throw CommandError(kBadInput, "evaluate: --compare-uncalibrated needs --calibration FILE");
    }
    const std::optional<Calibration> calibration = calibrationOf(o.calibration);
    std::vector<uint64_t> singular;
    MatrixRef estimate = estimateFromCounts(counts, grid, cmfs, o.files, o.common, singular,
                                            calibration ? &*calibration : nullptr);
    std::vector<std::string> labels;
    for (uint64_t j = 0; j < n; ++j) {
        labels.push_back(lightName(counts, j, reference.names));
    }
    std::optional<Evaluation> uncalibrated;
    // Evaluated after the calibrated estimate above, so any lines about its samples follow those
    // of the calibrated one, and before the labels are moved away below.
    if (o.compareUncalibrated) {
        std::vector<uint64_t> uncalibratedSingular;
        uncalibrated = evaluateSamples(
            reference.xyz, reference.lux,
            estimateFromCounts(counts, grid, cmfs, o.files, o.common, uncalibratedSingular), limit,
            labels, maxLuxError);
    }
    // This takes the labels by move and so has to be their last use; the comparison above needed
    // its own copy.
    const Evaluation evaluation = evaluateSamples(reference.xyz, reference.lux, estimate, limit,
                                                  std::move(labels), maxLuxError);
    const RunRecord run = runRecord(o, grid);
    // The same members in the same order as jsonMembers writes them in the streamed route:
    // evaluation, run, calibration, uncalibrated. The last two appear only when they exist.
    std::vector<std::pair<std::string, std::string>> members = {
        {"evaluation", summaryJSON(evaluation)}, {"run", runJSON(run)}};
    if (calibration) {
        members.emplace_back("calibration", calibrationMemberJSON(*calibration));
    }
    if (uncalibrated) {
        members.emplace_back("uncalibrated", summaryJSON(*uncalibrated));
    }
    writeResult(withLabels({"evaluate", evaluation.table, evaluationRowNames(), counts.layout,
                            counts.hadHeader, true, members},
                           counts),
                output);
    if (!o.report.empty()) {
        writeEvaluationReport(o.report, evaluation,
                              {o.counts, reference.source,
                               calibration ? calibrationSummary(*calibration) : "",
                               uncalibrated ? &*uncalibrated : nullptr, &run});
    }
    reportVerdict(o, evaluation, calibration, uncalibrated);
}

} // namespace

void addEvaluateJobs(CLI::App& app) {
    // The parser keeps references to these fields and fills them when the command line is parsed,
    // after this function has returned. They therefore belong to an object of static lifetime; a
    // local one would be gone by then.
    EvaluateOptions& o = evaluateOptions;
    CLI::App* evaluate = app.add_subcommand(
        "evaluate", "a device's XYZ estimates against a reference, to a verdict and a report");
    inputFile(evaluate->add_option(
                  "--counts", o.counts,
                  "the device's raw counts, 4 or 5 channels per sample (one per light; a "
                  "header names the channels as for quenzel estimate)"))
        ->required();
    addReferenceOptions(*evaluate, o.reference);
    addSensorFileOptions(*evaluate, o.files, true);
    addCalibrationOptions(*evaluate, o.calibration);
    evaluate->add_flag("--compare-uncalibrated", o.compareUncalibrated,
                       "also evaluate the counts without --calibration and show both verdicts "
                       "side by side (the exit status is the calibrated verdict's)");
    addGridOption(*evaluate, o.grid);
    numberValue(evaluate->add_option(
                    "--max-delta-e-plus", o.maxDeltaEPlus,
                    "a sample passes when its delta E plus is at most this (default 3: about "
                    "three just-noticeable differences, the usual acceptability tolerance "
                    "for a white seen on its own)"),
                "NUMBER");
    numberValue(evaluate->add_option(
                    "--max-lux-error", o.maxLuxError,
                    "a sample passes only when its estimated lux (est_Y) is also within this "
                    "many percent of the reference's lux (default: no lux limit; the lux error "
                    "is in the summary either way)"),
                "PERCENT");
    outputFile(evaluate->add_option("--report", o.report,
                                    "also write a self-contained HTML report (verdict, summary, "
                                    "plots, per-sample table) to this .html file"));
    // The names "counts", "reference-xyz" and "lux" are also used above, in o.common.read or as a
    // quantity's input name, so a renamed input has to be changed in both places.
    addCommonOptions(*evaluate, o.common,
                     {"counts", "reference-xyz", "lux", "reference-spectra", "cmfs", "training",
                      "responsivity"});
    // The first entry of the standard list is reworded for success, so this relies on success
    // staying at index 0. The failing status is added at the end because the standard list does
    // not have this meaning for it.
    std::vector<std::pair<int, std::string>> exitStatus = standardExitStatus();
    exitStatus[0].second = "every sample passes its limit";
    exitStatus.emplace_back(kFailingSamples,
                            "some sample fails its limit, or has no estimate (the verdict FAIL)");
    // The manual repeats figures that the code decides, so they must change together. The default
    // of 3 belongs to kDefaultMaxDeltaEPlus, 24 bytes a sample are three columns of 8-byte
    // numbers, and 57 are seven such numbers (four chromaticities, CCT, lux and delta E plus) with
    // one byte for the verdict.
    setManual(
        *evaluate,
        {{"--counts FILE --reference-spectra FILE [OPTIONS]",
          "--counts FILE --reference-isd FILE... [OPTIONS]",
          "--counts FILE --reference-xyz FILE --lux FILE|LUX [OPTIONS]"},
         {"Evaluates a device under test: its raw counts under a set of lights (--counts, one "
          "sample per light) against a reference instrument's measurement of the same lights, "
          "in the same order, given as spectral irradiance (--reference-spectra, one spectrum "
          "per light; or --reference-isd, one ISD file per light) or as XYZ on any scale with "
          "the illuminance of each light (--reference-xyz with --lux). From spectra the "
          "reference XYZ has Y in lux. The estimate comes from the counts exactly as quenzel "
          "estimate gives it (--responsivity, --training, --isd, --cmfs; built-in data where "
          "none is given), on one photometric scale with the reference: counts are integrals "
          "(sum R*E*step, as quenzel simulate gives them), and with a responsivity in counts "
          "per W/m^2/nm the estimate is XYZ with Y in lux, so a perfect device has Y_ratio 1.",
          "Per sample (one line each when samples are rows) the result holds ref_X, ref_Y, "
          "ref_Z, lux (the reference's), est_X, est_Y, est_Z (the estimate), ref_x, ref_y, "
          "est_x, est_y, ref_CCT, ref_Duv, est_CCT, est_Duv (kelvin and Duv by Ohno's method; "
          "nan beyond 1000-100000 K, and CCT nan for |Duv| above 0.05), dE2000, dEplus (of the "
          "reference against the estimate at the reference's lux), Y_ratio (estimated Y over "
          "the reference's lux: the device's lux calibration), lux_error (100 x (Y_ratio - 1), "
          "percent) and pass (1 or 0). A sample passes when its delta E plus is at most "
          "--max-delta-e-plus, default 3, and, with --max-lux-error PERCENT, its lux error is "
          "within that many percent either way. "
          "A sample without an estimate (singular system, dark counts) has nan and fails.",
          "The summary (count, passes, mean, median, p95 and maximum of delta E plus, "
          "CIEDE2000 and the lux error's size in percent, the worst samples, the verdict) goes to "
          "standard error (--quiet: only a "
          "FAIL line), and with --format json into the document's \"evaluation\" member. "
          "--report writes one self-contained HTML page: the verdict and summary, the xy "
          "diagram, the histogram of delta E plus, delta E plus against CCT and against lux, "
          "and the per-sample table, failures first. The report thins its plots and table "
          "above 2000 samples and says so.",
          "Counts and --reference-xyz with one sample per line are streamed: read, computed and "
          "written in blocks, so results come out while the inputs are read, and the summary "
          "keeps 24 bytes a sample (the delta E plus, CIEDE2000 and lux error columns, for "
          "exact medians and 95th percentiles) and the five worst samples, not the table; "
          "--report keeps 57 bytes a sample more (the values its plots draw: x and y of the "
          "reference and the estimate, the reference's CCT and lux, delta E plus and the "
          "verdict) and the rows of the samples its table lists (2000 at most), so that the "
          "report is the one the whole set gives; --compare-uncalibrated keeps another 24 "
          "bytes a sample (the same columns without the calibration). With --format json the "
          "document (whose sample count comes before the samples) is kept in temporary files "
          "in $TMPDIR (else /tmp; about the document's size, and 8 bytes a number) and "
          "written once the inputs end, its summary's figures from one column at a time (8 "
          "bytes a sample). Reference spectra or ISD files are read whole.",
          kSpectraFooter},
         exitStatus,
         {{"quenzel evaluate --counts dut.csv --reference-spectra lights.csv --report "
           "report.html -o result.csv",
           "the verdict on standard error, the results per sample in result.csv, the report"},
          {"quenzel evaluate --counts dut.csv --reference-xyz ref.csv --lux lux.csv --format json",
           "against XYZ measurements with their lux, as one JSON document"},
          {"quenzel evaluate --counts dut.csv --reference-isd light1.isd light2.isd "
           "--max-delta-e-plus 2",
           "one ISD file per light, a tighter limit"}},
         {"quenzel-estimate", "quenzel-simulate", "quenzel-delta-e"}});
    // Runs once this subcommand has been parsed, so the options are filled in by then. The job's
    // name is set before any work starts.
    evaluate->callback([] {
        runningJob().name = "evaluate";
        runEvaluate(evaluateOptions);
    });
}

} // namespace quenzel::cli
