// training: writes a training set for estimate and evaluate (--training) from
// the light models' families and the user's own spectra, and shows what it
// covers.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/jobs/Jobs.h"
#include "cli/jobs/TrainingSet.h"
#include "cli/options/Manual.h"
#include "cli/options/OptionValues.h"
#include "cli/report/Plot.h"
#include "fileio/AtomicFile.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

namespace {

// Option texts as the parser leaves them: addTrainingJobs binds them, runTraining reads them.
// Numbers stay text until the job runs, so an empty string can mean that the option was not given
// and a refusal can quote what was typed.
struct TrainingOptions {
    bool builtin = false, cie = false;
    std::string planckian, daylight, led, onePhosphor, rgb, rgbw, mixtures;
    std::vector<std::string> spectra;
    std::string grid = "360,830,1";
    std::string output, plot, digits;
    bool quiet = false;
} trainingOptions;

// The numbers of "A,B,…" given to `option`, exactly `count` of them.
std::vector<double> numbers(const std::string& option, const std::string& text, size_t count,
                            const char* form) {
    std::vector<double> values;
    std::stringstream fields(text);
    std::string field;
    while (std::getline(fields, field, ',')) {
        values.push_back(parseNumberOption(option, field));
    }
    // std::getline yields no last field after a closing comma, so "1,2,3," would split into three
    // values and pass a count of 3; the test of the last character catches it. Empty text yields
    // no values and fails on the count.
    if (values.size() != count || (!text.empty() && text.back() == ',')) {
        throw CommandError(kBadInput, option + " " + text + ": expected " + form);
    }
    return values;
}

// The number goes back to text so that parseCountOption, which also judges --one-phosphor and
// --mixtures, decides what may be a count.
uint64_t countOf(const std::string& option, double value) {
    return parseCountOption(option, shortest(value));
}

// Turns "2700,6500,5" into from 2700, to 6500, count 5. The order and limits of the temperatures
// are not looked at here; makeTrainingSet checks them before it computes a light.
KelvinRange kelvinRange(const std::string& option, const std::string& text) {
    const std::vector<double> v = numbers(option, text, 3, "FROM,TO,COUNT (K)");
    return {v[0], v[1], countOf(option, v[2])};
}

// "2700,6500,5,-0.01,0.01,3,6" asks for 5 × 3 = 15 targets with 6 band shapes at each, so at most
// 90 lights.
WhiteRange whiteRange(const std::string& option, const std::string& text) {
    const char* form = "CCT_FROM,CCT_TO,CCT_COUNT,DUV_FROM,DUV_TO,DUV_COUNT[,VARIANTS]";
    // Six commas mean that VARIANTS was given. With another number of commas 6 fields are
    // expected, so numbers() refuses a text that is too short or too long and shows the form.
    const size_t fields = std::count(text.begin(), text.end(), ',') == 6 ? 7 : 6;
    const std::vector<double> v = numbers(option, text, fields, form);
    return {{v[0], v[1], countOf(option, v[2])},
            v[3],
            v[4],
            countOf(option, v[5]),
            fields == 7 ? countOf(option, v[6]) : 1};
}

// The grid, the plot path and the digits are checked before the lights are computed, so a mistake
// there costs no work. The CSV is written before the plot, so it stays in place if the plot fails.
void runTraining(const TrainingOptions& o) {
    const Grid grid = parseGrid(o.grid);
    if (!o.plot.empty()) {
        checkPlotPath(o.plot);
    }
    // 0 stands for "not given", which trainingCSV takes as the shortest form; a typed 0 is
    // therefore refused below.
    const int digits =
        o.digits.empty() ? 0 : static_cast<int>(parseCountOption("--digits", o.digits));
    if (!o.digits.empty() && !(digits >= 1 && digits <= 17)) {
        throw CommandError(kBadInput, "--digits " + o.digits + ": from 1 to 17");
    }
    // The built-in families come first so that the options below overwrite them. An option
    // replaces the whole range: --builtin with --led 2700,6500,5,-0.01,0.01,3 also takes the
    // variants from 6 down to 1, since the text has no seventh number.
    TrainingFamilies families = o.builtin ? builtinTrainingFamilies() : TrainingFamilies{};
    // The flag can add the tables to a set but not take them out of the built-in one.
    families.cie = families.cie || o.cie;
    if (!o.planckian.empty()) {
        families.planckian = kelvinRange("--planckian", o.planckian);
    }
    if (!o.daylight.empty()) {
        families.daylight = kelvinRange("--daylight", o.daylight);
    }
    if (!o.led.empty()) {
        families.led = whiteRange("--led", o.led);
    }
    if (!o.onePhosphor.empty()) {
        families.onePhosphor = parseCountOption("--one-phosphor", o.onePhosphor);
    }
    if (!o.rgb.empty()) {
        families.rgb = whiteRange("--rgb", o.rgb);
    }
    if (!o.rgbw.empty()) {
        families.rgbw = whiteRange("--rgbw", o.rgbw);
    }
    if (!o.mixtures.empty()) {
        families.mixtures = parseCountOption("--mixtures", o.mixtures);
    }
    families.spectra = o.spectra;
    uint64_t unreachable = 0;
    const TrainingSet set = makeTrainingSet(families, grid, &unreachable);
    runningJob().size = std::to_string(set.lights.size()) + " lights";
    const std::string csv = trainingCSV(set, grid, digits);
    if (o.output.empty() || o.output == "-") {
        std::fputs(csv.c_str(), stdout);
    } else {
        writeFileAtomically(o.output, csv);
    }
    if (!o.plot.empty()) {
        writeCoveragePlot(o.plot, set, grid);
    }
    // The coverage goes to stderr so that a CSV on stdout can be piped on without it. --quiet also
    // silences the count of targets left out.
    if (!o.quiet) {
        std::fputs(coverageText(set, grid).c_str(), stderr);
        if (unreachable > 0) {
            std::fprintf(stderr,
                         "quenzel: training: %lu white targets (or variants of them) left out: "
                         "none of 50 drawn band shapes of the family can mix them (beyond the "
                         "spectral locus, or outside the bands' triangle)\n",
                         static_cast<unsigned long>(unreachable));
        }
    }
}

} // namespace

void addTrainingJobs(CLI::App& app) {
    CLI::App* training = app.add_subcommand(
        "training", "write a training set (for --training) from light models and your spectra");
    // CLI11 stores the parsed values through these references after this function has returned, so
    // they must refer to an object that outlives it, not to a local.
    TrainingOptions& o = trainingOptions;
    training->add_flag("--builtin", o.builtin,
                       "the families of the built-in training set (options below replace "
                       "a family's range)");
    training->add_flag("--cie", o.cie, "the CIE illuminant tables (A, D50 ... LED-V2)");
    numberValue(training->add_option("--planckian", o.planckian,
                                     "Planckian radiators, temperatures even in mired (K)"),
                "FROM,TO,COUNT");
    numberValue(training->add_option("--daylight", o.daylight,
                                     "CIE daylight, 4000 to 25000 K, even in mired"),
                "FROM,TO,COUNT");
    numberValue(training->add_option("--led", o.led,
                                     "phosphor-converted white LEDs (blue die, two phosphors): "
                                     "CCT from, to and count (even in mired), Duv from, to and "
                                     "count, and band shapes per target (default 1), as "
                                     "2700,6500,5,-0.01,0.01,3,6"),
                "TARGETS");
    numberValue(training->add_option("--one-phosphor", o.onePhosphor,
                                     "LEDs of a blue die and one yellow phosphor"),
                "COUNT");
    numberValue(training->add_option("--rgb", o.rgb,
                                     "RGB mixtures of narrow primaries, at targets as --led"),
                "TARGETS");
    numberValue(training->add_option("--rgbw", o.rgbw,
                                     "RGB whites with 1/4, 1/2 and 3/4 of the illuminance from "
                                     "a phosphor white, at targets as --led"),
                "TARGETS");
    numberValue(training->add_option("--mixtures", o.mixtures,
                                     "shares of each mixture pair (incandescent, daylight and "
                                     "LED whites)"),
                "COUNT");
    inputFile(training->add_option("--spectra", o.spectra,
                                   "your own spectra: CSV spectra files, ISD files (.isd) or "
                                   "folders of them"),
              "PATH");
    addGridOption(*training, o.grid);
    outputFile(training->add_option("-o,--output", o.output,
                                    "the training set (default: standard output)"));
    outputFile(training->add_option("--plot", o.plot,
                                    "also draw the lights on the xy diagram to this SVG file"));
    numberValue(training->add_option("--digits", o.digits,
                                     "significant digits of the values (default: each value's "
                                     "shortest round-trip form)"),
                "N");
    training->add_flag("-q,--quiet", o.quiet, "do not print the coverage");
    // The manual repeats figures that are fixed in the code: the default grid, the 100 lx, and the
    // 15 targets (5 CCTs × 3 Duvs) of its example. A change to them must be carried over here by
    // hand.
    setManual(
        *training,
        {{"[--builtin] [FAMILY OPTIONS] [--spectra PATH...] [-o FILE] [--plot FILE]"},
         {"Writes a training set for quenzel estimate --training and quenzel evaluate "
          "--training: a spectra file (a wavelength_nm column, a named column per light) of "
          "the light models' families, of your own spectra (--spectra: CSV spectra files, ISD "
          "files and folders of them), or of both merged. Each family option gives its range "
          "and count; --builtin gives every family of the built-in training set "
          "(data/quenzel_training_set.csv), and an option after it replaces that family. LED "
          "and RGB band shapes are drawn, per light, from the ranges of today's LEDs; a target "
          "that no drawn bands can mix (beyond the spectral locus) is left out and counted.",
          "Every light comes onto --grid (default 360-830 nm in 1 nm steps) as a measured "
          "spectrum does, the model lights evaluated at 1 nm first, and is scaled to 100 lx. "
          "The coverage (the count and, per family and over all, the CCT and Duv ranges and "
          "how many lie beyond |Duv| 0.05) goes to standard error; --plot draws every light on "
          "the xy diagram with the spectral and Planckian loci."},
         {},
         {{"quenzel training --builtin --spectra lamps/ -o station.csv",
           "the built-in set with the station's own lamps, for --training station.csv"},
          {"quenzel training --led 2700,6500,5,-0.006,0.006,3,4 --plot coverage.svg -o leds.csv",
           "white LEDs only, 4 band shapes at each of 15 targets, and their xy diagram"}},
         {"quenzel-estimate", "quenzel-evaluate"}});
    // The lambda captures nothing and reads the namespace-scope options, which CLI11 has filled by
    // the time it runs the callback. The job's size follows in runTraining, once the number of
    // lights is known.
    training->callback([] {
        runningJob().name = "training";
        runTraining(trainingOptions);
    });
}

} // namespace quenzel::cli
