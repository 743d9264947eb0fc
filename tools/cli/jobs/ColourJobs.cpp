// lab, xyy and delta-e: conversions and colour differences of sample sets.
#include <cmath>
#include <string>

#include "cli/jobs/BlockProgress.h"
#include "cli/jobs/Jobs.h"
#include "cli/jobs/SampleStream.h"
#include "cli/options/Manual.h"
#include "cli/options/OptionValues.h"
#include "exampledata/BuiltinData.h"

namespace quenzel::cli {

namespace {

// Shared by lab and xyy. The xyy command registers only the input, --inverse and the common
// options, so the white and the normalisation keep their defaults there and runXYY does not read
// them.
struct ConversionOptions {
    CommonOptions common;
    std::string input;
    std::string white = "D65";
    bool absolute = false;
    bool normalize = false;
    bool inverse = false;
};

// CLI11 stores parsed values through references after addColourJobs has returned, and the
// callbacks read them later still. The objects therefore live at namespace scope; locals of
// addColourJobs would be gone by then.
ConversionOptions labOptions;
ConversionOptions xyyOptions;

// The field lux stays text because it may be a number or a file name. runDeltaE tells the two
// apart with parseNumber, and needs the field only when de2000 is off.
struct DeltaEOptions {
    CommonOptions common;
    std::string reference, test, lux;
    bool de2000 = false;
    bool lab = false;
} deltaEOptions;

// Matrices hold one component per row and one sample per column. These names label the result rows
// by position, so their order must match the row order of the conversion they are passed with.
const std::vector<std::string> kXYZNames = {"X", "Y", "Z"};
const std::vector<std::string> kLabNames = {"L", "a", "b"};
const std::vector<std::string> kxyYNames = {"x", "y", "Y"};

// A comma decides how the text is read: "95.05,100,108.9" is parsed as three numbers, while "D50"
// has none and is looked up among the built-in lights. A malformed triple ends in a CommandError
// that quotes the text.
WhitePoint parseWhite(const std::string& text) {
    if (text.find(',') == std::string::npos) {
        return builtinWhitePoint(text, "--white");
    }
    double xyz[3] = {};
    // Writing the test as !(x > 0) rejects NaN as well as zero and negatives, since every
    // comparison with NaN is false. Infinity passes that test, so the sum is checked too: one
    // infinite term makes it infinite.
    if (!parseThreeNumbers(text, xyz) || !(xyz[0] > 0 && xyz[1] > 0 && xyz[2] > 0) ||
        !std::isfinite(xyz[0] + xyz[1] + xyz[2])) {
        throw CommandError(kBadInput, "--white " + text +
                                          ": expected X,Y,Z (three positive numbers) or a "
                                          "built-in light such as D50");
    }
    return {xyz[0], xyz[1], xyz[2]};
}

// Takes the name from runningJob(), so the subcommand's callback must have set it before this is
// called.
BlockJob columnBlockJob(const CommonOptions& common) {
    return {runningJob().name, common.threadCount(), common.quiet};
}

// Tries the streamed path first and reads the whole input only if that path declines. Both paths
// run the same compute, so a change to the conversion reaches both. The caller picks the quantity
// read, the row names and the library call, which have to agree with one another.
void runConversion(const ConversionOptions& o, const Quantity& from,
                   const std::vector<std::string>& names,
                   const std::function<MatrixRef(const MatrixRef&)>& convert) {
    const OutputOptions output = o.common.outputOptions();
    // A conversion has one input, hence block[0]. The lambda holds convert by reference, so it may
    // be used only while this function runs.
    const ColumnBlockCompute compute = [&](const std::vector<MatrixRef>& block) {
        return callLibrary("the conversion", [&] { return convert(block[0]); });
    };
    StreamJob job;
    job.name = runningJob().name;
    job.inputs.emplace_back(o.input, from);
    job.names = names;
    // Each of the four conversions gives three components per sample. The whole-input path below
    // passes the same row count to computeWithProgress.
    job.resultRows = 3;
    job.compute = compute;
    // True means that the streamed run has done the job, output included. Going on after it would
    // read the input again and write a second result.
    if (runStreamed(job, o.common, output)) {
        return;
    }
    const Samples in = readSamples(o.input, from, o.common.layout(), o.common.read(from.input));
    runningJob().size = std::to_string(in.matrix->numCols()) + " samples";
    MatrixRef result = computeWithProgress({in.matrix}, 3, columnBlockJob(o.common), compute);
    // The result takes over the layout and the header state of the samples read, so it is written
    // in the shape in which the input came.
    writeChecked(
        withLabels({runningJob().name, result, names, in.layout, in.hadHeader, false, {}}, in),
        output, {in.matrix}, in);
}

// The white is parsed before any samples are read, so a bad --white fails at once. Both directions
// use the same white, which is what lets --inverse undo the forward conversion.
void runLab(const ConversionOptions& o) {
    const WhitePoint white = parseWhite(o.white);
    if (o.inverse) {
        // The inverse takes no normalize argument, and the option parser refuses the two flags
        // together.
        runConversion(o, kLab, kXYZNames,
                      [&](const MatrixRef& lab) { return LabtoXYZ(lab, white); });
    } else {
        runConversion(o, kXYZ, kLabNames,
                      [&](const MatrixRef& xyz) { return XYZtoLab(xyz, o.normalize, white); });
    }
}

// Needs no white point: x and y are ratios to X + Y + Z, and Y passes through as the third
// component.
void runXYY(const ConversionOptions& o) {
    if (o.inverse) {
        runConversion(o, kxyY, kXYZNames, [](const MatrixRef& xyY) { return xyYtoXYZ(xyY); });
    } else {
        runConversion(o, kXYZ, kxyYNames, [](const MatrixRef& xyz) { return XYZtoxyY(xyz); });
    }
}

// Checks the option combinations, sets up a streamed job over two or three inputs, and falls back
// to reading all of them if streaming declines. Both paths go through the lambda difference, which
// picks the formula.
void runDeltaE(const DeltaEOptions& o) {
    // The parser cannot express "one of the two", so it is checked here. With neither flag there
    // is no lux to weight by; with --de2000 none is needed.
    if (!o.de2000 && o.lux.empty()) {
        throw CommandError(kBadInput, "delta-e: --lux is required (or --de2000)");
    }
    if (o.lab && !o.de2000) {
        throw CommandError(kBadInput, "delta-e: --lab needs --de2000 (delta E plus takes XYZ)");
    }
    const OutputOptions output = o.common.outputOptions();
    const LayoutRequest layout = o.common.layout();
    // A copy, because its input label is changed for each file so that messages can name the right
    // one.
    Quantity colour = o.lab ? kLab : kXYZ;
    // Relies on the order reference, test, lux. The third entry exists only without --de2000, so
    // in[2] must not be touched on the other branch. XYZ inputs are turned into Lab first for
    // CIEDE2000, while delta E plus takes the XYZ itself.
    const auto difference = [&](const std::vector<MatrixRef>& in) {
        if (o.de2000) {
            return o.lab ? computeDeltaE2000(in[0], in[1])
                         : computeDeltaE2000(QZLUtil_XYZToLab(in[0]), QZLUtil_XYZToLab(in[1]));
        }
        return QZL_deltaEPlus(in[0], in[1], in[2]);
    };
    // The inputs in lockstep, one sample per line each; a lux for all is a
    // constant of every block.
    StreamJob job;
    job.name = runningJob().name;
    colour.input = "reference";
    job.inputs.emplace_back(o.reference, colour);
    colour.input = "test";
    job.inputs.emplace_back(o.test, colour);
    double lux = 0;
    // A number such as "40" becomes a one-column constant, read once. Other text is taken as a
    // file name and becomes a third streamed input with its own check for negative values.
    if (!o.de2000 && parseNumber(o.lux, lux)) {
        job.constants.push_back(readLux(o.lux, 1, layout, o.common.read("lux")));
    } else if (!o.de2000) {
        Quantity luxes = kLux;
        luxes.input = "lux";
        job.inputs.emplace_back(o.lux, luxes);
        job.inputs.back().check = requireNonNegativeLux;
    }
    job.names = {o.de2000 ? "dE2000" : "dEplus"};
    job.resultRows = 1;
    job.compute = [&](const std::vector<MatrixRef>& in) {
        return callLibrary("the inputs", [&] { return difference(in); });
    };
    // The counts follow the order in which job.inputs was filled. A third count is there only when
    // the lux comes from a file, so 24 and 23 samples with --lux 40 read "--reference 24 samples,
    // --test 23".
    job.misfit = [&](const std::vector<uint64_t>& counts) {
        std::string sizes = "--reference " + std::to_string(counts[0]) + " samples, --test " +
                            std::to_string(counts[1]);
        if (counts.size() > 2) {
            sizes += ", --lux " + std::to_string(counts[2]);
        }
        return "delta-e: the inputs do not fit (" + sizes + ")";
    };
    if (runStreamed(job, o.common, output)) {
        return;
    }
    // From here on the inputs are read whole. The label is switched before each read, as it was
    // for the streamed inputs.
    colour.input = "reference";
    const Samples reference = readSamples(o.reference, colour, layout, o.common.read("reference"));
    colour.input = "test";
    const Samples test = readSamples(o.test, colour, layout, o.common.read("test"));
    std::vector<MatrixRef> inputs = {reference.matrix, test.matrix};
    std::string sizes = "--reference " + std::to_string(reference.matrix->numCols()) +
                        " samples, --test " + std::to_string(test.matrix->numCols());
    if (!o.de2000) {
        // Asks for as many values as the reference has samples, where the streamed job asks for
        // one.
        MatrixRef luxes = readLux(o.lux, reference.matrix->numCols(), layout, o.common.read("lux"));
        // Only a lux file has a count of its own to report; a plain number cannot be the input
        // that does not fit.
        if (!parseNumber(o.lux, lux)) {
            sizes += ", --lux " + std::to_string(luxes->numCols());
        }
        inputs.push_back(luxes);
    }
    runningJob().size = std::to_string(reference.matrix->numCols()) + " samples";
    const auto compute = [&](const std::vector<MatrixRef>& in) {
        return callLibrary("the inputs do not fit (" + sizes + ")", [&] { return difference(in); });
    };
    // Sample counts are compared before the work is divided into blocks. For delta E plus the
    // undivided inputs go to the library, so that its message speaks of the full counts.
    for (const MatrixRef& input : inputs) {
        if (input->numCols() != reference.matrix->numCols()) {
            if (o.de2000) {
                throw CommandError(kBadInput, "delta-e: the inputs do not fit (" + sizes + ")");
            }
            // The library reports mismatched sample counts in its own words.
            compute(inputs);
        }
    }
    MatrixRef result = computeWithProgress(inputs, 1, columnBlockJob(o.common), compute);
    // One value per pair of samples, written with the labels, layout and header state of the
    // reference.
    writeChecked(withLabels({runningJob().name,
                             result,
                             {o.de2000 ? "dE2000" : "dEplus"},
                             reference.layout,
                             reference.hadHeader,
                             true,
                             {}},
                            reference),
                 output, inputs, reference);
}

// Binds --white to the given object, whose initial value D65 stays in place when the option is
// absent. The object has to outlive the parsing.
void addWhiteOptions(CLI::App& command, ConversionOptions& o) {
    suggestedValue(command.add_option("--white", o.white,
                                      "white point X,Y,Z (Y = 100) or a built-in light, any letter "
                                      "case (D65 default, D50, A, ...; quenzel simulate --list)"),
                   "LIGHT|X,Y,Z", builtinLightNames);
}

} // namespace

// Only registers the three subcommands; the work starts in their callbacks once the command line
// is parsed. Each callback sets runningJob().name first, because the run functions read it for
// messages and results.
void addColourJobs(CLI::App& app) {
    CLI::App* lab = app.add_subcommand("lab", "CIELAB of XYZ samples (white D65 unless told)");
    inputFile(lab->add_option("XYZ", labOptions.input,
                              "XYZ samples (CSV; '-' standard input); with --inverse L, a, b"))
        ->required();
    addWhiteOptions(*lab, labOptions);
    // The pointer is kept because both flags that follow are declared as excluding this one.
    CLI::Option* normalize =
        lab->add_flag("--normalize", labOptions.normalize,
                      "scale every sample to Y = 100 first: chromaticity only (L* is 100)");
    // The default since the library's and Python's default became the
    // command's; kept so that scripts that name it still run.
    lab->add_flag("--absolute", labOptions.absolute,
                  "no normalisation (the default): XYZ on the white's scale, L* the lightness")
        ->excludes(normalize);
    lab->add_flag("--inverse", labOptions.inverse, "XYZ (on the white's scale) of Lab samples")
        ->excludes(normalize);
    addCommonOptions(*lab, labOptions.common);
    setManual(*lab,
              {{},
               {"Converts XYZ samples to CIELAB (L*, a*, b*), one result per sample in the "
                "input's layout, as Python's quenzel.xyz_to_lab gives it: the samples on their "
                "own scale, on which the white has Y = 100, so that L* is the lightness and "
                "lab --inverse gives the samples back. --normalize scales each sample to "
                "Y = 100 first, so that only its chromaticity counts (L* is 100), as delta E "
                "plus does. --inverse turns Lab samples back into XYZ on the white's scale.",
                "The white is D65 (95.05, 100, 108.9) unless --white names another: a built-in "
                "light, whose white point under the CIE 1931 observer is used, or X,Y,Z."},
               {},
               {{"quenzel lab xyz.csv", "CIELAB of XYZ samples against D65"},
                {"quenzel lab --white D50 --normalize xyz.csv",
                 "chromaticity only (L* = 100) against D50"},
                {"quenzel lab --inverse --header lab.csv", "XYZ of Lab samples, with a header"},
                {"printf '95.05,100,108.9\\n' | quenzel lab --samples-as-rows -",
                 "one sample from standard input"}},
               {"quenzel-xyy", "quenzel-delta-e"}});
    lab->callback([] {
        runningJob().name = "lab";
        runLab(labOptions);
    });

    CLI::App* xyy = app.add_subcommand("xyy", "chromaticity x, y and luminance Y of XYZ samples");
    inputFile(xyy->add_option("XYZ", xyyOptions.input,
                              "XYZ samples (CSV; '-' standard input); with --inverse x, y, Y"))
        ->required();
    xyy->add_flag("--inverse", xyyOptions.inverse, "XYZ of xyY samples");
    addCommonOptions(*xyy, xyyOptions.common);
    setManual(*xyy,
              {{},
               {"Converts XYZ samples to chromaticity x, y and luminance Y, or with --inverse "
                "xyY samples back to XYZ. A sample with X + Y + Z = 0 has no chromaticity: its x "
                "and y are NaN."},
               {},
               {{"quenzel xyy --header xyz.csv", "x, y and Y of each sample, with a header"},
                {"quenzel xyy --inverse xyy.csv", "XYZ of xyY samples"}},
               {"quenzel-lab"}});
    xyy->callback([] {
        runningJob().name = "xyy";
        runXYY(xyyOptions);
    });

    CLI::App* deltaE = app.add_subcommand(
        "delta-e", "delta E plus (CIEDE2000 weighted by hue and lux) of test against reference");
    // Shorthand for the namespace-scope object. The callback names that object directly and so
    // captures nothing from this function.
    DeltaEOptions& o = deltaEOptions;
    inputFile(deltaE->add_option("--reference", o.reference,
                                 "reference XYZ samples (CSV; '-' standard input)"))
        ->required();
    inputFile(deltaE->add_option("--test", o.test, "test XYZ samples, as many as the reference"))
        ->required();
    // Not marked as required, since --de2000 replaces it; runDeltaE reports the case where both
    // are missing.
    CLI::Option* lux = inputFile(
        deltaE->add_option("--lux", o.lux,
                           "ambient illuminance in lux: one number for every sample, or a file"),
        "FILE|LUX");
    CLI::Option* de2000 = deltaE->add_flag("--de2000", o.de2000,
                                           "plain CIEDE2000 (of the Lab normalised to Y = 100)");
    lux->excludes(de2000);
    // --lab without --de2000 passes the parser and is turned down in runDeltaE.
    deltaE->add_flag("--lab", o.lab, "with --de2000: the inputs are L*, a*, b* already");
    // The same three names that runDeltaE passes to common.read for the single inputs.
    addCommonOptions(*deltaE, o.common, {"reference", "test", "lux"});
    setManual(*deltaE,
              {{"--reference FILE --test FILE --lux FILE|LUX [OPTIONS]",
                "--reference FILE --test FILE --de2000 [--lab] [OPTIONS]"},
               {"Computes delta E plus of each test sample against its reference sample: the "
                "CIEDE2000 difference of their chromaticities (both XYZ scaled to Y = 100 and "
                "converted to CIELAB against D65), weighted by the hue angle of the (a*, b*) "
                "difference and by the ambient illuminance, since the eye is less sensitive to "
                "some hue directions and in dim light. The reference and the test hold as many "
                "samples; --lux is one number for every sample or a file of one lux per sample.",
                "With --de2000 the result is plain CIEDE2000 of the same Lab, without weights; "
                "--lab says that the inputs are L*, a*, b* already."},
               {},
               {{"quenzel delta-e --reference ref.csv --test dut.csv --lux 40",
                 "delta E plus at 40 lux for every sample"},
                {"quenzel delta-e --reference ref.csv --test dut.csv --lux lux.csv --format json",
                 "one lux per sample; a JSON document with the summary"},
                {"quenzel delta-e --de2000 --lab --reference a.csv --test b.csv",
                 "plain CIEDE2000 of Lab samples"}},
               {"quenzel-evaluate", "quenzel-lab"}});
    deltaE->callback([] {
        runningJob().name = "delta-e";
        runDeltaE(deltaEOptions);
    });
}

} // namespace quenzel::cli
