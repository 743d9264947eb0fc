// What each option of the command takes as its value: a file to read or to
// write, a directory, a number, or one of a set of keywords. Declared once
// where the option is added, it gives the placeholder that --help and the man
// pages show (FILE, N, csv|json), the check of keywords in any letter case,
// and the values that shell completion offers.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace quenzel::cli {

/// The kinds of value an option takes.
enum class ValueKind {
    InputFile,  ///< a file to read; "-" is standard input
    OutputFile, ///< a file to write; "-" is standard output
    Directory,  ///< a directory
    Number,     ///< a number or a count; nothing to complete
    Text,       ///< other text of the user's (a column's name); nothing to complete
    Keyword,    ///< one of `words` (any letter case), or with `openWords` also other text
};

/// An option's value, as declared.
struct OptionValue {
    ValueKind kind = ValueKind::Number;
    /// The keywords (Keyword): made on demand, because some come from the
    /// data files.
    std::function<std::vector<std::string>()> words;
    /// The keywords are suggestions: other text is accepted too (a white as
    /// X,Y,Z, a light as 3000K), checked by the option's job.
    bool openWords = false;
};

/// Declares `option`'s value as a file to read, shown as `placeholder`.
CLI::Option* inputFile(CLI::Option* option, const std::string& placeholder = "FILE");
/// Declares `option`'s value as a file to write.
CLI::Option* outputFile(CLI::Option* option, const std::string& placeholder = "FILE");
/// Declares `option`'s value as a directory.
CLI::Option* directory(CLI::Option* option, const std::string& placeholder = "DIR");
/// Declares `option`'s value as a number (placeholder such as "N" or
/// "MIN,MAX,STEP"), parsed by the option's job.
CLI::Option* numberValue(CLI::Option* option, const std::string& placeholder);
/// Declares `option`'s value as text of the user's own (placeholder such as
/// "NAME"), checked by the option's job.
CLI::Option* textValue(CLI::Option* option, const std::string& placeholder);
/// Declares `option`'s value as one of `words`, taken in any letter case and
/// stored as the word is spelled in the list; anything else is refused with
/// "OPTION: 'TEXT' is not WHAT; expected A, B or C". Shown as "A|B|C" unless
/// a placeholder is given.
CLI::Option* keywordValue(CLI::Option* option, const std::vector<std::string>& words,
                          const std::string& what, const std::string& placeholder = "");
/// Declares `option`'s value as text of which `words` are the usual values
/// (offered by completion; checked by the option's job).
CLI::Option* suggestedValue(CLI::Option* option, const std::string& placeholder,
                            std::function<std::vector<std::string>()> words);

/// The declaration of `option`'s value, or null for a flag or an option
/// declared none of these ways.
const OptionValue* optionValue(const CLI::Option& option);

/// Whether `option` takes a value (a flag does not).
inline bool takesValue(const CLI::Option& option) {
    return option.get_items_expected_max() > 0;
}

/// "A, B or C" (or another conjunction: "A and B").
std::string alternatives(const std::vector<std::string>& words,
                         const std::string& conjunction = "or");

/// Throws CommandError (bad input) "OPTION and OPTION both read standard
/// input ('-'); only one input can be standard input" when more than one
/// value of input-file options (positionals included) of `command` is "-".
void requireOneStandardInput(const CLI::App& command);

} // namespace quenzel::cli
