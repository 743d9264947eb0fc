// lab, xyy and delta-e: conversions and colour differences of sample sets.
#include <cmath>
#include <string>

#include "cli/BlockProgress.h"
#include "cli/BuiltinData.h"
#include "cli/Jobs.h"

namespace quenzel::cli {

namespace {

// Shared by lab and xyy. Only lab binds `white` and `absolute` to options; for xyy they keep their
// defaults and are not read.
struct ConversionOptions {
    CommonOptions common;
    std::string input;
    std::string white = "D65";
    bool absolute = false;
    bool inverse = false;
};

// These live at namespace scope because CLI11 keeps references to the bound variables and writes
// to them while parsing, after addColourJobs has returned.
ConversionOptions labOptions;
ConversionOptions xyyOptions;

struct DeltaEOptions {
    CommonOptions common;
    std::string reference, test, lux;
    bool de2000 = false;
    bool lab = false;
} deltaEOptions;

const std::vector<std::string> kXYZNames = {"X", "Y", "Z"};
const std::vector<std::string> kLabNames = {"L", "a", "b"};
const std::vector<std::string> kxyYNames = {"x", "y", "Y"};

WhitePoint parseWhite(const std::string& text) {
    // A comma alone decides the reading: with one the text must be three numbers, without one it
    // is looked up as a built-in name.
    if (text.find(',') == std::string::npos) {
        return builtinWhitePoint(text);
    }
    double xyz[3] = {};
    // Written as !(x > 0) so that NaN is refused along with zero and negatives. Infinity passes
    // that test, as in "95,100,inf", but makes the sum infinite and is caught by isfinite.
    if (!parseThreeNumbers(text, xyz) || !(xyz[0] > 0 && xyz[1] > 0 && xyz[2] > 0) ||
        !std::isfinite(xyz[0] + xyz[1] + xyz[2])) {
        throw CommandError(kBadInput, "--white " + text +
                                          ": expected X,Y,Z (three positive numbers) or a "
                                          "built-in light such as D50");
    }
    return {xyz[0], xyz[1], xyz[2]};
}

// Takes the name from runningJob(), so the subcommand's callback must set it before the run
// function starts.
BlockJob columnBlockJob(const CommonOptions& common) {
    return {runningJob().name, common.threadCount(), common.quiet};
}

// The common path of lab and xyy: read the samples as `from`, convert them into three result rows
// named by `names`, and write them in the layout and with the labels of the input.
void runConversion(const ConversionOptions& o, const Quantity& from,
                   const std::vector<std::string>& names,
                   const std::function<MatrixRef(const MatrixRef&)>& convert) {
    const OutputOptions output = o.common.outputOptions();
    const Samples in = readSamples(o.input, from, o.common.layout(), o.common.read(from.input));
    runningJob().size = std::to_string(in.matrix->numCols()) + " samples";
    // The callback converts block[0], not in.matrix, so `convert` must treat each sample by itself
    // and not count on seeing all of them.
    MatrixRef result = computeWithProgress(
        {in.matrix}, 3, columnBlockJob(o.common), [&](const std::vector<MatrixRef>& block) {
            return callLibrary("the conversion", [&] { return convert(block[0]); });
        });
    writeChecked(
        withLabels({runningJob().name, result, names, in.layout, in.hadHeader, false, {}}, in),
        output, {in.matrix}, in);
}

void runLab(const ConversionOptions& o) {
    // Parsed before any input is read, so a bad --white is reported first.
    const WhitePoint white = parseWhite(o.white);
    if (o.inverse) {
        runConversion(o, kLab, kXYZNames,
                      [&](const MatrixRef& lab) { return LabtoXYZ(lab, white); });
    } else {
        // The flag handed to XYZtoLab asks for normalisation, hence the negation. The inverse
        // branch does not look at `absolute`; the option setup keeps the two flags from being
        // given together.
        runConversion(o, kXYZ, kLabNames,
                      [&](const MatrixRef& xyz) { return XYZtoLab(xyz, !o.absolute, white); });
    }
}

void runXYY(const ConversionOptions& o) {
    if (o.inverse) {
        runConversion(o, kxyY, kXYZNames, [](const MatrixRef& xyY) { return xyYtoXYZ(xyY); });
    } else {
        runConversion(o, kXYZ, kxyYNames, [](const MatrixRef& xyz) { return XYZtoxyY(xyz); });
    }
}

void runDeltaE(const DeltaEOptions& o) {
    // Both option checks come before the first read, so a wrong combination fails without touching
    // the input files.
    if (!o.de2000 && o.lux.empty()) {
        throw CommandError(kBadInput, "delta-e: --lux is required (or --de2000)");
    }
    if (o.lab && !o.de2000) {
        throw CommandError(kBadInput, "delta-e: --lab needs --de2000 (delta E plus takes XYZ)");
    }
    const OutputOptions output = o.common.outputOptions();
    const LayoutRequest layout = o.common.layout();
    // A copy, so that its `input` can be set to the option being read without changing the shared
    // kLab or kXYZ.
    Quantity colour = o.lab ? kLab : kXYZ;
    colour.input = "reference";
    const Samples reference = readSamples(o.reference, colour, layout, o.common.read("reference"));
    colour.input = "test";
    const Samples test = readSamples(o.test, colour, layout, o.common.read("test"));
    std::vector<MatrixRef> inputs = {reference.matrix, test.matrix};
    std::string sizes = "--reference " + std::to_string(reference.matrix->numCols()) +
                        " samples, --test " + std::to_string(test.matrix->numCols());
    if (!o.de2000) {
        double lux = 0;
        MatrixRef luxes = readLux(o.lux, reference.matrix->numCols(), layout, o.common.read("lux"));
        // A lux given as a plain number serves all samples and has no count worth reporting;
        // otherwise it is a file, and its count joins the sizes for the mismatch message.
        if (!parseNumber(o.lux, lux)) {
            sizes += ", --lux " + std::to_string(luxes->numCols());
        }
        // The order of `inputs` is fixed by compute below: reference, test, then lux, which is
        // there only without --de2000.
        inputs.push_back(luxes);
    }
    runningJob().size = std::to_string(reference.matrix->numCols()) + " samples";
    // CIEDE2000 works on Lab, so XYZ inputs are converted first unless --lab says they already
    // are. Delta E plus takes the XYZ matrices as read.
    const auto compute = [&](const std::vector<MatrixRef>& in) {
        return callLibrary("the inputs do not fit (" + sizes + ")", [&] {
            if (o.de2000) {
                return o.lab ? computeDeltaE2000(in[0], in[1])
                             : computeDeltaE2000(QZLUtil_XYZToLab(in[0]), QZLUtil_XYZToLab(in[1]));
            }
            return QZL_deltaEPlus(in[0], in[1], in[2]);
        });
    };
    // Counts are compared on the whole inputs, before the computation with progress starts, so the
    // message speaks of the user's sizes. With --de2000, 24 reference and 23 test samples give
    // "(--reference 24 samples, --test 23)".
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
    // The result has one row, and its layout, header choice and labels follow the reference, not
    // the test.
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

void addWhiteOptions(CLI::App& command, ConversionOptions& o) {
    command.add_option("--white", o.white,
                       "white point X,Y,Z (Y = 100) or a built-in light (D65 default, D50, A, ...; "
                       "quenzel simulate --list)");
}

} // namespace

// Binds the options of the three subcommands to the variables above and leaves the work to their
// callbacks. Each callback sets the running job's name first, because the run functions use it for
// the progress job and the result.
void addColourJobs(CLI::App& app) {
    CLI::App* lab = app.add_subcommand(
        "lab", "CIELAB of XYZ samples (normalised to Y = 100, white D65 unless told)");
    lab->add_option("XYZ", labOptions.input,
                    "XYZ samples (CSV; '-' standard input); with --inverse L, a, b")
        ->required();
    addWhiteOptions(*lab, labOptions);
    CLI::Option* absolute =
        lab->add_flag("--absolute", labOptions.absolute,
                      "no normalisation: XYZ on the white's scale, so L* is the real lightness");
    lab->add_flag("--inverse", labOptions.inverse, "XYZ (on the white's scale) of Lab samples")
        ->excludes(absolute);
    addCommonOptions(*lab, labOptions.common);
    lab->callback([] {
        runningJob().name = "lab";
        runLab(labOptions);
    });

    CLI::App* xyy = app.add_subcommand("xyy", "chromaticity x, y and luminance Y of XYZ samples");
    xyy->add_option("XYZ", xyyOptions.input,
                    "XYZ samples (CSV; '-' standard input); with --inverse x, y, Y")
        ->required();
    xyy->add_flag("--inverse", xyyOptions.inverse, "XYZ of xyY samples");
    addCommonOptions(*xyy, xyyOptions.common);
    xyy->callback([] {
        runningJob().name = "xyy";
        runXYY(xyyOptions);
    });

    CLI::App* deltaE = app.add_subcommand(
        "delta-e", "delta E plus (CIEDE2000 weighted by hue and lux) of test against reference");
    DeltaEOptions& o = deltaEOptions;
    deltaE->add_option("--reference", o.reference, "reference XYZ samples (CSV; '-' stdin)")
        ->required();
    deltaE->add_option("--test", o.test, "test XYZ samples, as many as the reference")->required();
    CLI::Option* lux = deltaE->add_option(
        "--lux", o.lux, "ambient illuminance in lux: one number for every sample, or a file");
    CLI::Option* de2000 = deltaE->add_flag("--de2000", o.de2000,
                                           "plain CIEDE2000 (of the Lab normalised to Y = 100)");
    // Not marked as required, because --de2000 replaces it; runDeltaE checks that one of the two
    // is given.
    lux->excludes(de2000);
    deltaE->add_flag("--lab", o.lab, "with --de2000: the inputs are L*, a*, b* already");
    // The listed names are the ones runDeltaE passes to common.read, so the two places must be
    // changed together.
    addCommonOptions(*deltaE, o.common, {"reference", "test", "lux"});
    deltaE->callback([] {
        runningJob().name = "delta-e";
        runDeltaE(deltaEOptions);
    });
}

} // namespace quenzel::cli
