// The manual of the command and of each subcommand: the synopsis, the
// description, the exit statuses and the examples, written once beside the
// options and shown both by --help (after the options) and by the man pages
// (CommandDocs), so that the two cannot drift.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quenzel::cli {

/// A command line with what it does.
struct Example {
    std::string command;
    std::string effect;
};

/// The manual of one (sub)command. Texts are plain: option names, files and
/// values as typed; a paragraph is one string.
struct Manual {
    /// Synopsis lines after "quenzel SUBCOMMAND"; empty: "[OPTIONS]" and the
    /// positionals, as CLI11 makes them.
    std::vector<std::string> synopsis;
    std::vector<std::string> description;
    /// Exit statuses with their meanings; empty: standardExitStatus().
    std::vector<std::pair<int, std::string>> exitStatus;
    std::vector<Example> examples;
    /// Related pages ("quenzel-estimate"); quenzel(1) is always there.
    std::vector<std::string> seeAlso;
};

/// 0, 1 and 2 with their meanings, as every subcommand ends.
std::vector<std::pair<int, std::string>> standardExitStatus();

/// The environment variables the command reads, with their effect.
std::vector<std::pair<std::string, std::string>> environmentVariables();

/// The built-in tables in the command's data directory, with what they hold.
std::vector<std::pair<std::string, std::string>> dataFiles();

/// Records `manual` as the manual of `command` (the exit statuses filled in
/// when it gives none) and shows it at the end of its --help.
void setManual(CLI::App& command, Manual manual);

/// The manual of `command`; an empty one (with the standard exit statuses)
/// when none was set.
const Manual& manualOf(const CLI::App& command);

/// The synopsis lines of `command` without the command's name: the
/// manual's, else "[OPTIONS]" and the positionals.
std::vector<std::string> synopsisOf(const CLI::App& command);

/// The formatter of the command's help: its usage lines are the synopsis.
std::shared_ptr<CLI::Formatter> commandFormatter();

} // namespace quenzel::cli
