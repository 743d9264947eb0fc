/*
 * Turns option text into checked values and registers the options that the subcommands share.
 * addCommonOptions binds the parser to a CommonOptions, where counts, thread numbers and the
 * format stay raw text. Once the command line is parsed, a job calls read, layout, outputOptions
 * and threadCount, which check that text and throw CommandError with kBadInput naming the option.
 * The input names stored at registration decide which INPUT names skipFor and layout accept, so
 * registration has to come first.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quenzel::cli {

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

// Checks syntax only. Ranges are left to the caller, as parseGrid does for its own numbers.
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

// Accepts plain decimal digits and nothing else, so a sign, a blank, a decimal point or an
// exponent is refused.
uint64_t parseCountOption(const std::string& option, const std::string& text) {
    if (text.empty()) {
        throw CommandError(kBadInput, option + ": an empty value; expected a count (0, 1, 2, ...)");
    }
    // The limit of 18 characters keeps std::stoull from overflowing: the largest text let through,
    // eighteen nines, is below 2^64 (about 1.8e19). Leading zeros count towards the 18.
    if (!std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; }) ||
        text.size() > 18) {
        throw CommandError(kBadInput,
                           option + ": " + quoted(text) + " is not a count (0, 1, 2, ...)");
    }
    return std::stoull(text);
}

// Splits by hand so that empty fields are kept: "380,780,1," makes four parts and is refused,
// where a split that drops a trailing empty field would see three. The && chain stops at the first
// bad number, so `values` may be partly written when this returns false.
bool parseThreeNumbers(const std::string& text, double (&values)[3]) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == ',') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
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
    if (!std::isfinite(grid.min) || !std::isfinite(grid.max) || !std::isfinite(grid.step)) {
        throw CommandError(kBadInput, what + "MIN, MAX and STEP must be finite");
    }
    if (!(grid.min > 0)) {
        throw CommandError(kBadInput, what + "MIN must be a wavelength above 0 nm");
    }
    if (!(grid.max > grid.min) || !(grid.step > 0)) {
        throw CommandError(kBadInput, what + "expected MIN < MAX and STEP > 0");
    }
    // Counts both ends and drops an incomplete last step, so MAX need not lie on the grid:
    // 380,780,1 gives 401, and 400,700,7 gives floor(43.86) = 43, the last at 694 nm.
    const double count = std::floor((grid.max - grid.min) / grid.step + 1);
    // Compared as a double, before any conversion to an integer: a tiny STEP can make the quotient
    // infinite, and that fails this test too.
    if (!(count <= static_cast<double>(kMaxGridWavelengths))) {
        throw CommandError(kBadInput, what + shortest(count) + " wavelengths; at most " +
                                          std::to_string(kMaxGridWavelengths));
    }
    // Reached when STEP is larger than the range: 400,410,20 gives floor(1.5) = 1.
    if (count < 2) {
        throw CommandError(kBadInput, what + "fewer than two wavelengths");
    }
    return grid;
}

// Kept in lower case, the form to which CommonOptions::read also brings a name given by the user.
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
    // `all` takes a plain N and `own` an INPUT=N for this input. The specific one wins whatever
    // the order: with "2" and "counts=1", counts skips 1 and the other inputs 2.
    std::string all, own;
    for (const std::string& value : values) {
        const size_t equals = value.find('=');
        const std::string target = equals == std::string::npos ? "" : value.substr(0, equals);
        // Tested whenever there is an '=', so "=3" is refused as an unknown input instead of
        // passing for a plain count.
        if (equals != std::string::npos &&
            std::find(inputs.begin(), inputs.end(), target) == inputs.end()) {
            throw CommandError(kBadInput,
                               option + ": unknown input '" + target + "' in '" + value + "'" +
                                   (inputs.empty()
                                        ? "; this subcommand reads one input: give " + option + " N"
                                        : "; inputs: " + knownInputs(inputs)));
        }
        std::string& slot = target.empty() ? all : own;
        // A value for another input is parsed just for its errors, so a bad number is reported
        // whichever input is read first.
        if (!target.empty() && target != input) {
            parseCountOption(option + " " + target, value.substr(equals + 1));
            continue;
        }
        // Two values of the same scope are refused; the last one does not silently win.
        if (!slot.empty()) {
            throw CommandError(kBadInput, option + ": '" + slot + "' and '" + value +
                                              "' both for " +
                                              (target.empty() ? "every input" : target));
        }
        slot = value;
    }
    given = own.empty() ? all : own;
    if (given.empty()) {
        return 0;
    }
    // `given` keeps its INPUT= prefix for the caller's messages, so the number is cut out again
    // here.
    const size_t equals = given.find('=');
    return equals == std::string::npos
               ? parseCountOption(option, given)
               : parseCountOption(option + " " + input, given.substr(equals + 1));
}

} // namespace

ReadOptions CommonOptions::read(const std::string& input) const {
    ReadOptions options;
    std::string given;
    options.skipRows = skipFor("--skip-rows", skipRows, inputs, input, given);
    options.skipCols = skipFor("--skip-cols", skipCols, inputs, input, given);
    // The second skipFor call has overwritten `given`, so this quotes the --skip-cols value, such
    // as "--skip-cols counts=1". The order of the two calls matters.
    options.skipColsText = "--skip-cols " + (given.empty() ? "0" : given);
    if (labelColumn.empty()) {
        options.labelNames = kLabelNames;
    } else {
        std::string name = labelColumn;
        // The cast to unsigned char is needed because std::tolower is undefined for negative char
        // values, which UTF-8 bytes can be.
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
    request.all = samplesAsRows      ? Layout::SamplesAsRows
                  : samplesAsColumns ? Layout::SamplesAsColumns
                                     : Layout::Unknown;
    request.rows = rows;
    request.columns = columns;
    request.perInput = !inputs.empty();
    // Going through pointers lets the error tell which option held the unknown name by comparing
    // addresses.
    for (const std::vector<std::string>* names : {&rows, &columns}) {
        for (const std::string& name : *names) {
            if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) {
                throw CommandError(kBadInput, std::string(names == &rows ? "--rows" : "--columns") +
                                                  ": unknown input '" + name +
                                                  "'; inputs: " + knownInputs(inputs));
            }
        }
    }
    return request;
}

OutputOptions CommonOptions::outputOptions() const {
    if (format != "csv" && format != "json") {
        throw CommandError(kBadInput, "--format: '" + format + "'; expected csv or json");
    }
    return {output, format == "json" ? Format::JSON : Format::CSV, header};
}

// An empty text means the option was not given, and the library's count is used. The range test
// makes the narrowing cast lossless.
unsigned CommonOptions::threadCount() const {
    if (threads.empty()) {
        return QZL_allowedThreadCount();
    }
    const uint64_t count = parseCountOption("--threads", threads);
    if (count < 1 || count > 4096) {
        throw CommandError(kBadInput, "--threads: '" + threads + "'; expected 1 to 4096");
    }
    return static_cast<unsigned>(count);
}

// The parser keeps references to the members of `options`, so the object must outlive parsing. The
// order of `inputs` matters: read() requires the label column of the first one.
void addCommonOptions(CLI::App& command, CommonOptions& options,
                      const std::vector<std::string>& inputs, bool samples) {
    options.inputs = inputs;
    CLI::Option* rows = command.add_flag("--samples-as-rows", options.samplesAsRows,
                                         "inputs hold one sample per line (spectra files: one "
                                         "spectrum per line)");
    CLI::Option* columns = command.add_flag("--samples-as-columns", options.samplesAsColumns,
                                            "inputs hold one sample per column (spectra files: "
                                            "one wavelength per line)");
    rows->excludes(columns);
    // A subcommand without named inputs gets only the two flags above, since there is no name to
    // choose by.
    if (!inputs.empty()) {
        command
            .add_option("--rows", options.rows, "this input (by option name) holds samples as rows")
            ->type_name("INPUT");
        command
            .add_option("--columns", options.columns,
                        "this input (by option name) holds samples as columns")
            ->type_name("INPUT");
    }
    const std::string one =
        inputs.empty() ? "" : ", or INPUT=N for one input (--skip-cols counts=1)";
    const std::pair<const char*, std::vector<std::string>*> skips[] = {
        {"--skip-rows", &options.skipRows}, {"--skip-cols", &options.skipCols}};
    // TakeAll gathers repeated options in the vector, so skipFor sees the general and the
    // per-input values together and can refuse duplicates.
    for (const auto& [name, values] : skips) {
        // One value a time, so that --skip-rows 1 FILE leaves FILE alone.
        command
            .add_option(name, *values,
                        std::string(values == &options.skipRows ? "N lines to skip at the top"
                                                                : "N columns to skip at the left") +
                            " of every input" + one)
            ->type_name(inputs.empty() ? "N" : "[INPUT=]N")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    if (samples) {
        command
            .add_option(
                "--label-column", options.labelColumn,
                "the header name of a text column naming the samples (default: name, sample, "
                "light or id, any letter case); carried to the result's first column")
            ->type_name("NAME");
    }
    command.add_option("-o,--output", options.output,
                       "write the result to this file (default or '-': standard output)");
    command.add_flag("--header", options.header, "write a header line naming the columns");
    command.add_option("--format", options.format, "csv (default) or json");
    command.add_option("--threads", options.threads,
                       "threads for large inputs (default: every core the process may run on)");
    command.add_flag("-q,--quiet", options.quiet, "no progress bar and no warnings");
}

// The help shows the value `grid` holds at this call, so the default must be set before
// registering.
void addGridOption(CLI::App& command, std::string& grid) {
    command.add_option("--grid", grid, "wavelength grid MIN,MAX,STEP in nm")->capture_default_str();
}

} // namespace quenzel::cli
