// adapt and demo: the display white of the white-point adaptation.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/jobs/BlockProgress.h"
#include "cli/jobs/Demo.h"
#include "cli/jobs/Jobs.h"
#include "cli/jobs/SampleStream.h"
#include "cli/options/Manual.h"
#include "cli/options/OptionValues.h"
#include "cli/report/Plot.h"
#include "fileio/NumberText.h"
#include "fileio/UntrustedText.h"

namespace quenzel::cli {

namespace {

// CLI11 fills these fields while it parses, and the callback reads them only then, after
// addAdaptJobs has returned; the one instance therefore lives at namespace scope and not on that
// function's stack. The strength stays text until runAdapt parses it, so that an error can quote
// it as it was typed.
struct AdaptOptions {
    CommonOptions common;
    std::string strength;
    bool ksfOffset = false;
    std::string plot;
    std::string input;
} adaptOptions;

DemoOptions demoOptions;

// The library's lines while an adaptation runs. A block of several samples
// that cannot be clipped writes one and is computed again sample by sample,
// which writes one per failing sample; the lines come from the pool's
// threads in no telling order. They are kept and the clipping's line is
// written once before each failing sample's own, so that each is named once.
struct KeptDiagnostics {
    // Guards the lines while the handler is installed, since the pool's threads may report at the
    // same moment.
    std::mutex mutex;
    std::vector<std::string> lines;

    // The library is handed this object's address, so the object must stay where it is until the
    // destructor takes the handler away; hence no copies. The destructor clears the handler and
    // does not put an earlier one back, so two of these must not overlap.
    KeptDiagnostics() { QZL_setDiagnosticHandler(&keep, this); }
    ~KeptDiagnostics() { QZL_setDiagnosticHandler(nullptr, nullptr); }
    KeptDiagnostics(const KeptDiagnostics&) = delete;
    KeptDiagnostics& operator=(const KeptDiagnostics&) = delete;

    // Runs inside the library's call, on whichever thread reports. The line is copied into a
    // string of its own, and no exception may leave through the library: if locking or allocating
    // fails, the line goes straight to standard error, out of order but not lost.
    static void keep(const char* line, void* context) {
        auto* kept = static_cast<KeptDiagnostics*>(context);
        try {
            const std::lock_guard<std::mutex> lock(kept->mutex);
            kept->lines.emplace_back(line);
        } catch (...) {
            std::fprintf(stderr, "%s\n", line);
        }
    }
};

// The library's lines of an adaptation and a line for each sample of `xyz`
// in `failed` (indices in it): the clipping's line, written once before each
// failing sample's own, and any other line first.
std::string adaptationReport(const std::vector<std::string>& lines,
                             const std::vector<uint64_t>& failed, const Samples& xyz) {
    // Compared with whole lines, so it must match the library's text exactly. With any other
    // wording the lines would count as unrelated and be printed as often as they came.
    const std::string clipping = "quenzel: Failed to clip to polygon.";
    std::string text;
    for (const std::string& line : lines) {
        if (line != clipping) {
            text += line + "\n";
        }
    }
    // Presence is all that counts, not the number. If samples 1 and 3 of one block fail, the block
    // writes one clipping line and the two samples one each; the three become two, one ahead of
    // each sample's own line.
    const bool clippingLine = std::find(lines.begin(), lines.end(), clipping) != lines.end();
    for (const uint64_t s : failed) {
        if (clippingLine) {
            text += clipping + "\n";
        }
        text += "quenzel: adapt: " + forTerminal(xyz.describe(s)) + " of " +
                forTerminal(xyz.source) + " (X=" + shortest(xyz.matrix->data()[0][s]) +
                ", Y=" + shortest(xyz.matrix->data()[1][s]) +
                ", Z=" + shortest(xyz.matrix->data()[2][s]) +
                ") cannot be clipped to the adaptation polygon; its result is NaN\n";
    }
    return text;
}

// Checks the options first, then tries to stream the input block by block, and falls back to
// reading it whole for a plot or when runStreamed returns false.
void runAdapt(const AdaptOptions& o) {
    const double strength = parseNumberOption("--strength", o.strength);
    // Refused before any work, so a wrong name costs nothing.
    if (!o.plot.empty()) {
        checkPlotPath(o.plot);
    }
    const OutputOptions output = o.common.outputOptions();
    // The strength is state inside the library: the computation below is passed only the samples,
    // so this must have run before the first block. Both paths call it, the streamed one through
    // job.prepare.
    const auto configure = [&] {
        try {
            QZL_configureForTandrilStrength(strength, o.ksfOffset);
        } catch (const QZLException& e) {
            throw CommandError(kBadInput, "--strength " + o.strength +
                                              ": not in [0, 1): " + e.name() + ": " + e.reason());
        }
    };
    // A null result and an exception mean different things here: null marks samples that could not
    // be clipped, while an exception becomes a bad-input error for the command.
    const ColumnBlockCompute adapt = [](const std::vector<MatrixRef>& in) -> MatrixRef {
        // No result means a sample could not be clipped: the blocks
        // isolate it.
        try {
            return QZL_applyTandrilStrength(in[0]);
        } catch (const QZLException& e) {
            throw CommandError(kBadInput, "adapt: " + e.name() + ": " + e.reason());
        }
    };
    // The plot draws every sample: it takes the whole input.
    if (o.plot.empty()) {
        StreamJob job;
        job.name = "adapt";
        job.inputs.emplace_back(o.input, kXYZ);
        job.names = {"X", "Y", "Z"};
        job.resultRows = 3;
        job.isolate = true;
        job.prepare = [&](const Samples&) { configure(); };
        job.compute = adapt;
        job.report = adaptationReport;
        job.failure = "without a display white";
        if (runStreamed(job, o.common, output)) {
            return;
        }
    }
    const Samples xyz = readSamples(o.input, kXYZ, o.common.layout(), o.common.read(kXYZ.input));
    // Samples are columns. main adds this size to its message when memory runs out, as in "adapt:
    // out of memory (5000 samples)".
    runningJob().size = std::to_string(xyz.matrix->numCols()) + " samples";
    configure();
    std::vector<uint64_t> failed;
    MatrixRef adapted;
    std::vector<std::string> lines;
    {
        // The scope limits the handler to the computation. The lines are moved out without the
        // lock, once computeWithProgress has returned and before the destructor runs; if it
        // throws, the handler is still removed and the kept lines are dropped.
        KeptDiagnostics kept;
        adapted = computeWithProgress(
            {xyz.matrix}, 3, {"adapt", o.common.threadCount(), o.common.quiet}, adapt, &failed);
        lines = std::move(kept.lines);
    }
    // Still tested here, because a run without a plot also arrives when it could not be streamed.
    if (!o.plot.empty()) {
        writeAdaptationPlot(o.plot, xyz.matrix, adapted, strength, o.ksfOffset);
    }
    // Written with fputs because the text holds file and sample names: a '%' in one must not be
    // read as a format.
    std::fputs(adaptationReport(lines, failed, xyz).c_str(), stderr);
    writeChecked(
        withLabels({"adapt", adapted, {"X", "Y", "Z"}, xyz.layout, xyz.hadHeader, true, {}}, xyz),
        output, {xyz.matrix}, xyz, failed, "without a display white");
}

} // namespace

void addAdaptJobs(CLI::App& app) {
    CLI::App* adapt = app.add_subcommand(
        "adapt", "display white (XYZ, each sample's own Y) of the white-point adaptation");
    AdaptOptions& o = adaptOptions;
    // Declaring the kind of value also feeds the man page and the completion; an option without
    // one is listed by quenzel-command-docs --check, which then exits with 1.
    numberValue(adapt->add_option("--strength", o.strength,
                                  "adaptation strength, from 0 (weakest) to below 1"),
                "NUMBER")
        ->required();
    adapt->add_flag("--ksf-offset", o.ksfOffset, "add the strength's (a*, b*) offset");
    outputFile(adapt->add_option(
        "--plot", o.plot,
        "also draw the chromaticity diagrams to this SVG file (name ending in .svg)"));
    inputFile(adapt->add_option("XYZ", o.input, "ambient XYZ samples (CSV; '-' standard input)"))
        ->required();
    addCommonOptions(*adapt, o.common);
    setManual(
        *adapt,
        {{"--strength NUMBER [OPTIONS] XYZ"},
         {"Computes the display white that the white-point adaptation shows under each "
          "ambient XYZ sample at the configured strength: the ambient chromaticity is clipped "
          "to the blackbody locus and to a polygon of the strength, pulled partly back towards "
          "D65 by the strength's table (and moved by its (a*, b*) offset with --ksf-offset), and "
          "turned into the white of a display with sRGB primaries, at the sample's own Y.",
          "An ambient that cannot be clipped (lights off, X = Y = Z = 0) gets NaN, is named on "
          "standard error, and the command exits with 1 after computing every other sample. "
          "--plot draws the ambients and their display whites on the xy and a*b* diagrams."},
         {},
         {{"quenzel adapt --strength 0.5 xyz.csv", "the display whites at strength 0.5"},
          {"quenzel adapt --strength 0.5 --ksf-offset --plot adaptation.svg xyz.csv",
           "with the strength's offset, and the diagrams"}},
         {"quenzel-demo"}});
    // Runs within app.parse, so what runAdapt throws reaches the handlers in main. The job's name
    // is set first because those handlers begin some of their messages with it.
    adapt->callback([] {
        runningJob().name = "adapt";
        runAdapt(adaptOptions);
    });

    CLI::App* demo = app.add_subcommand("demo", "run every job on built-in example data");
    directory(demo->add_option("--output-dir", demoOptions.outputDir,
                               "directory for the demo's plot and evaluation report "
                               "(quenzel-demo-evaluation.html; default: demo/ of the build tree; "
                               "an installed command: a new folder in $TMPDIR)"));
    outputFile(
        demo->add_option("--plot", demoOptions.plotPath,
                         "the plot's file (.svg); a bare name goes into the output directory"));
    setManual(*demo,
              {{},
               {"Runs every job on built-in example data and prints its tables: CIELAB of the "
                "CIE illuminants, delta E plus of pairs of them, the XYZ estimates of the "
                "example sensor's counts, the display whites of the adaptation, and at the end "
                "the evaluation of a simulated device (the example sensor with small channel "
                "gain errors and noise of a fixed seed, under 24 lights that are not in the "
                "training set, against their true XYZ).",
                "It writes its plot and the evaluation report (quenzel-demo-evaluation.html) "
                "into demo/ of the build tree it runs from, or for an installed command into a "
                "new quenzel-demo-XXXXXX folder in $TMPDIR, or into --output-dir; never into "
                "the current directory."},
               {},
               {{"quenzel demo", "the tables, and where the plot and report went"},
                {"quenzel demo --output-dir out", "the plot and the report into out/"}},
               {"quenzel-adapt", "quenzel-evaluate"}});
    // Takes its options from namespace scope for the same reason as adapt, and sets the job's name
    // before any work can fail.
    demo->callback([] {
        runningJob().name = "demo";
        runDemo(demoOptions);
    });
}

} // namespace quenzel::cli
