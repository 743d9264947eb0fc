// The reader of CSV text as users write it (the command's and the Python
// module's): strict about numbers (a field that is not wholly a number is an
// error naming its file, line and column), lenient about line ends (CRLF and
// LF alike), a UTF-8 byte-order mark, quoted fields and blank lines at the
// end. A header may name a text label column (the samples' names), the one
// column that is not numbers. The library's own CSV readers keep their
// dialect; the command reads with this one and builds its matrices from the
// numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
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

/// The longest line and field the reader takes, in bytes: a line of 16 MiB
/// holds about a million numbers (a set of samples as columns larger than
/// that is given with samples as rows), a field of 4 KiB any number, name
/// or label. A longer line is refused as soon as it is read
/// (LineLengthGuard), a longer field when its line is parsed.
inline constexpr size_t kMaxLineBytes = size_t{16} << 20;
inline constexpr size_t kMaxFieldBytes = 4096;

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

/// Reads all of `text` (the whole input named `path`) as readTable does.
Table parseTable(const std::string& text, const std::string& path, const ReadOptions& options);

/// Throws what readTable throws for a table without data rows, without the
/// label column `options` require or with nothing but labels.
void requireRows(const Table& table, const ReadOptions& options);

/// Opens the file `path` for reading (noted as an input of the run, see
/// noteInput). Throws what requireReadableFile throws.
int openInput(const std::string& path);

/// Hands `text` to the next readTable(`path`) instead of the input itself:
/// the part of a stream already read (standard input, a pipe) when its job
/// reads it whole after all.
void provideText(const std::string& path, std::string text);

/// Parses `text` as one whole number (surrounding spaces allowed; "nan",
/// "inf" accepted). Returns false for anything else, including trailing text
/// and a number beyond the range of doubles (1e400; an underflow reads as 0
/// or a subnormal).
bool parseNumber(std::string_view text, double& value);

/// The words for a magnitude no double holds, in messages.
inline constexpr char kBeyondDoubles[] =
    "beyond the range of doubles (magnitude at most 1.7976931348623157e308)";

/// Why parseNumber refused `text`, after a quote of it: "is not a number",
/// or "is " kBeyondDoubles for a number too large.
std::string notANumber(std::string_view text);

/// The line ends, blank lines and NUL bytes of an input, as both its readers
/// (whole and in blocks) see them.
struct LineText {
    /// The line without its end (LF or CRLF).
    static std::string_view strip(std::string_view line);
    /// Nothing but spaces and tabs.
    static bool isBlank(std::string_view line);
    /// The offset of the first character after a UTF-8 byte-order mark.
    static size_t start(std::string_view text);
    /// Throws CommandError (bad input) "SOURCE:LINE: a NUL byte; not CSV
    /// text" when `text`, whose first line is numbered `firstLine`, holds one.
    static void requireNoNul(std::string_view text, uint64_t firstLine, const std::string& source);
};

/// Follows an input's bytes as they are read and throws CommandError (bad
/// input) "SOURCE:LINE: a line longer than kMaxLineBytes bytes …" as soon
/// as a line passes the limit, so that an endless line (a device, a stream
/// without line ends) ends the read at once instead of filling memory.
class LineLengthGuard {
  public:
    explicit LineLengthGuard(std::string source) : source_(std::move(source)) {}
    /// The next bytes of the input, in order.
    void scan(std::string_view piece);
    /// Throws the error of line `line` of `source`, longer than the limit
    /// (for a reader that follows the line ends itself).
    [[noreturn]] static void refuse(const std::string& source, uint64_t line);

  private:
    std::string source_;
    uint64_t line_ = 1;
    size_t length_ = 0;
};

/// The lines of one input after the skipped ones, one at a time: the first
/// is a header when none of its fields is a number, the others rows of one
/// length. The whole-file reader and the block reader of streams both parse
/// with it, so that they give the same numbers and the same messages.
class LineParser {
  public:
    LineParser(const std::string& source, const ReadOptions& options);

    /// Parses line `number` (not blank, without its end): a header (the
    /// first line only) or a row, whose numbers are appended to `values`
    /// (an empty field as NaN, its place noted in `firstEmpty` when that is
    /// empty) and its label to `labels`. Returns true for a row. Throws
    /// CommandError (bad input) as readTable does.
    bool parse(std::string_view line, uint64_t number, std::vector<double>& values,
               std::string& firstEmpty, std::vector<std::string>& labels);

    /// A parser of the rows that follow line `previous`, with this one's
    /// header, label column and row length.
    LineParser continuingAfter(uint64_t previous) const;

    /// Fills what the lines so far tell of `table`: its source, header, label
    /// column, first column and columns (not its rows).
    void describe(Table& table) const;

    const std::string& source() const { return source_; }

  private:
    static constexpr size_t kNoLabel = std::numeric_limits<size_t>::max();
    /// Takes line `number` in one pass when it is the common row: numbers
    /// alone between commas, as many as the lines before, without spaces,
    /// quotes, empty fields, a label or skipped columns. Returns false,
    /// with `values` as they were, for any other line: the general path
    /// reads it (and names what is wrong), to the same numbers.
    bool takePlainRow(std::string_view line, uint64_t number, std::vector<double>& values);
    /// Splits line `number` into split_ (views into the line, or into
    /// unquoted_ where it quotes).
    void split(std::string_view line, uint64_t number);
    /// Throws for a field beyond kMaxFieldBytes or a line with no field
    /// past the skipped columns.
    void requireFields(uint64_t number) const;
    /// Whether a field past the skipped columns is a number or empty (the
    /// first line is a header when none is).
    bool holdsNumbers() const;
    /// The fields as the header: the label column's name or the columns'.
    void takeHeader(uint64_t number);
    /// The fields as a row of numbers (and its label), of the length of the
    /// lines before.
    void takeRow(uint64_t number, std::vector<double>& values, std::string& firstEmpty,
                 std::vector<std::string>& labels);

    std::string source_;
    ReadOptions options_;
    bool first_ = true;
    std::vector<std::string> header_;
    uint64_t headerLine_ = 0;
    size_t labelField_ = kNoLabel;
    std::string labelName_;
    uint64_t fields_ = 0;
    uint64_t fieldsLine_ = 0;
    std::vector<std::string_view> split_;
    std::vector<std::string> unquoted_;
};

/// `text` in lower case (ASCII letters), for names and keywords that are
/// taken in any letter case.
std::string lowerCase(std::string text);

} // namespace quenzel::cli
