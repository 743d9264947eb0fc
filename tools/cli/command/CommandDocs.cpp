/*
 * Renders a CLI11 app as text, either a roff man page or a bash completion script, by walking its
 * subcommands, options and manuals without changing them. manPage appends section after section to
 * one string, sending variable text through roff or emphasised so that only the markup added here
 * acts as markup. bashCompletion generates two sets of case arms, the settings of each subcommand
 * and the value of each option, and sets them between fixed pieces of script. The two sides meet
 * in valueCompletion, whose way names must be labels that the script's _quenzel_complete knows;
 * undeclaredOptionValues finds the options for which it has nothing to go by.
 */
#include "cli/command/CommandDocs.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "cli/options/Manual.h"
#include "cli/options/OptionValues.h"

namespace quenzel::cli {

namespace {

// Text as roff reads it literally: backslashes, hyphens (so that options
// copy as typed) and a leading dot or quote.
std::string roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // The zero-width \& keeps roff from taking the line as a request. Only the start of the text
    // is guarded, so a text must not hold a line break followed by a dot or quote.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out = "\\&" + out;
    }
    return out;
}

bool isPlaceholderChar(char c) {
    // The casts matter: passing a negative char to the cctype functions is undefined behaviour.
    return std::isupper(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) || c == '_';
}

// A synopsis or option line with option names in bold and placeholders
// (words in capitals: FILE, MIN,MAX,STEP, X,Y,Z) in italics.
std::string emphasised(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Marking starts only at the beginning or after one of these characters, so the hyphens
        // and capitals inside a word are left alone. Because the equals sign is among them,
        // --output=FILE comes out as a bold --output, a plain equals sign and an italic FILE.
        const bool startsWord =
            i == 0 || std::string(" [(|=").find(text[i - 1]) != std::string::npos;
        // A dash followed by a space or by nothing, such as the one for standard input, is not an
        // option and falls through to the last branch. The run always takes at least the dash
        // itself, so the loop advances.
        if (c == '-' && startsWord && i + 1 < text.size() && text[i + 1] != ' ') {
            size_t end = i;
            while (end < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
                ++end;
            }
            out += "\\fB" + roff(text.substr(i, end - i)) + "\\fR";
            i = end;
        } else if (startsWord && isPlaceholderChar(c) &&
                   std::isupper(static_cast<unsigned char>(c))) {
            size_t end = i;
            // Commas belong to the run so that X,Y,Z is one placeholder. For a prose word such as
            // Prints the run is the single letter P, which the length test below leaves upright;
            // the other letters then follow one by one.
            while (end < text.size() && (isPlaceholderChar(text[end]) || text[end] == ',')) {
                ++end;
            }
            const std::string word = text.substr(i, end - i);
            // "X" alone or a capitalised word of prose stays upright.
            const bool placeholder =
                word.size() > 1 && std::all_of(word.begin(), word.end(), [](char w) {
                    return isPlaceholderChar(w) || w == ',';
                });
            out += placeholder ? "\\fI" + roff(word) + "\\fR" : roff(word);
            i = end;
        } else {
            // Since roff sees one character at a time here, a dot or quote gets its \& even in the
            // middle of a line, where it prints nothing and does no harm.
            out += roff(std::string(1, c));
            ++i;
        }
    }
    return out;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string pageName(const CLI::App& command) {
    return command.get_parent() ? "quenzel-" + command.get_name() : "quenzel";
}

std::string invocation(const CLI::App& command) {
    return command.get_parent() ? "quenzel " + command.get_name() : "quenzel";
}

std::vector<std::string> spellingsOf(const CLI::Option& option) {
    // Short names come before long ones, and the dashes that CLI11 strips are restored. A purely
    // positional argument has no such names and gives an empty list.
    std::vector<std::string> names;
    for (const std::string& name : option.get_snames()) {
        names.push_back("-" + name);
    }
    for (const std::string& name : option.get_lnames()) {
        names.push_back("--" + name);
    }
    return names;
}

std::string optionNames(const CLI::Option& option) {
    if (option.get_positional()) {
        return option.get_name();
    }
    std::string names;
    for (const std::string& name : option.get_snames()) {
        names += (names.empty() ? "-" : ", -") + name;
    }
    for (const std::string& name : option.get_lnames()) {
        names += (names.empty() ? "--" : ", --") + name;
    }
    return names;
}

bool takesSeveral(const CLI::Option& option) {
    // CLI11 uses this very large count for an option without an upper limit, so one that takes a
    // fixed number of values, say 3, does not count as taking several.
    return option.get_expected_max() >= CLI::detail::expected_max_vector_size;
}

// The option's tag: its names and placeholder ("-o, --output FILE").
std::string optionTag(const CLI::Option& option) {
    if (option.get_positional()) {
        return "\\fI" + roff(option.get_name()) + "\\fR";
    }
    std::string tag = emphasised(optionNames(option));
    if (takesValue(option)) {
        tag +=
            " \\fI" + roff(option.get_type_name()) + "\\fR" + (takesSeveral(option) ? "..." : "");
    }
    return tag;
}

// What the help shows beside an option, as sentences.
std::string optionText(const CLI::Option& option) {
    std::string text = option.get_description();
    if (!text.empty()) {
        text += text.back() == '.' ? "" : ".";
    }
    if (takesSeveral(option)) {
        text += " One or more, each a word of its own.";
    }
    if (option.get_required()) {
        text += " Required.";
    }
    std::vector<std::string> excluded;
    for (const CLI::Option* other : option.get_excludes()) {
        excluded.push_back(other->get_name());
    }
    // CLI11 keeps the excluded options in a set of pointers, whose order follows memory addresses.
    // Sorting by name keeps the page the same from run to run.
    std::sort(excluded.begin(), excluded.end());
    if (!excluded.empty()) {
        text += " Not with " + alternatives(excluded) + ".";
    }
    return roff(text);
}

void section(std::string& page, const std::string& name) {
    page += ".SH " + name + "\n";
}

void paragraphs(std::string& page, const std::vector<std::string>& texts) {
    bool first = true;
    for (const std::string& text : texts) {
        if (!first) {
            page += ".PP\n";
        }
        page += roff(text) + "\n";
        first = false;
    }
}

void optionsSection(std::string& page, const CLI::App& command) {
    const std::vector<const CLI::Option*> options = command.get_options();
    std::vector<std::string> groups;
    for (const CLI::Option* option : options) {
        // Groups are listed in the order in which their first option appears. An empty group name
        // is CLI11's way of hiding an option from the help, so those options stay off the page
        // too.
        if (!option->get_group().empty() &&
            std::find(groups.begin(), groups.end(), option->get_group()) == groups.end()) {
            groups.push_back(option->get_group());
        }
    }
    section(page, "OPTIONS");
    for (const CLI::Option* option : options) {
        if (option->get_positional()) {
            page += ".TP\n" + optionTag(*option) + "\n" + optionText(*option) + "\n";
        }
    }
    for (const std::string& group : groups) {
        // Options is CLI11's default group and would only repeat the section's title, so it gets
        // no subheading.
        if (group != "Options") {
            page += ".SS " + roff(group) + "\n";
        }
        for (const CLI::Option* option : options) {
            if (option->get_group() == group && !option->get_positional()) {
                page += ".TP\n" + optionTag(*option) + "\n" + optionText(*option) + "\n";
            }
        }
    }
}

// The words that complete a value of `option`, as a bash word list, and the
// way: "words", "files", "directories" or "none".
std::pair<std::string, std::string> valueCompletion(const CLI::Option& option) {
    // The first of the returned pair is the way and the second the word list, which is empty
    // except for keywords. A value nobody declared completes as none, the same as a number or free
    // text.
    const OptionValue* value = optionValue(option);
    if (!value) {
        return {"none", ""};
    }
    switch (value->kind) {
    case ValueKind::InputFile:
    case ValueKind::OutputFile:
        return {"files", ""};
    case ValueKind::Directory:
        return {"directories", ""};
    case ValueKind::Number:
    case ValueKind::Text:
        return {"none", ""};
    case ValueKind::Keyword: {
        std::string words;
        for (const std::string& word : value->words()) {
            // The script splits this list at blanks, so a keyword containing one would be offered
            // as two words.
            words += (words.empty() ? "" : " ") + word;
        }
        return {"words", words};
    }
    }
    return {"none", ""};
}

std::string bashQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes in bash, so a quote closes the string, adds
        // an escaped quote and opens it again: it's becomes 'it'\''s'. Empty text still gives a
        // pair of quotes, which keeps the assignments whole.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The options of `command` as bash sets them for completion: `options`
// (every spelling), `several` (those taking several values), `positional`
// and `positional_words` (how its arguments complete).
std::string completionSettings(const CLI::App& command, const std::string& positionalWords = "") {
    std::string options, several;
    // A subcommand without positional arguments offers its options where an argument would stand.
    std::pair<std::string, std::string> positional{"options", ""};
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional()) {
            positional = valueCompletion(*option);
            continue;
        }
        for (const std::string& name : spellingsOf(*option)) {
            options += (options.empty() ? "" : " ") + name;
            if (takesSeveral(*option)) {
                several += (several.empty() ? "" : " ") + name;
            }
        }
    }
    // Used for the top-level app, whose first argument is a subcommand name and not a declared
    // option.
    if (!positionalWords.empty()) {
        positional = {"words", positionalWords};
    }
    return "options=" + bashQuoted(options) + " several=" + bashQuoted(several) +
           " positional=" + positional.first + " positional_words=" + bashQuoted(positional.second);
}

// The case arms "SUBCOMMAND OPTION") way=...; words=... ;; of `command`'s
// options that take a value.
std::string valueArms(const CLI::App& command, const std::string& key) {
    std::string arms;
    for (const CLI::Option* option : command.get_options()) {
        // Flags get no arm, which leaves way empty in the script and tells it that the next word
        // is not their value. An option with an undeclared value does get one, with way=none, so
        // nothing is offered there.
        if (option->get_positional() || !takesValue(*option)) {
            continue;
        }
        std::string pattern;
        for (const std::string& name : spellingsOf(*option)) {
            // The spellings of one option share an arm as alternatives. The key evaluate with
            // --counts gives the pattern "evaluate --counts", quoted because it holds the blank
            // that joins subcommand and option in the script.
            pattern += (pattern.empty() ? "" : "|") + std::string("\"") + key + " " + name + "\"";
        }
        const auto [way, words] = valueCompletion(*option);
        arms += "    " + pattern + ") way=" + way + " words=" + bashQuoted(words) + " ;;\n";
    }
    return arms;
}

} // namespace

std::string manPage(const CLI::App& command, const ManPageContext& context) {
    const Manual& manual = manualOf(command);
    const std::string name = pageName(command);
    std::string page = ".\\\" The man page of " + name +
                       ", generated from the command's own options and manual.\n";
    // The date field is left empty, so the page depends only on the command and the version given.
    page += ".TH " + roff(upper(name)) + " 1 \"\" \"Quenzel " + roff(context.version) +
            "\" \"User Commands\"\n";
    // Option names and file names read best unbroken, and ragged right.
    page += ".nh\n.ad l\n";
    section(page, "NAME");
    std::string summary = command.get_description();
    // The app's own description starts with the command's name and ends with a full stop, neither
    // of which fits the NAME line. That line has to keep the form of name, \- and summary, which
    // whatis and apropos read.
    if (!command.get_parent()) {
        summary = "colour-science computations for ambient-light sensor tests";
    }
    page += roff(name) + " \\- " + roff(summary) + "\n";

    section(page, "SYNOPSIS");
    bool first = true;
    for (const std::string& line : synopsisOf(command)) {
        // Without .br roff would fill the synopsis lines into one paragraph.
        page += (first ? "" : ".br\n") + std::string("\\fB") + roff(invocation(command)) + "\\fR " +
                emphasised(line) + "\n";
        first = false;
    }

    section(page, "DESCRIPTION");
    paragraphs(page, manual.description);

    if (!command.get_subcommands({}).empty()) {
        section(page, "SUBCOMMANDS");
        for (const CLI::App* sub : command.get_subcommands({})) {
            // The help subcommand is listed without a reference to a page, in line with SEE ALSO
            // below, which leaves it out as well.
            page += ".TP\n\\fB" + roff(sub->get_name()) + "\\fR\n" + roff(sub->get_description()) +
                    (sub->get_name() == "help" ? std::string()
                                               : "; see \\fB" + roff(pageName(*sub)) + "\\fR(1)") +
                    ".\n";
        }
    }

    optionsSection(page, command);

    section(page, "EXIT STATUS");
    for (const auto& [status, meaning] : manual.exitStatus) {
        page += ".TP\n\\fB" + std::to_string(status) + "\\fR\n" + roff(meaning) + ".\n";
    }

    section(page, "ENVIRONMENT");
    for (const auto& [variable, effect] : environmentVariables()) {
        page += ".TP\n\\fB" + roff(variable) + "\\fR\n" + roff(effect) + ".\n";
    }

    section(page, "FILES");
    for (const auto& [file, content] : dataFiles()) {
        page += ".TP\n\\fIPREFIX/share/quenzel/" + roff(file) + "\\fR\n" + roff(content) + ".\n";
    }
    page += ".PP\nPREFIX is the directory above the command's bin directory (/usr for the "
            "Debian package); \\fBQUENZEL_DATA_DIR\\fR names another.\n";

    if (!manual.examples.empty()) {
        section(page, "EXAMPLES");
        for (const Example& example : manual.examples) {
            std::string effect = example.effect;
            // The effect opens a sentence here, so its first letter is raised in a copy; the
            // manual's own text stays as it is.
            effect[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(effect[0])));
            page +=
                ".PP\n" + roff(effect) + ":\n.RS 4\n\\fB" + roff(example.command) + "\\fR\n.RE\n";
        }
    }

    section(page, "SEE ALSO");
    std::vector<std::string> references;
    // A subcommand's page points up to quenzel first and then to whatever its manual names, while
    // the top page points down to the subcommands.
    if (command.get_parent()) {
        references.push_back("quenzel");
        references.insert(references.end(), manual.seeAlso.begin(), manual.seeAlso.end());
    } else {
        for (const CLI::App* sub : command.get_subcommands({})) {
            if (sub->get_name() != "help") {
                references.push_back(pageName(*sub));
            }
        }
    }
    for (size_t r = 0; r < references.size(); ++r) {
        page += "\\fB" + roff(references[r]) + "\\fR(1)" + (r + 1 < references.size() ? "," : "") +
                "\n";
    }
    return page;
}

// The generated _quenzel takes the first word without a leading dash as the subcommand, loads its
// settings, then looks for an option whose value is being typed and otherwise completes an option
// name or an argument. Its helpers read and set variables such as cur, options, way and words that
// are local to _quenzel, which works through bash's dynamic scoping; the names assigned by
// completionSettings and valueArms must therefore match those declared there.
std::string bashCompletion(const CLI::App& app) {
    std::string subcommands, settings, values;
    for (const CLI::App* command : app.get_subcommands({})) {
        subcommands += (subcommands.empty() ? "" : " ") + command->get_name();
        settings += "    " + command->get_name() + ") " + completionSettings(*command) + " ;;\n";
        values += valueArms(*command, command->get_name());
    }
    // This arm must come last, since bash takes the first pattern that matches. It serves a line
    // with no subcommand yet, as well as an unknown one.
    settings += "    *) " + completionSettings(app, subcommands) + " ;;\n";
    // With an empty key the patterns begin with a blank, just as "$1 $2" does in the script when
    // no subcommand has been typed.
    values += valueArms(app, "");
    // In the script, distance tells how many words back the option stands: 0 when joined to its
    // value by an equals sign, 1 when it is the word before. In quenzel evaluate --counts a.csv b
    // the word b is at distance 2, so it is completed as a value of --counts only if that option
    // is listed in several; otherwise it counts as an argument.
    return R"(# bash completion of the quenzel command, generated from the command's own
# options: its subcommands, each one's options, and each option's values
# (keywords in any letter case, files, directories; nothing for numbers).

# Sets COMPREPLY to the completions of $cur in the way $1: words (the list
# $2, matched in any letter case), files, directories, options or none.
_quenzel_complete() {
    local word
    COMPREPLY=()
    case $1 in
    words)
        for word in $2; do
            [[ ${word,,} == "${cur,,}"* ]] && COMPREPLY+=("$word")
        done ;;
    files)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    directories)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    options)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur") ;;
    esac
}

# Sets way and words for a value of option $2 of subcommand $1; way is empty
# for a flag or an unknown option.
_quenzel_value() {
    way="" words=""
    case "$1 $2" in
)" + values +
           R"(    esac
}

_quenzel() {
    local cur=${COMP_WORDS[COMP_CWORD]} subcommand="" option="" distance=1 word i
    local options several positional positional_words way words
    # --option=value, whether or not COMP_WORDBREAKS split it at the '='.
    if [[ $cur == -*=* ]]; then
        option=${cur%%=*}
        cur=${cur#*=}
        distance=0
    elif [[ $cur == = ]] && ((COMP_CWORD > 1)); then
        option=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
        distance=0
    elif ((COMP_CWORD > 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
        distance=0
    fi
    for ((i = 1; i < COMP_CWORD; ++i)); do
        word=${COMP_WORDS[i]}
        case $word in
        -*) ;;
        *) subcommand=$word; break ;;
        esac
    done
    case $subcommand in
)" + settings +
           R"(    esac
    # The option whose value is typed: the word before, or the last option
    # before a run of values when it takes several.
    if [[ -z $option && $cur != -* ]]; then
        for ((i = COMP_CWORD - 1; i > 0; --i)); do
            word=${COMP_WORDS[i]}
            if [[ $word == -* && $word != - ]]; then
                option=$word
                distance=$((COMP_CWORD - i))
                break
            fi
        done
    fi
    if [[ -n $option ]]; then
        _quenzel_value "$subcommand" "$option"
        if [[ -n $way ]] && { ((distance <= 1)) || [[ " $several " == *" $option "* ]]; }; then
            _quenzel_complete "$way" "$words"
            return
        fi
    fi
    if [[ $cur == -* ]]; then
        _quenzel_complete options
    else
        _quenzel_complete "$positional" "$positional_words"
    fi
}
complete -F _quenzel quenzel
)";
}

std::string undeclaredOptionValues(const CLI::App& app) {
    std::string lines;
    for (const CLI::App* command : app.get_subcommands({})) {
        for (const CLI::Option* option : command->get_options()) {
            // These options would silently complete as none, so each is reported on a line of its
            // own, and an empty result means that every one checked is declared. Only options of
            // subcommands are looked at, not those of the app itself.
            if (takesValue(*option) && !optionValue(*option) && option->get_name() != "--help") {
                lines += "quenzel " + command->get_name() + " " + option->get_name() + "\n";
            }
        }
    }
    return lines;
}

} // namespace quenzel::cli
