// Writing the command's results: CSV in either layout with an optional
// header, or one JSON document with a summary, to standard output or to a
// file that appears only once it is complete.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fileio/CommandError.h"
#include "fileio/Inputs.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// `value` as a JSON string (quoted, with \", \\ and control characters
/// escaped).
std::string jsonString(const std::string& value);

/// `value` as a JSON number in its shortest form; null for NaN, 1e999 and
/// -1e999 (which JSON readers take as ±infinity) for ±infinity.
std::string jsonNumber(double value);

/// Figures of a set of values: those that are NaN are left out and counted.
struct Figures {
    double mean, median, p95, max; ///< NaN when every value is NaN
    uint64_t nanCount;
};

/// The mean, the median and 95th percentile (linear between the order
/// statistics) and the maximum of the `count` values that are not NaN.
Figures summarise(const double* values, uint64_t count);

/// The same of the values in `sorted`, sorted in place of a copy.
Figures summarise(std::vector<double> sorted);

enum class Format { CSV, JSON };

/// Where and how a result is written (-o, --format, --header).
struct OutputOptions {
    std::string path; ///< empty or "-": standard output
    Format format = Format::CSV;
    bool header = false;
};

/// One result of a job.
struct Result {
    std::string job;                ///< the subcommand, for the JSON document
    MatrixRef matrix;               ///< quantities × samples
    std::vector<std::string> names; ///< one per quantity (row of matrix)
    Layout layout = Layout::SamplesAsRows;
    bool header = false;  ///< a header line (also when OutputOptions::header)
    bool summary = false; ///< add count, mean, median, p95, max, NaN count
    /// Further members of the JSON document: a key and its JSON text each,
    /// written after "values".
    std::vector<std::pair<std::string, std::string>> members;
    /// The samples' labels (one per sample) and the label column's name,
    /// from the input's label column; empty when it has none.
    std::vector<std::string> labels{};
    std::string labelName{};
};

/// The CSV header line (with its line end) of columns named `names`, after
/// the label column's name when `labelName` is given; a name holding a comma
/// or a quote is quoted (a quote doubled).
std::string csvHeaderLine(const std::vector<std::string>& names, const std::string* labelName);

/// Appends sample `sample` (column of `matrix`) as one CSV line: its label
/// when given (quoted where it holds a comma or a quote), then the shortest
/// text of each value that reads back to it.
void appendSampleLine(std::string& text, const Matrix& matrix, uint64_t sample,
                      const std::string* label);

/// The pieces of the JSON document that writeResult writes, in its order,
/// for a writer that has the samples in blocks: jsonDocumentStart; with
/// labels jsonLabelsStart, the labels (jsonString) separated by ", ", and
/// "]"; jsonValuesStart, the samples (appendJSONSample) separated by ", ",
/// and "]"; the members (jsonMember); with a summary ", \"summary\": {",
/// jsonSummaryEntry of each quantity and "}"; "}" and a line end.
std::string jsonDocumentStart(const std::string& job, const std::vector<std::string>& names);
std::string jsonLabelsStart(const std::string& labelName);
std::string jsonValuesStart(uint64_t samples);
/// Appends sample `sample` of `matrix` as a JSON array of its values
/// (jsonNumber each).
void appendJSONSample(std::string& text, const Matrix& matrix, uint64_t sample);
std::string jsonMember(const std::string& key, const std::string& value);
/// The summary of quantity `name`, the `count` values at `values` (the
/// first of the summary when `first`).
std::string jsonSummaryEntry(bool first, const std::string& name, const double* values,
                             uint64_t count);

/// Writes `result`: CSV with one sample per line (samples as rows; the
/// label first when there are labels) or one quantity per line (as columns;
/// its header line names the samples by their labels, or s1, s2, …), or with
/// Format::JSON one document {"job", "columns", ("label_column", "labels"),
/// "samples", "values": one array per sample, "summary": per column} where
/// NaN is null and ±infinity 1e999 / -1e999. A label is written in quotes when it holds a comma or
/// a quote. Written through an AtomicFile (standard output, descriptors and devices in place; a
/// file beside its final name and renamed into place only when complete, so a failure leaves any
/// earlier file as it was). Throws CommandError (bad input) with the path and the system's reason.
void writeResult(const Result& result, const OutputOptions& options);

} // namespace quenzel::cli
