#include "cli/Options.h"

#include "cli/OptionValues.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace quenzel::cli {

namespace {

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

double parseNumberOption(const std::string& option, const std::string& text) {
    double value = 0;
    if (text.empty()) {
        throw CommandError(kBadInput, option + ": an empty value; expected a number");
    }
    if (!parseNumber(text, value)) {
        throw CommandError(kBadInput, option + ": " + quoted(text) + " is not a number");
    }
    return value;
}

uint64_t parseCountOption(const std::string& option, const std::string& text, uint64_t min,
                          uint64_t max) {
    // One wording for every refusal, so that the range said is the range
    // taken.
    const std::string expected =
        min == 0 && max == kNoCountLimit
            ? "a count (0, 1, 2, ...)"
            : "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    if (text.empty()) {
        throw CommandError(kBadInput, option + ": an empty value; expected " + expected);
    }
    const bool digits =
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    const uint64_t count = digits && text.size() <= 18 ? std::stoull(text) : 0;
    if (!digits || text.size() > 18 || count < min || count > max) {
        throw CommandError(kBadInput, option + ": " + quoted(text) + " is not " + expected);
    }
    return count;
}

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
    const double count = std::floor((grid.max - grid.min) / grid.step + 1);
    if (!(count <= static_cast<double>(kMaxGridWavelengths))) {
        throw CommandError(kBadInput, what + shortest(count) + " wavelengths; at most " +
                                          std::to_string(kMaxGridWavelengths));
    }
    if (count < 2) {
        throw CommandError(kBadInput, what + "fewer than two wavelengths");
    }
    return grid;
}

ReadOptions CommonOptions::read() const {
    return {parseCountOption("--skip-rows", skipRows), parseCountOption("--skip-cols", skipCols)};
}

LayoutRequest CommonOptions::layout() const {
    LayoutRequest request;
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
    if (threads.empty()) {
        return QZL_allowedThreadCount();
    }
    return static_cast<unsigned>(parseCountOption("--threads", threads, 1, 4096));
}

void addCommonOptions(CLI::App& command, CommonOptions& options,
                      const std::vector<std::string>& inputs) {
    options.inputs = inputs;
    const std::string group = "Layout and output options";
    CLI::Option* rows = command.add_flag("--samples-as-rows", options.samplesAsRows,
                                         "inputs hold one sample per line (spectra files: one "
                                         "spectrum per line)");
    CLI::Option* columns = command.add_flag("--samples-as-columns", options.samplesAsColumns,
                                            "inputs hold one sample per column (spectra files: "
                                            "one wavelength per line)");
    rows->excludes(columns)->group(group);
    columns->group(group);
    if (!inputs.empty()) {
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
    numberValue(command.add_option("--skip-rows", options.skipRows,
                                   "lines to skip at the top of every input (default 0)"),
                "N")
        ->group(group);
    numberValue(command.add_option("--skip-cols", options.skipCols,
                                   "columns to skip at the left of every input (default 0)"),
                "N")
        ->group(group);
    outputFile(command.add_option("-o,--output", options.output,
                                  "write the result to this file, which appears only once it is "
                                  "complete (default or '-': standard output)"))
        ->group(group);
    command.add_flag("--header", options.header, "write a header line naming the columns")
        ->group(group);
    keywordValue(command.add_option("--format", options.format,
                                    "csv (default: the input's layout) or json (one document, "
                                    "with a summary per column)"),
                 {"csv", "json"}, "an output format")
        ->group(group);
    numberValue(
        command.add_option(
            "--threads", options.threads,
            "threads for large inputs, 1 to 4096 (default: every core the process may run on)"),
        "N")
        ->group(group);
    command.add_flag("-q,--quiet", options.quiet, "no progress bar and no warnings")->group(group);
}

void addGridOption(CLI::App& command, std::string& grid) {
    numberValue(command.add_option("--grid", grid, "wavelength grid in nm (default 380,780,5)"),
                "MIN,MAX,STEP");
}

} // namespace quenzel::cli
