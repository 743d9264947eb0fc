// The quenzel command as one CLI11 app: its subcommands, options, values and
// manuals, made by one function for the command itself and for its man pages
// and completion (CommandDocs), so that all of them show the same options.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quenzel::cli {

/// The whole command. The app's callbacks run the jobs; they refer to
/// storage that lives as long as the process.
std::unique_ptr<CLI::App> makeCommand();

/// "Quenzel 1.0.0 (version number 1)".
std::string versionText();

/// The subcommands of `app`, "lab, xyy, ...".
std::string subcommandList(const CLI::App& app);

/// The subcommand of `app` named `name` in any letter case, or null.
CLI::App* findSubcommand(CLI::App& app, const std::string& name);

/// The names of `names` that `typed` was likely meant to be: the nearest by
/// edit distance (letters left out, added, changed, swapped) if near
/// enough, and those that `typed` begins; empty when none is near.
std::vector<std::string> likelyMeant(const std::string& typed,
                                     const std::vector<std::string>& names);

/// Why the command line `argv` does not parse, in a user's words, when the
/// reason is an option `command` does not have ("--whte: no such option of
/// quenzel lab; did you mean --white?"); empty when every option is known.
std::string unknownOptionMessage(const CLI::App& command, const std::string& commandName, int argc,
                                 char** argv);

} // namespace quenzel::cli
