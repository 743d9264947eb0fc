/*
 * Gives each CLI11 command a manual and builds its help from it. setManual completes the exit
 * statuses, renders the footer text once and then stores the manual in a map keyed by the
 * command's address. manualOf reads that map, synopsisOf builds on manualOf, and CommandFormatter
 * turns the synopsis into usage lines each time help is printed. So the usage reflects the options
 * present at that moment, while the footer stays as setManual rendered it.
 */
#include "cli/options/Manual.h"

#include <map>
#include <sstream>

#include "fileio/CommandError.h"

namespace quenzel::cli {

namespace {

// The key is the App's address, so a command must stay where it is for as long as its manual is
// wanted. The map is built on first use and has no lock.
std::map<const CLI::App*, Manual>& manuals() {
    static std::map<const CLI::App*, Manual> map;
    return map;
}

// The manual as plain text for the end of --help.
std::string helpFooter(const Manual& manual) {
    std::string text;
    for (const std::string& paragraph : manual.description) {
        text += paragraph + "\n\n";
    }
    // Printed without a test for emptiness, because setManual has put in the standard statuses
    // before it calls this.
    text += "Exit status:\n";
    for (const auto& [status, meaning] : manual.exitStatus) {
        text += "  " + std::to_string(status) + "  " + meaning + "\n";
    }
    if (!manual.examples.empty()) {
        text += "\nExamples:\n";
        for (const Example& example : manual.examples) {
            text += "  " + example.command + "\n      " + example.effect + "\n";
        }
    }
    return text;
}

class CommandFormatter : public CLI::Formatter {
  public:
    // CLI11 puts two blank lines before each option group after the first.
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override {
        std::string help = CLI::Formatter::make_help(app, std::move(name), mode);
        // Searching again from the same position handles longer runs: four newlines shrink to
        // three, then to two, and only then does the search move on. Two newlines, one blank line,
        // are the most that stay.
        for (size_t at = help.find("\n\n\n"); at != std::string::npos;
             at = help.find("\n\n\n", at)) {
            help.erase(at, 1);
        }
        return help;
    }

    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage;
        for (const std::string& line : synopsisOf(*app)) {
            // The padding is seven spaces, as wide as "Usage: ", so that further synopsis lines
            // align under the first.
            usage += (usage.empty() ? "Usage: " : "       ") + name + " " + line + "\n";
        }
        return usage;
    }
};

} // namespace

std::vector<std::pair<int, std::string>> standardExitStatus() {
    return {{kSuccess, "success"},
            {kNoResult, "no result: a sample without one (NaN where the inputs held numbers), "
                        "out of memory, or an output that could not be written"},
            {kBadInput, "bad input: an option, a value or a file that cannot be used (one line on "
                        "standard error says which and where)"}};
}

std::vector<std::pair<std::string, std::string>> environmentVariables() {
    return {{"QUENZEL_DATA_DIR",
             "the directory of the built-in tables (cie1931_2deg_cmf.csv, cie_illuminants.csv) "
             "instead of the command's share/quenzel directory"},
            {"TMPDIR", "where quenzel demo makes its output folder when the command is installed "
                       "(default /tmp)"}};
}

std::vector<std::pair<std::string, std::string>> dataFiles() {
    return {{"cie1931_2deg_cmf.csv",
             "the CIE 1931 2 degree colour-matching functions, the built-in --cmfs"},
            {"cie_illuminants.csv", "the CIE illuminants: the built-in lights (quenzel simulate "
                                    "--list), whites (--white) and part of the training set"},
            {"quenzel_training_set.csv",
             "the built-in training set (quenzel training --builtin): the CIE illuminants and "
             "the light models' Planckians, daylight, LEDs, RGB and mixtures"}};
}

// The order matters: the statuses must be complete before the footer is rendered, and the footer
// must be rendered before the manual is moved into the map. A second call for the same command
// replaces both.
void setManual(CLI::App& command, Manual manual) {
    if (manual.exitStatus.empty()) {
        manual.exitStatus = standardExitStatus();
    }
    command.footer(helpFooter(manual));
    manuals()[&command] = std::move(manual);
}

const Manual& manualOf(const CLI::App& command) {
    const auto found = manuals().find(&command);
    if (found != manuals().end()) {
        // The reference stays valid while other manuals are added, since a std::map doesn't move
        // its elements.
        return found->second;
    }
    // Static because a reference to it is returned. The values follow the field order of Manual,
    // where the exit statuses come third.
    static const Manual empty{{}, {}, standardExitStatus(), {}, {}};
    return empty;
}

std::vector<std::string> synopsisOf(const CLI::App& command) {
    const Manual& manual = manualOf(command);
    if (!manual.synopsis.empty()) {
        return manual.synopsis;
    }
    std::string line;
    if (!command.get_options([](const CLI::Option* o) { return o->nonpositional(); }).empty()) {
        line = "[OPTIONS]";
    }
    // CLI11's own formatter writes the positionals, putting optional ones in brackets.
    const CLI::Formatter plain;
    for (const CLI::Option* positional :
         command.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        line += (line.empty() ? "" : " ") + plain.make_option_usage(positional);
    }
    // The empty filter selects every declared subcommand; called without an argument,
    // get_subcommands would give those parsed so far, which is none when help is built beforehand.
    if (!command.get_subcommands({}).empty()) {
        line += (line.empty() ? "" : " ") + std::string("SUBCOMMAND");
    }
    return {line};
}

std::shared_ptr<CLI::Formatter> commandFormatter() {
    return std::make_shared<CommandFormatter>();
}

} // namespace quenzel::cli
