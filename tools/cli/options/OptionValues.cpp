/*
 * Remembers, per CLI11 option, what kind of value it takes. The declaring functions go through
 * declare, which sets the placeholder and stores an OptionValue under the option's address;
 * optionValue looks it up later. keywordValue also installs a check that runs during parsing,
 * whereas requireOneStandardInput needs a command already parsed, because it examines the results.
 */
#include "cli/options/OptionValues.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "fileio/CSVReader.h"
#include "fileio/CommandError.h"

namespace quenzel::cli {

namespace {

std::map<const CLI::Option*, OptionValue>& declarations() {
    static std::map<const CLI::Option*, OptionValue> map;
    return map;
}

// Returns the option so that calls such as group() can be chained. Declaring an option again
// overwrites its earlier entry.
CLI::Option* declare(CLI::Option* option, const std::string& placeholder, OptionValue value) {
    option->type_name(placeholder);
    declarations()[option] = std::move(value);
    return option;
}

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

} // namespace

std::string alternatives(const std::vector<std::string>& words, const std::string& conjunction) {
    // Lists of none or one need no conjunction, and the code below needs a last word. For A, B and
    // C it joins the first two to "A, B", then adds " or C".
    if (words.size() < 2) {
        return joined(words, "");
    }
    return joined({words.begin(), words.end() - 1}, ", ") + " " + conjunction + " " + words.back();
}

CLI::Option* inputFile(CLI::Option* option, const std::string& placeholder) {
    // The empty braces leave `words` an empty std::function, which throws when called; test it
    // before use for kinds other than Keyword.
    return declare(option, placeholder, {ValueKind::InputFile, {}, false});
}

CLI::Option* outputFile(CLI::Option* option, const std::string& placeholder) {
    return declare(option, placeholder, {ValueKind::OutputFile, {}, false});
}

CLI::Option* directory(CLI::Option* option, const std::string& placeholder) {
    return declare(option, placeholder, {ValueKind::Directory, {}, false});
}

CLI::Option* numberValue(CLI::Option* option, const std::string& placeholder) {
    return declare(option, placeholder, {ValueKind::Number, {}, false});
}

CLI::Option* textValue(CLI::Option* option, const std::string& placeholder) {
    return declare(option, placeholder, {ValueKind::Text, {}, false});
}

// Uses transform rather than check because CLI11 writes a transform's change back to the value:
// "JSON" is stored as "json", so later code can compare exactly. A non-empty return is CLI11's
// signal to refuse the value. The lambda copies `words`, since the caller's list may be a
// temporary.
CLI::Option* keywordValue(CLI::Option* option, const std::vector<std::string>& words,
                          const std::string& what, const std::string& placeholder) {
    // The validator's description stays empty: CLI11 would append it to the
    // placeholder.
    option->transform(CLI::Validator(
        [words, what](std::string& value) -> std::string {
            for (const std::string& word : words) {
                if (lowerCase(word) == lowerCase(value)) {
                    value = word;
                    return "";
                }
            }
            return "'" + value + "' is not " + what + "; expected " + alternatives(words);
        },
        "", "keyword"));
    return declare(option, placeholder.empty() ? joined(words, "|") : placeholder,
                   {ValueKind::Keyword, [words] { return words; }, false});
}

CLI::Option* suggestedValue(CLI::Option* option, const std::string& placeholder,
                            std::function<std::vector<std::string>()> words) {
    // No validator is added, so CLI11 accepts other text as well; the final true records that.
    return declare(option, placeholder, {ValueKind::Keyword, std::move(words), true});
}

// The pointer leads into the map and stays good when further options are declared.
const OptionValue* optionValue(const CLI::Option& option) {
    const auto found = declarations().find(&option);
    return found == declarations().end() ? nullptr : &found->second;
}

void requireOneStandardInput(const CLI::App& command) {
    std::vector<std::string> readers;
    for (const CLI::Option* option : command.get_options()) {
        const OptionValue* value = optionValue(*option);
        if (!value || value->kind != ValueKind::InputFile) {
            continue;
        }
        for (const std::string& result : option->results()) {
            if (result == "-") {
                // Added once per "-", not once per option, so an option given "-" twice counts as
                // two readers.
                readers.push_back(option->get_name());
            }
        }
    }
    if (readers.size() < 2) {
        return;
    }
    std::vector<std::string> options = readers;
    // std::unique removes only neighbours, which is enough: the values of one option were added in
    // a row.
    options.erase(std::unique(options.begin(), options.end()), options.end());
    const std::string who = options.size() == 1 ? options[0] + " names standard input ('-') " +
                                                      std::to_string(readers.size()) + " times"
                            : readers.size() == 2
                                ? alternatives(readers, "and") + " both name standard input ('-')"
                                : alternatives(readers, "and") + " all name standard input ('-')";
    throw CommandError(kBadInput, who + "; only one input can be standard input");
}

} // namespace quenzel::cli
