/*
 * Assembles the command in a fixed order: the formatter and top-level manual, the version and help
 * subcommands, the groups of jobs, and last a pass over the subcommands present by then that makes
 * their options with values refuse empty text. When a line parses, the parse-complete callback
 * checks the use of standard input before the chosen subcommand's own callback runs. The rest
 * words messages: unknownOptionMessage rereads the raw words to name the first option the command
 * lacks, and likelyMeant ranks the known spellings by edit distance to suggest a replacement.
 */
#include "cli/command/Command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/jobs/Jobs.h"
#include "cli/options/Manual.h"
#include "cli/options/OptionValues.h"
#include "fileio/NumberText.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

namespace {

// Optimal string alignment distance: typos are mostly one letter left out,
// added, changed or two swapped.
size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b; the extra
    // row and column stand for the empty prefix, so either string may be empty.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap steps back two characters in both strings for a cost of 1, so --wihte is 1
            // away from --white instead of 2. The tests on i and j come first because they keep
            // the indices from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// Every spelling of the options of `command` ("-o", "--output", ...).
std::vector<std::string> spellings(const CLI::App& command) {
    std::vector<std::string> names;
    // CLI11 stores names without their dashes; they are put back so that the result compares
    // directly with words as typed.
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

// The options most like `typed`: the nearest by edit distance, if near
// enough to be what was meant, and any that `typed` begins.
} // namespace

std::vector<std::string> likelyMeant(const std::string& typed,
                                     const std::vector<std::string>& names) {
    // A name must be strictly nearer than this limit: the 6 characters of --whte give 3, so up to
    // 2 edits pass, while a short option such as -O gives 1 and passes only at distance 0, that
    // is, for -o.
    size_t best = typed.size() / 3 + 1;
    std::vector<std::string> nearest;
    for (const std::string& name : names) {
        const size_t distance = editDistance(lowerCase(typed), lowerCase(name));
        if (distance < best) {
            best = distance;
            nearest = {name};
        } else if (distance == best && !nearest.empty()) {
            // Ties are kept in the order of names. Until some name has beaten the starting limit,
            // an equal distance is still too far, hence the test for an empty list.
            nearest.push_back(name);
        }
    }
    for (const std::string& name : names) {
        // A beginning counts however much is left to type, but only from 4 characters on, so two
        // dashes and one letter do not bring up every option with that letter. Unlike the
        // distance, this comparison heeds letter case.
        if (typed.size() > 3 && name.compare(0, typed.size(), typed) == 0 &&
            std::find(nearest.begin(), nearest.end(), name) == nearest.end()) {
            nearest.push_back(name);
        }
    }
    return nearest;
}

namespace {

void addHelp(CLI::App& app) {
    // CLI11 writes the parsed word here and the callback reads it after this function has
    // returned, so it cannot be an ordinary local.
    static std::string topic;
    CLI::App* help = app.add_subcommand("help", "help on the command or one subcommand");
    // Names are collected inside the function, not beforehand, because makeCommand adds the job
    // subcommands after help.
    suggestedValue(help->add_option("SUBCOMMAND", topic, "the subcommand"), "SUBCOMMAND", [&app] {
        std::vector<std::string> names;
        for (const CLI::App* command : app.get_subcommands({})) {
            names.push_back(command->get_name());
        }
        return names;
    });
    setManual(*help, {{"[SUBCOMMAND]"},
                      {"Prints the help of quenzel, or of one subcommand (any letter case), as "
                       "quenzel SUBCOMMAND --help does."},
                      {{kSuccess, "success"}, {kBadInput, "an unknown subcommand"}},
                      {{"quenzel help evaluate", "the options of quenzel evaluate"}},
                      {}});
    help->callback([&app] {
        const auto formatter = app.get_formatter();
        if (topic.empty()) {
            std::fputs(formatter->make_help(&app, "quenzel", CLI::AppFormatMode::Normal).c_str(),
                       stdout);
            return;
        }
        CLI::App* command = findSubcommand(app, topic);
        if (!command) {
            throw CommandError(kBadInput, "help: unknown subcommand '" + topic +
                                              "'; subcommands: " + subcommandList(app));
        }
        std::fputs(
            formatter
                ->make_help(command, "quenzel " + command->get_name(), CLI::AppFormatMode::Normal)
                .c_str(),
            stdout);
    });
}

} // namespace

std::string versionText() {
    return "Quenzel " + QZL_getVersionInfo() + " (version number " +
           shortest(QuenzelVersionNumber) + ")";
}

std::string subcommandList(const CLI::App& app) {
    std::string list;
    // The empty filter makes CLI11 return every registered subcommand in the order of addition;
    // without an argument it would return just those met while parsing.
    for (const CLI::App* command : app.get_subcommands({})) {
        list += (list.empty() ? "" : ", ") + command->get_name();
    }
    return list;
}

CLI::App* findSubcommand(CLI::App& app, const std::string& name) {
    for (CLI::App* command : app.get_subcommands({})) {
        if (lowerCase(command->get_name()) == lowerCase(name)) {
            return command;
        }
    }
    return nullptr;
}

std::unique_ptr<CLI::App> makeCommand() {
    auto app = std::make_unique<CLI::App>(
        "quenzel: colour-science computations for ambient-light sensor tests.", "quenzel");
    // Before the subcommands, which take the formatter over.
    app->formatter(commandFormatter());
    app->require_subcommand(1);
    app->set_help_flag("-h,--help", "print this help and exit");
    app->set_version_flag("--version", versionText(), "print the version and exit");
    setManual(
        *app,
        {{"SUBCOMMAND [OPTIONS] [ARGUMENTS]", "help [SUBCOMMAND]", "--version"},
         {"The quenzel command runs the jobs of the Quenzel library on CSV files or on built-in "
          "example data: CIELAB and xyY of XYZ samples, delta E plus and CIEDE2000 of test "
          "against reference, the XYZ estimate of a sensor's raw counts, the counts a sensor "
          "reports for a light, the display white of the white-point adaptation, and the "
          "evaluation of a device against a reference instrument, to a verdict and a report, "
          "and training sets of light models and measured spectra for the estimate. "
          "Each subcommand has its own page, quenzel-SUBCOMMAND(1), and its own --help.",
          "Inputs are CSV files ('-' for standard input) with samples as rows (one measurement "
          "per line, as spreadsheets and instruments write them) or as columns (the library's "
          "layout), told by --samples-as-rows or --samples-as-columns, by a header line naming "
          "the quantities (X,Y,Z; L,a,b; x,y,Y; lux; ch1,...; any letter case), or by the shape "
          "where exactly one layout fits; a shape that fits both is refused, never guessed. "
          "Every field must be one number; 'nan' marks a missing value, and its sample's result "
          "is NaN. XYZ is on the scale Y = 100 for white unless told; lux is illuminance; counts "
          "are the sensor's raw counts.",
          "Results go to standard output, or with -o FILE to a file that appears only once it "
          "is complete, in the shortest form that reads back to the same double; --format json "
          "writes one document with a summary per column. Keywords (formats, light names, "
          "subcommands of help) are taken in any letter case."},
         [] {
             std::vector<std::pair<int, std::string>> status = standardExitStatus();
             status.emplace_back(
                 kFailingSamples,
                 "quenzel evaluate: some sample fails its limit (the verdict FAIL)");
             return status;
         }(),
         {{"quenzel lab --white D50 xyz.csv", "CIELAB of XYZ samples against a D50 white"},
          {"quenzel simulate --list", "the built-in lights"},
          {"quenzel evaluate --counts dut.csv --reference-spectra lights.csv --report "
           "report.html",
           "a device's verdict against a reference instrument, with an HTML report"},
          {"quenzel demo", "every job on built-in example data"}},
         {}});

    CLI::App* version = app->add_subcommand("version", "print the library version");
    setManual(*version, {{}, {"Prints the library's version."}, {}, {}, {}});
    version->callback([] { std::printf("%s\n", versionText().c_str()); });
    // The order of these calls is the order in which subcommandList, the man page and the
    // completion name the subcommands.
    addHelp(*app);
    addColourJobs(*app);
    addSensorJobs(*app);
    addAdaptJobs(*app);
    addEvaluateJobs(*app);
    addCalibrateJobs(*app);
    addTrainingJobs(*app);

    // An empty value is never meant: it is refused by every option, so that
    // `--lux ''` is not taken as no --lux, nor `--training ''` as the
    // built-in set.
    const CLI::Validator nonEmpty(
        [](std::string& value) { return value.empty() ? std::string("an empty value") : ""; }, "",
        "non-empty");
    // Has to follow the calls above, or a subcommand added later would be missed. CLI11 takes a
    // non-empty string from a validator as the error and an empty one as success.
    for (CLI::App* command : app->get_subcommands({})) {
        for (CLI::Option* option : command->get_options()) {
            if (takesValue(*option) && option->get_name() != "--help") {
                option->check(nonEmpty);
            }
        }
    }
    // Before any job runs: one input at most can be standard input.
    CLI::App* top = app.get();
    app->parse_complete_callback([top] {
        for (const CLI::App* command : top->get_subcommands()) {
            requireOneStandardInput(*command);
        }
    });
    return app;
}

std::string unknownOptionMessage(const CLI::App& command, const std::string& commandName, int argc,
                                 char** argv) {
    const std::vector<std::string> names = spellings(command);
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            break;
        }
        std::string typed;
        if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
            // --format=jsn is looked up as --format; without an equals sign find gives npos and
            // the whole word is kept.
            typed = word.substr(0, word.find('='));
        } else if (word.size() >= 2 && word[0] == '-' &&
                   std::isalpha(static_cast<unsigned char>(word[1]))) {
            // A short option may carry its value in the same word, so just the dash and letter
            // count: -oFILE becomes -o. The letter test above passes over negative numbers such as
            // -5 and a lone dash.
            typed = word.substr(0, 2);
        } else {
            continue;
        }
        if (std::find(names.begin(), names.end(), typed) != names.end()) {
            continue;
        }
        std::string message = typed + ": no such option of " + commandName;
        const std::vector<std::string> meant = likelyMeant(typed, names);
        if (!meant.empty()) {
            message += "; did you mean " + alternatives(meant) + "?";
        } else if (const CLI::App* parent = command.get_parent()) {
            // Nothing resembles the word, so look for its exact spelling among the options of the
            // parent's subcommands: it may be a right option given to the wrong one. The top-level
            // app has no parent and skips this.
            std::vector<std::string> others;
            for (const CLI::App* other : parent->get_subcommands({})) {
                const std::vector<std::string> theirs = spellings(*other);
                if (std::find(theirs.begin(), theirs.end(), typed) != theirs.end()) {
                    others.push_back("quenzel " + other->get_name());
                }
            }
            if (!others.empty()) {
                message += " (it is one of " + alternatives(others) + ")";
            }
        }
        return message;
    }
    return {};
}

} // namespace quenzel::cli
