// The man pages and the bash completion of the command, written from the
// same CLI11 app, option values and manuals as its --help (makeCommand), so
// that a new option appears in all of them at once.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace quenzel::cli {

/// What the pages describe.
struct ManPageContext {
    std::string version; ///< "1.0.0"
};

/// The man page (roff, man macros) of `command`: the app itself gives
/// quenzel(1), a subcommand quenzel-NAME(1). Sections NAME, SYNOPSIS,
/// DESCRIPTION, (SUBCOMMANDS,) OPTIONS, EXIT STATUS, ENVIRONMENT, FILES,
/// EXAMPLES and SEE ALSO.
std::string manPage(const CLI::App& command, const ManPageContext& context);

/// The bash completion script of `app`: its subcommands, each one's options,
/// and each option's values (keywords, files or directories; nothing for
/// numbers), in any letter case.
std::string bashCompletion(const CLI::App& app);

/// The options of `app`'s subcommands that take a value but declare no kind
/// of value (OptionValues), as "quenzel SUBCOMMAND --option" lines: they
/// would show CLI11's placeholder TEXT and complete nothing.
std::string undeclaredOptionValues(const CLI::App& app);

} // namespace quenzel::cli
