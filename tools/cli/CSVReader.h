// The command's reader of CSV text as users write it: strict about numbers
// (a field that is not wholly a number is an error naming its file, line and
// column), lenient about line ends (CRLF and LF alike), a UTF-8 byte-order
// mark, quoted fields and blank lines at the end. A header may name a text
// label column (the samples' names), the one column that is not numbers.
// The library's own CSV
// readers keep their dialect; the command reads with this one and builds its
// matrices from the numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenzel::cli {

/// The numbers of one CSV input: an optional header line of names, then a
/// rows × cols block of numbers.
struct Table {
    /// The input as the user named it ("standard input" for "-").
    std::string source;
    /// The header line's names (quotes removed), or empty when the first line
    /// read holds numbers.
    std::vector<std::string> header;
    /// The header's line number (1-based), 0 without one.
    uint64_t headerLine = 0;
    uint64_t rows = 0;
    uint64_t cols = 0;
    /// Row-major numbers; an empty field reads as NaN and is recorded in
    /// firstEmpty (only tables with a wavelength column accept it).
    std::vector<double> values;
    /// The line number (1-based) of each data row, for messages.
    std::vector<uint64_t> lineOfRow;
    /// "file:line:col" of the first empty field, or empty when there is none.
    std::string firstEmpty;
    /// Column of the input file (1-based) of data column 0 (after --skip-cols).
    uint64_t firstColumn = 1;
    /// The label column's name as the header spells it, its column of the
    /// input file (1-based) and its text on each data row; empty and 0 when
    /// the input has none. It is in neither `header` nor `values`.
    std::string labelName;
    uint64_t labelColumn = 0;
    std::vector<std::string> labels;

    double at(uint64_t row, uint64_t col) const { return values[row * cols + col]; }
    /// Column of the input file (1-based) of data column `col`.
    uint64_t fileColumn(uint64_t col) const {
        const uint64_t column = firstColumn + col;
        return labelColumn != 0 && column >= labelColumn ? column + 1 : column;
    }
};

/// How an input is read: lines and columns to leave out before the header
/// and the data.
struct ReadOptions {
    uint64_t skipRows = 0;
    uint64_t skipCols = 0;
    /// The skip options as typed, for messages ("--skip-cols counts=1");
    /// empty: "--skip-cols N".
    std::string skipColsText;
    /// Header names (lower case) that mark the label column, the first of
    /// the header's names that is one of them; empty: an input has none.
    std::vector<std::string> labelNames;
    /// The input must have a label column (one of labelNames).
    bool labelRequired = false;
};

/// The name of `path` in messages: "standard input" for "-", else the path.
std::string sourceName(const std::string& path);

/// Throws CommandError (bad input) "PATH: REASON" with the operating system's
/// reason when `path` is missing, a directory or unreadable.
void requireReadableFile(const std::string& path);

/// The whole text of `path` ("-" for standard input). Throws CommandError
/// (bad input) as requireReadableFile does, or with the system's reason when
/// the read fails.
std::string readText(const std::string& path);

/// Reads `path` ("-" for standard input). The first line after the skipped
/// ones is a header when none of its fields is a number; a header name of
/// options.labelNames makes its column the label column (text, see
/// Table::labels). Throws CommandError (bad input) with "file:line:col:
/// 'text' is not a number" for a field with anything but one number (empty
/// fields excepted, see Table::values), "file:line:col: ... text after the
/// closing quote" (or a quote left open, or one inside an unquoted field),
/// "file:line: N fields, expected M" for a ragged line, and "file: no data"
/// when no line holds numbers.
Table readTable(const std::string& path, const ReadOptions& options);

/// Parses `text` as one whole number (surrounding spaces allowed; "nan",
/// "inf" accepted). Returns false for anything else, including trailing text
/// and a number beyond the range of doubles (1e400; an underflow reads as 0
/// or a subnormal).
bool parseNumber(const std::string& text, double& value);

/// Why parseNumber refused `text`, after a quote of it: "is not a number",
/// or "is beyond the range of doubles (…)" for a number too large.
std::string notANumber(const std::string& text);

/// `text` in lower case (ASCII letters), for names and keywords that are
/// taken in any letter case.
std::string lowerCase(std::string text);

} // namespace quenzel::cli
