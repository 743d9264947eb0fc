/*
 * Adds the options that subcommands share and turns their text into checked values.
 * addCommonOptions binds the fields of a CommonOptions to a command, so that object must live
 * until parsing is over. CLI11 then fills the fields, mostly as plain text, and read, layout,
 * outputOptions and threadCount convert them when asked. Text that doesn't fit ends in a
 * CommandError with kBadInput that quotes what was typed. The `inputs` list, set while adding
 * options, decides later whether values may name an input.
 */
#include "cli/options/Options.h"

#include "cli/options/OptionValues.h"
#include "fileio/NumberText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>

namespace quenzel::cli {

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

// Checks only that the text is a number; range and finiteness are left to the caller.
double parseNumberOption(const std::string& option, const std::string& text) {
    double value = 0;
    if (text.empty()) {
        throw CommandError(kBadInput, option + ": an empty value; expected a number");
    }
    if (!parseNumber(text, value)) {
        throw CommandError(kBadInput, option + ": " + quoted(text) + " " + notANumber(text));
    }
    return value;
}

// The result leaves out the option's name, so that parseCountOption can put it in front and the
// --threads validator can return the text as it is.
std::string countProblem(const std::string& text, uint64_t min, uint64_t max) {
    // One wording for every refusal, so that the range said is the range
    // taken.
    const std::string expected =
        min == 0 && max == kNoCountLimit
            ? "a count (0, 1, 2, ...)"
            : "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    if (text.empty()) {
        return "an empty value; expected " + expected;
    }
    // Signs and spaces have to be refused here, because std::stoull would accept them and wrap
    // "-1" to a huge count. The test is true for empty text, which is why that case is dealt with
    // first.
    const bool digits =
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    // Eighteen digits always fit in 64 bits, so the conversion can't overflow; the largest such
    // number is kNoCountLimit. Longer text isn't converted and is refused below by its length,
    // even when it only has leading zeros.
    const uint64_t count = digits && text.size() <= 18 ? std::stoull(text) : 0;
    if (!digits || text.size() > 18 || count < min || count > max) {
        return quoted(text) + " is not " + expected;
    }
    return "";
}

uint64_t parseCountOption(const std::string& option, const std::string& text, uint64_t min,
                          uint64_t max) {
    const std::string problem = countProblem(text, min, max);
    if (!problem.empty()) {
        throw CommandError(kBadInput, option + ": " + problem);
    }
    // Can't throw: countProblem has accepted the same text.
    return std::stoull(text);
}

bool parseThreeNumbers(const std::string& text, double (&values)[3]) {
    // Starts with one empty part, and each comma opens another. "380,780,5" gives three parts;
    // "380,780,5," gives four and fails.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == ',') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    // Evaluation stops at the first part that fails, so `values` may be partly filled when the
    // result is false.
    return parts.size() == 3 && parseNumber(parts[0], values[0]) &&
           parseNumber(parts[1], values[1]) && parseNumber(parts[2], values[2]);
}

Grid parseGrid(const std::string& text) {
    const std::string what = "--grid " + text + ": ";
    double numbers[3] = {};
    if (!parseThreeNumbers(text, numbers)) {
        throw CommandError(kBadInput, what + "expected MIN,MAX,STEP in nm (three numbers)");
    }
    const Grid grid{numbers[0], numbers[1], numbers[2]};
    // Comes before the range tests so that an infinite bound gets its own message and the count
    // below starts from finite numbers.
    if (!std::isfinite(grid.min) || !std::isfinite(grid.max) || !std::isfinite(grid.step)) {
        throw CommandError(kBadInput, what + "MIN, MAX and STEP must be finite");
    }
    if (!(grid.min > 0)) {
        throw CommandError(kBadInput, what + "MIN must be a wavelength above 0 nm");
    }
    if (!(grid.max > grid.min) || !(grid.step > 0)) {
        throw CommandError(kBadInput, what + "expected MIN < MAX and STEP > 0");
    }
    // Counts both ends when STEP divides the range: 380,780,5 gives 400 / 5 + 1 = 81. Otherwise
    // the fraction is dropped: 380,782,5 gives 81.4, so 81.
    const double count = std::floor((grid.max - grid.min) / grid.step + 1);
    // Compared as a double, since a tiny STEP can make the count too large for an integer or even
    // infinite.
    if (!(count <= static_cast<double>(kMaxGridWavelengths))) {
        throw CommandError(kBadInput, what + shortest(count) + " wavelengths; at most " +
                                          std::to_string(kMaxGridWavelengths));
    }
    // Reached when STEP is wider than the range: 380,382,5 gives 1.4, so a single wavelength.
    if (count < 2) {
        throw CommandError(kBadInput, what + "fewer than two wavelengths");
    }
    return grid;
}

// In lower case, the form that read() also gives to a --label-column name.
const std::vector<std::string> kLabelNames = {"name", "sample", "light", "id"};

namespace {

std::string knownInputs(const std::vector<std::string>& inputs) {
    std::string known;
    for (const std::string& input : inputs) {
        known += (known.empty() ? "" : ", ") + input;
    }
    return known;
}

// The count of `values` (each "N" or "INPUT=N") for `input`, and the value
// it came from ("" when none applies).
uint64_t skipFor(const std::string& option, const std::vector<std::string>& values,
                 const std::vector<std::string>& inputs, const std::string& input,
                 std::string& given) {
    // `all` keeps the plain "N" and `own` the "INPUT=N" for the input asked about. With "2" and
    // "counts=1", the input counts gets 1 and another input gets 2, in whichever order they were
    // typed.
    std::string all, own;
    for (const std::string& value : values) {
        const size_t equals = value.find('=');
        const std::string target = equals == std::string::npos ? "" : value.substr(0, equals);
        // With an empty `inputs`, any value with "=" is refused here. So is "=3": its name is
        // empty and matches no input, and it can't pass for a plain count.
        if (equals != std::string::npos &&
            std::find(inputs.begin(), inputs.end(), target) == inputs.end()) {
            throw CommandError(kBadInput,
                               option + ": unknown input '" + target + "' in '" + value + "'" +
                                   (inputs.empty()
                                        ? "; this subcommand reads one input: give " + option + " N"
                                        : "; inputs: " + knownInputs(inputs)));
        }
        std::string& slot = target.empty() ? all : own;
        // A value for another input is checked before it is passed over, so a bad count is
        // reported no matter which input is read first.
        if (!target.empty() && target != input) {
            parseCountOption(option + " " + target, value.substr(equals + 1));
            continue;
        }
        // A filled slot means a second value for the same target. "1" and "2" are refused, while
        // "1" and "counts=2" fill different slots and are both kept.
        if (!slot.empty()) {
            throw CommandError(kBadInput, option + ": '" + slot + "' and '" + value +
                                              "' both for " +
                                              (target.empty() ? "every input" : target));
        }
        slot = value;
    }
    // The input's own value wins over the one for every input. The caller also gets it as typed,
    // for use in messages.
    given = own.empty() ? all : own;
    if (given.empty()) {
        return 0;
    }
    const size_t equals = given.find('=');
    return equals == std::string::npos
               ? parseCountOption(option, given)
               : parseCountOption(option + " " + input, given.substr(equals + 1));
}

} // namespace

ReadOptions CommonOptions::read(const std::string& input) const {
    ReadOptions options;
    std::string given;
    // Both calls write `given`, and skipColsText needs what --skip-cols left there, so the call
    // for columns must come second. The text is then, for example, "--skip-cols counts=1", or
    // "--skip-cols 0" when none applies.
    options.skipRows = skipFor("--skip-rows", skipRows, inputs, input, given);
    options.skipCols = skipFor("--skip-cols", skipCols, inputs, input, given);
    options.skipColsText = "--skip-cols " + (given.empty() ? "0" : given);
    if (labelColumn.empty()) {
        options.labelNames = kLabelNames;
    } else {
        std::string name = labelColumn;
        // The lambda takes an unsigned char because std::tolower is undefined for negative values,
        // which a plain char may hold for non-ASCII text.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        options.labelNames = {name};
        // The first input's samples are the result's: it must have the
        // column asked for.
        options.labelRequired = inputs.empty() || input == inputs.front();
    }
    return options;
}

LayoutRequest CommonOptions::layout() const {
    LayoutRequest request;
    // The two flags exclude each other on the command line, so the order of the tests decides
    // nothing there. With neither set, the layout is Unknown.
    request.all = samplesAsRows      ? Layout::SamplesAsRows
                  : samplesAsColumns ? Layout::SamplesAsColumns
                                     : Layout::Unknown;
    request.rows = rows;
    request.columns = columns;
    request.perInput = !inputs.empty();
    return request;
}

OutputOptions CommonOptions::outputOptions() const {
    // --format is one of its keywords by now (OptionValues).
    return {output, format == "json" ? Format::JSON : Format::CSV, header};
}

unsigned CommonOptions::threadCount() const {
    // Empty means that --threads wasn't given; this is why the option is kept as text. A given
    // value is at most kMaxThreads, so the cast to unsigned loses nothing.
    if (threads.empty()) {
        return QZL_allowedThreadCount();
    }
    return static_cast<unsigned>(parseCountOption("--threads", threads, 1, kMaxThreads));
}

void addCommonOptions(CLI::App& command, CommonOptions& options,
                      const std::vector<std::string>& inputs, bool samples) {
    // Kept because read() and layout() run after parsing and need the same names.
    options.inputs = inputs;
    const std::string group = "Layout and output options";
    CLI::Option* rows = command.add_flag("--samples-as-rows", options.samplesAsRows,
                                         "inputs hold one sample per line (spectra files: one "
                                         "spectrum per line)");
    CLI::Option* columns = command.add_flag("--samples-as-columns", options.samplesAsColumns,
                                            "inputs hold one sample per column (spectra files: "
                                            "one wavelength per line)");
    // One call is enough for both directions: CLI11 records the exclusion on both flags.
    rows->excludes(columns)->group(group);
    columns->group(group);
    if (!inputs.empty()) {
        // Both options take input names, checked by keywordValue against `inputs` in any letter
        // case and stored as spelled there. The message holds the command's name as it is now, so
        // the command must be named before this call.
        for (auto [name, names, what] : {std::tuple{"--rows", &options.rows, "rows"},
                                         std::tuple{"--columns", &options.columns, "columns"}}) {
            keywordValue(command.add_option(name, *names,
                                            std::string("this input (by its option's name) holds "
                                                        "samples as ") +
                                                what),
                         inputs, "an input of quenzel " + command.get_name(), "INPUT")
                ->group(group);
        }
    }
    const std::string one =
        inputs.empty() ? "" : ", or INPUT=N for one input (--skip-cols counts=1)";
    const std::pair<const char*, std::vector<std::string>*> skips[] = {
        {"--skip-rows", &options.skipRows}, {"--skip-cols", &options.skipCols}};
    // TakeAll gathers repeated options, as in --skip-rows 2 --skip-rows counts=1; with a single
    // value expected, CLI11's default policy would refuse the second. The texts are stored
    // unparsed, and skipFor sorts them out per input.
    for (const auto& [name, values] : skips) {
        // One value a time, so that --skip-rows 1 FILE leaves FILE alone.
        numberValue(command.add_option(name, *values,
                                       std::string(values == &options.skipRows
                                                       ? "lines to skip at the top"
                                                       : "columns to skip at the left") +
                                           " of every input (default 0)" + one),
                    inputs.empty() ? "N" : "[INPUT=]N")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->group(group);
    }
    // Without this option labelColumn stays empty, and read() falls back on kLabelNames.
    if (samples) {
        textValue(command.add_option(
                      "--label-column", options.labelColumn,
                      "the header name of a text column naming the samples (default: name, "
                      "sample, light or id, any letter case); carried to the result's first "
                      "column"),
                  "NAME")
            ->group(group);
    }
    outputFile(command.add_option("-o,--output", options.output,
                                  "write the result to this file, which appears only once it is "
                                  "complete (default or '-': standard output)"))
        ->group(group);
    command.add_flag("--header", options.header, "write a header line naming the columns")
        ->group(group);
    // The result is stored in the list's spelling, which outputOptions relies on when it compares
    // with "json".
    keywordValue(command.add_option("--format", options.format,
                                    "csv (default: the input's layout) or json (one document, "
                                    "with a summary per column)"),
                 {"csv", "json"}, "an output format")
        ->group(group);
    // Checked as the command line is read, before any output is begun.
    numberValue(
        command.add_option(
            "--threads", options.threads,
            "threads for large inputs, 1 to 4096 (default: every core the process may run on)"),
        "N")
        ->check(CLI::Validator(
            [](std::string& value) { return countProblem(value, 1, kMaxThreads); }, "", "threads"))
        ->group(group);
    command.add_flag("-q,--quiet", options.quiet, "no progress bar and no warnings")->group(group);
}

// Stores the text only: parseGrid does the checking when the caller runs it. The default appears
// just in the help text, so `grid` keeps the caller's value when the option isn't given.
void addGridOption(CLI::App& command, std::string& grid) {
    numberValue(command.add_option("--grid", grid,
                                   std::string("wavelength grid in nm (default ") +
                                       kDefaultGridText + ": the CIE tables' 1 nm)"),
                "MIN,MAX,STEP");
}

} // namespace quenzel::cli
