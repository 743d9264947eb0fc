// The options every job shares (layout, skipping, output, threads, quiet)
// and the strict parsing of option values: an empty value, a negative count
// or a number with trailing text is refused, and a value is always echoed as
// the user typed it.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "exampledata/BuiltinData.h"
#include "fileio/CSVReader.h"
#include "fileio/Inputs.h"
#include "fileio/MatrixIO.h"

namespace quenzel::cli {

/// The number `text` given to `option`. Throws CommandError (bad input)
/// "OPTION: 'TEXT' is not a number" (or "an empty value").
double parseNumberOption(const std::string& option, const std::string& text);

/// No upper bound of a count.
constexpr uint64_t kNoCountLimit = 999999999999999999ULL;

/// Why `text` is not a whole number from `min` to `max` ("'abc' is not a
/// whole number from 1 to 4096", or "a count (0, 1, 2, ...)" without
/// bounds), or "" when it is one.
std::string countProblem(const std::string& text, uint64_t min = 0, uint64_t max = kNoCountLimit);

/// The most threads --threads takes.
constexpr uint64_t kMaxThreads = 4096;

/// The whole number `text` given to `option`, from `min` to `max`, or throws
/// as parseNumberOption does, in one wording for any refusal ("…: 'TEXT' is
/// not a count (0, 1, 2, …)" without bounds, else "…: 'TEXT' is not a whole
/// number from MIN to MAX").
uint64_t parseCountOption(const std::string& option, const std::string& text, uint64_t min = 0,
                          uint64_t max = kNoCountLimit);

/// The three numbers of "A,B,C" into `values`; false for anything else.
bool parseThreeNumbers(const std::string& text, double (&values)[3]);

/// Parses --grid "MIN,MAX,STEP" (nm). Throws CommandError (bad input) naming
/// the grid as typed and what is wrong: not three numbers, a bound or step
/// that is not finite, MIN not above 0, MAX not above MIN, STEP not above 0,
/// fewer than 2 or more than kMaxGridWavelengths wavelengths.
Grid parseGrid(const std::string& text);

/// The most wavelengths a grid may have (0.004 nm steps over 380–780 nm).
constexpr uint64_t kMaxGridWavelengths = 100000;

/// The shared options of one subcommand, as typed.
struct CommonOptions {
    /// Each "N" (every input) or "INPUT=N" (one input of several).
    std::vector<std::string> skipRows;
    std::vector<std::string> skipCols;
    /// --label-column NAME: the label column's name; empty for the usual
    /// names (kLabelNames).
    std::string labelColumn;
    bool samplesAsRows = false;
    bool samplesAsColumns = false;
    std::vector<std::string> rows;
    std::vector<std::string> columns;
    std::string output;
    bool header = false;
    std::string format = "csv";
    std::string threads;
    bool quiet = false;
    /// The inputs --rows and --columns may name; empty for one input.
    std::vector<std::string> inputs;

    /// How `input` (the name --rows takes, or any name where there is one
    /// input) is read: its skips, else those for every input, and the label
    /// column. Throws CommandError (bad input) for a skip that is not a
    /// count, names an unknown input or is given twice for one input.
    ReadOptions read(const std::string& input) const;
    LayoutRequest layout() const;
    OutputOptions outputOptions() const;
    unsigned threadCount() const;
};

/// The header names of a label column unless --label-column names one.
extern const std::vector<std::string> kLabelNames;

/// Adds the shared options to `command`; `inputs` are the names --rows and
/// --columns accept (none for a subcommand with one input), `samples` adds
/// --label-column (a subcommand that reads sample sets, not only spectra).
void addCommonOptions(CLI::App& command, CommonOptions& options,
                      const std::vector<std::string>& inputs = {}, bool samples = true);

/// Adds --grid (default 380,780,5) to `command`.
void addGridOption(CLI::App& command, std::string& grid);

} // namespace quenzel::cli
