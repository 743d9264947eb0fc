// training: writes a training set for estimate and evaluate (--training) from
// the light models' families and the user's own spectra, and shows what it
// covers.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/AtomicFile.h"
#include "cli/Jobs.h"
#include "cli/Plot.h"
#include "cli/TrainingSet.h"

namespace quenzel::cli {

namespace {

// An empty text means that the option was not given, so its family is left as it is. The one
// instance has static lifetime, since the parser refers to its fields and the callback reads them
// after registration.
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
    // An empty field in the middle, as in "1,,2", reaches parseNumberOption and is refused there
    // as an empty value.
    while (std::getline(fields, field, ',')) {
        values.push_back(parseNumberOption(option, field));
    }
    // std::getline yields no last empty field, so "2000,10000,50," also gives three numbers; only
    // the test for a trailing comma refuses it.
    if (values.size() != count || (!text.empty() && text.back() == ',')) {
        throw CommandError(kBadInput, option + " " + text + ": expected " + form);
    }
    return values;
}

// Goes back through text so that the rules for counts apply to a number already parsed: 50 passes,
// while 2.5 and -1 are refused with the usual message.
uint64_t countOf(const std::string& option, double value) {
    return parseCountOption(option, shortest(value));
}

// Only COUNT is checked beyond being a number; the order and limits of FROM and TO are not looked
// at here.
KelvinRange kelvinRange(const std::string& option, const std::string& text) {
    const std::vector<double> v = numbers(option, text, 3, "FROM,TO,COUNT (K)");
    return {v[0], v[1], countOf(option, v[2])};
}

WhiteRange whiteRange(const std::string& option, const std::string& text) {
    const char* form = "CCT_FROM,CCT_TO,CCT_COUNT,DUV_FROM,DUV_TO,DUV_COUNT[,VARIANTS]";
    // Six commas mean that the optional VARIANTS is present. Any other number of commas is held to
    // the six-field form, so numbers() reports it. 2700,6500,5,-0.01,0.01,3,6 has seven fields and
    // gives 6 variants; without the last field it gives 1.
    const size_t fields = std::count(text.begin(), text.end(), ',') == 6 ? 7 : 6;
    const std::vector<double> v = numbers(option, text, fields, form);
    return {{v[0], v[1], countOf(option, v[2])},
            v[3],
            v[4],
            countOf(option, v[5]),
            fields == 7 ? countOf(option, v[6]) : 1};
}

// Options are checked first, then the set is made, and output comes last, so a bad option or a
// failed computation leaves no partial result.
void runTraining(const TrainingOptions& o) {
    const Grid grid = parseGrid(o.grid);
    // Checked up front, because the plot itself is drawn only after the whole set has been
    // computed and written.
    if (!o.plot.empty()) {
        checkPlotPath(o.plot);
    }
    // 0 stands for the shortest round-trip form and is the value without the option, so an
    // explicit --digits 0 is refused below.
    const int digits =
        o.digits.empty() ? 0 : static_cast<int>(parseCountOption("--digits", o.digits));
    if (!o.digits.empty() && !(digits >= 1 && digits <= 17)) {
        throw CommandError(kBadInput, "--digits " + o.digits + ": from 1 to 17");
    }
    // Starts from the built-in families or from the defaults, and each option given then replaces
    // its own family. With --builtin --led ..., the LED range changes and the other families stay.
    TrainingFamilies families = o.builtin ? builtinTrainingFamilies() : TrainingFamilies{};
    // --cie can only switch the tables on; leaving it out does not remove them from the built-in
    // families.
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
    // The text is complete in memory before anything is written.
    const std::string csv = trainingCSV(set, grid, digits);
    if (o.output.empty() || o.output == "-") {
        std::fputs(csv.c_str(), stdout);
    } else {
        writeFileAtomically(o.output, csv);
    }
    // Drawn after the set is out, so an error in drawing does not cost the user the training set.
    if (!o.plot.empty()) {
        writeCoveragePlot(o.plot, set, grid);
    }
    // Goes to standard error, because standard output may be carrying the CSV itself.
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

// Registers its own --output and --quiet instead of calling addCommonOptions, whose layout, skip,
// format and thread options have no use in this job.
void addTrainingJobs(CLI::App& app) {
    CLI::App* training = app.add_subcommand(
        "training", "write a training set (for --training) from light models and your spectra");
    // The parser binds to the fields of the static object through this reference, so it must not
    // become a local copy.
    TrainingOptions& o = trainingOptions;
    training->add_flag("--builtin", o.builtin,
                       "the families of the built-in training set (options below replace "
                       "a family's range)");
    training->add_flag("--cie", o.cie, "the CIE illuminant tables (A, D50 ... LED-V2)");
    training->add_option("--planckian", o.planckian,
                         "Planckian radiators FROM,TO,COUNT (K, even in mired)");
    training->add_option("--daylight", o.daylight,
                         "CIE daylight FROM,TO,COUNT (K, 4000 to 25000, even in mired)");
    training->add_option("--led", o.led,
                         "phosphor-converted white LEDs (blue die, two phosphors): CCT from, "
                         "to and count (even in mired), Duv from, to and count, and band shapes "
                         "per target (default 1), as 2700,6500,5,-0.01,0.01,3,6");
    training->add_option("--one-phosphor", o.onePhosphor,
                         "COUNT LEDs of a blue die and one yellow phosphor");
    training->add_option("--rgb", o.rgb,
                         "RGB mixtures of narrow primaries at the same form of targets");
    training->add_option("--rgbw", o.rgbw,
                         "RGB whites with 1/4, 1/2 and 3/4 of the illuminance from a phosphor "
                         "white, at the same form of targets");
    training->add_option("--mixtures", o.mixtures,
                         "COUNT shares of each mixture pair (incandescent, daylight and LED "
                         "whites)");
    // Bound to a vector, so one --spectra takes several paths.
    training->add_option("--spectra", o.spectra,
                         "your own spectra: CSV spectra files, ISD files (.isd) or folders "
                         "of them");
    // The help shows 360,830,1 as the default here, taken from the initial value of o.grid, and
    // not the grid of estimate and simulate.
    addGridOption(*training, o.grid);
    training->add_option("-o,--output", o.output,
                         "the training set file (default: standard output)");
    training->add_option("--plot", o.plot,
                         "also draw the lights on the xy diagram to this SVG file");
    training->add_option("--digits", o.digits,
                         "significant digits of the values (default: each value's shortest "
                         "round-trip form)");
    training->add_flag("-q,--quiet", o.quiet, "do not print the coverage");
    training->footer(
        "Every light comes onto --grid (default 360-830 nm in 1 nm steps) as a measured "
        "spectrum does; model lights are evaluated at 1 nm first. The coverage (count, CCT "
        "and Duv ranges per family) goes to standard error. The file is a spectra file for "
        "quenzel estimate --training and quenzel evaluate --training.");
    // Runs once parsing has filled trainingOptions; the job name is set before the work starts.
    training->callback([] {
        runningJob().name = "training";
        runTraining(trainingOptions);
    });
}

} // namespace quenzel::cli
