/*
 * Turns comma-separated text into a Table of doubles, with each refusal naming its file and line.
 * readTable() gets the whole text from readAll(), which checks every piece for NUL bytes and
 * overlong lines as it arrives, and parseTable() cuts it into lines and hands them in order to one
 * LineParser. The parser decides on its first line whether there is a header, remembers the field
 * count and label column, and appends rows to flat vectors; describe() then copies what it learned
 * into the table. The only state shared between calls is the mutex-guarded map of texts that
 * provideText() fills and readAll() takes from.
 */
#include "fileio/CSVReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "fileio/AtomicFile.h"
#include "fileio/CommandError.h"

namespace quenzel::cli {

namespace {

// Text handed back by a reader that read part of a stream before its job
// chose to read the input whole.
std::mutex providedMutex;
// Keyed by the path exactly as given, "-" included; two spellings of one file are two entries.
std::map<std::string, std::string> provided;

std::string readAll(const std::string& path) {
    {
        std::lock_guard lock(providedMutex);
        const auto found = provided.find(path);
        if (found != provided.end()) {
            std::string text = std::move(found->second);
            // A provided text is handed over once; a second read of the same path goes to the file
            // or stream itself.
            provided.erase(found);
            return text;
        }
    }
    const std::string source = sourceName(path);
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = openInput(path);
    }
    std::string text;
    LineLengthGuard guard(source);
    // The number of the line on which the next piece begins, so that a NUL byte is reported at its
    // place in the whole input.
    uint64_t lines = 1;
    size_t checked = 0;
    for (;;) {
        const size_t chunk = size_t(1) << 20;
        // Only the first `checked` bytes are input; the rest is room for the next read of up to
        // 1048576 bytes and is cut off again before returning or retrying.
        text.resize(checked + chunk);
        const ssize_t got = ::read(fd, text.data() + checked, chunk);
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (got < 0 && errno == EINTR) {
            text.resize(checked);
            continue;
        }
        if (got <= 0) {
            // Taken before resize and close, which may change errno.
            const int error = errno;
            text.resize(checked);
            if (fd != STDIN_FILENO) {
                ::close(fd);
            }
            if (got < 0) {
                throw CommandError(kBadInput, source + ": read failed: " + std::strerror(error));
            }
            return text;
        }
        const std::string_view piece(text.data() + checked, static_cast<size_t>(got));
        // Binary data (/dev/zero, a UTF-16 file) is refused as it arrives,
        // not after reading an endless or huge input whole.
        LineText::requireNoNul(piece, lines, source);
        guard.scan(piece);
        lines += static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
        checked += piece.size();
    }
}

// Removes spaces only. A tab stays in the field, so that a line separated by tabs fails as a
// number instead of passing unnoticed.
std::string_view trimSpaces(std::string_view text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string at(const std::string& source, uint64_t line) {
    return source + ":" + std::to_string(line);
}

// Said after a refusal of `text` (a field, or a header name) that holds a
// semicolon: files written in locales with a decimal comma separate their
// fields with ';', which reads as one field that is not a number.
std::string separatorHint(std::string_view text) {
    return text.find(';') == std::string_view::npos
               ? ""
               : "; the file seems to use ';' as its separator, the command reads ','";
}

// One line's fields, split at commas. A field may be wholly in double
// quotes, with spaces around them ("" inside stands for one quote); a quote
// elsewhere, text after the closing one or one left open is refused, so
// that "95.0"5 is not read as 95.05. `where` is "file:line" for messages.
void splitQuoted(std::string_view line, const std::string& where,
                 std::vector<std::string>& fields) {
    fields.clear();
    size_t i = 0;
    while (true) {
        const size_t start = i;
        // Quotes the raw field from its start to the next comma after the point of failure, or to
        // the end of the line, and counts fields from 1.
        const auto refuse = [&](const std::string& reason) {
            const size_t comma = line.find(',', i);
            throw CommandError(kBadInput, where + ":" + std::to_string(fields.size() + 1) + ": '" +
                                              std::string(line.substr(start, comma - start)) +
                                              "': " + reason);
        };
        std::string field;
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        if (i < line.size() && line[i] == '"') {
            bool closed = false;
            // The increment runs once more after the closing quote is found, which leaves i just
            // past it.
            for (++i; i < line.size() && !closed; ++i) {
                if (line[i] != '"') {
                    // A comma is kept here like any other character, so "a,b" in quotes is one
                    // field.
                    field += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    // The pair is consumed as one character: "a""b" gives a"b.
                    field += '"';
                    ++i;
                } else {
                    closed = true;
                }
            }
            if (!closed) {
                refuse("a quoted field without its closing quote");
            }
            while (i < line.size() && line[i] == ' ') {
                ++i;
            }
            if (i < line.size() && line[i] != ',') {
                refuse("text after the closing quote");
            }
        } else {
            for (; i < line.size() && line[i] != ','; ++i) {
                if (line[i] == '"') {
                    refuse("a double quote inside a field that is not quoted");
                }
                field += line[i];
            }
        }
        // Spaces just inside the quotes are trimmed as well, so quoted and plain fields compare
        // alike.
        fields.emplace_back(trimSpaces(field));
        if (i >= line.size()) {
            return;
        }
        // Steps over the comma. When it was the last character, the loop runs once more and adds
        // an empty field, so a line ending in a comma has one field more, as in the unquoted path
        // of split().
        ++i;
    }
}

} // namespace

std::string sourceName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

// Called before opening, so that an empty name, a missing file, a directory and an unreadable file
// each give their own message.
void requireReadableFile(const std::string& path) {
    if (path.empty()) {
        throw CommandError(kBadInput, "an empty file name");
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw CommandError(kBadInput, path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw CommandError(kBadInput, path + ": " + std::strerror(EISDIR));
    }
    // A check that opens nothing: opening a FIFO would wait for its writer,
    // and closing it again would lose what the writer wrote.
    if (::access(path.c_str(), R_OK) != 0) {
        throw CommandError(kBadInput, path + ": " + std::strerror(errno));
    }
}

std::string readText(const std::string& path) {
    return readAll(path);
}

int openInput(const std::string& path) {
    requireReadableFile(path);
    // Noted before the open, so that an output opened later in the run refuses this file as its
    // target.
    noteInput(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw CommandError(kBadInput, path + ": " + std::strerror(errno));
    }
    return fd;
}

// A text already waiting under the same path is replaced.
void provideText(const std::string& path, std::string text) {
    std::lock_guard lock(providedMutex);
    provided[path] = std::move(text);
}

// Accepts a field only if the number fills it entirely after trimming: "1.5" is read, "1.5x" and
// an empty field are not. from_chars ignores the locale, so the decimal point is a dot everywhere;
// it also reads "inf" and "nan", which callers must expect as values.
bool parseNumber(std::string_view text, double& value) {
    const std::string_view trimmed = trimSpaces(text);
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    // from_chars takes no plus sign, so one is dropped. "+-5" keeps its plus and is therefore
    // refused, as is a lone "+".
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') {
        ++begin;
    }
    if (begin == end) {
        return false;
    }
    const auto result = std::from_chars(begin, end, value);
    // from_chars reports both ends of the range alike, and strtod tells them apart: 1e-400 becomes
    // 0 and is accepted, 1e400 becomes infinite and is refused.
    if (result.ec == std::errc::result_out_of_range) {
        // Below the smallest double: 0 or a subnormal, as strtod reads it.
        // Beyond the largest: no number, since an infinity that the input
        // did not write would pass for one it did.
        value = std::strtod(std::string(begin, end).c_str(), nullptr);
        return result.ptr == end && !std::isinf(value);
    }
    return result.ec == std::errc() && result.ptr == end;
}

// Words the reason after parseNumber() has refused a field, by parsing it again: 1e400 is a number
// too large for a double, while "abc" is none at all.
std::string notANumber(std::string_view text) {
    const std::string trimmed(trimSpaces(text));
    const char* begin = trimmed.data() + (trimmed.size() > 1 && trimmed[0] == '+' ? 1 : 0);
    double value = 0;
    const auto result = std::from_chars(begin, trimmed.data() + trimmed.size(), value);
    const bool beyond = result.ec == std::errc::result_out_of_range &&
                        result.ptr == trimmed.data() + trimmed.size() &&
                        std::isinf(std::strtod(begin, nullptr));
    return beyond ? std::string("is ") + kBeyondDoubles : "is not a number";
}

// Takes off one line end, LF or CR LF, in that order: a CR is last only once the LF is gone.
std::string_view LineText::strip(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

bool LineText::isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The offset of the first character after a UTF-8 byte order mark, which would otherwise become
// part of the first field.
size_t LineText::start(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

// `firstLine` is the number of the line on which `text` begins; the line feeds before the NUL are
// added to it.
void LineText::requireNoNul(std::string_view text, uint64_t firstLine, const std::string& source) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        const auto line =
            firstLine + static_cast<uint64_t>(std::count(text.begin(), text.begin() + nul, '\n'));
        throw CommandError(kBadInput, at(source, line) + ": a NUL byte; not CSV text");
    }
}

void LineLengthGuard::refuse(const std::string& source, uint64_t line) {
    throw CommandError(kBadInput, at(source, line) + ": a line longer than " +
                                      std::to_string(kMaxLineBytes) +
                                      " bytes (give large sets with samples as rows)");
}

// Keeps the length of the unfinished line between calls, so a line split over several pieces is
// measured whole: 600 bytes at the end of one piece and 500 at the start of the next count as
// 1100. The line feed is not counted.
void LineLengthGuard::scan(std::string_view piece) {
    for (size_t position = 0; position < piece.size();) {
        const size_t end = piece.find('\n', position);
        const size_t length = (end == std::string_view::npos ? piece.size() : end) - position;
        // Checked before the end of the line is known, so that an endless line is refused without
        // being read into memory.
        if (length_ + length > kMaxLineBytes) {
            refuse(source_, line_);
        }
        if (end == std::string_view::npos) {
            length_ += length;
            return;
        }
        ++line_;
        length_ = 0;
        position = end + 1;
    }
}

LineParser::LineParser(const std::string& source, const ReadOptions& options)
    : source_(source), options_(options) {}

// A copy that keeps the header, label column and field count but takes its first line as a row,
// never as a header. `previous` is the line that a message about a differing field count will
// name.
LineParser LineParser::continuingAfter(uint64_t previous) const {
    LineParser next(*this);
    next.first_ = false;
    next.fieldsLine_ = previous;
    return next;
}

// Fills split_ with views, so they hold only while `line` lives and until the next split.
void LineParser::split(std::string_view line, uint64_t number) {
    split_.clear();
    if (line.find('"') == std::string_view::npos) {
        // The common line: its fields are views into it.
        for (;;) {
            const size_t comma = line.find(',');
            split_.push_back(trimSpaces(line.substr(0, comma)));
            if (comma == std::string_view::npos) {
                return;
            }
            line.remove_prefix(comma + 1);
        }
    }
    // Quoted fields need rewriting, so their text is kept in unquoted_ and the views point there.
    splitQuoted(line, at(source_, number), unquoted_);
    for (const std::string& field : unquoted_) {
        split_.push_back(field);
    }
}

void LineParser::requireFields(uint64_t number) const {
    for (size_t f = 0; f < split_.size(); ++f) {
        if (split_[f].size() > kMaxFieldBytes) {
            throw CommandError(kBadInput, at(source_, number) + ":" + std::to_string(f + 1) +
                                              ": a field longer than " +
                                              std::to_string(kMaxFieldBytes) + " bytes");
        }
    }
    // At least one field must remain after the skipped ones: with two columns to skip, a line
    // needs three fields. describe() relies on this when it subtracts.
    if (split_.size() <= options_.skipCols) {
        throw CommandError(kBadInput, at(source_, number) + ": " + std::to_string(split_.size()) +
                                          " fields, not more than " +
                                          (options_.skipColsText.empty()
                                               ? "--skip-cols " + std::to_string(options_.skipCols)
                                               : options_.skipColsText));
    }
}

// Decides whether the first line is data. One number or one empty field is enough, so "nm,400,500"
// counts as a row, and takeRow() then refuses "nm".
bool LineParser::holdsNumbers() const {
    double value = 0;
    for (size_t f = options_.skipCols; f < split_.size(); ++f) {
        if (split_[f].empty() || parseNumber(split_[f], value)) {
            return true;
        }
    }
    return false;
}

void LineParser::takeHeader(uint64_t number) {
    for (size_t f = options_.skipCols; f < split_.size(); ++f) {
        const std::string name(split_[f]);
        // Only the first matching name becomes the label column; a later one is an ordinary
        // column. The field is lowered before comparing, so the names in the options have to be in
        // lower case to match.
        if (labelField_ == kNoLabel &&
            std::find(options_.labelNames.begin(), options_.labelNames.end(), lowerCase(name)) !=
                options_.labelNames.end()) {
            labelField_ = f;
            labelName_ = name;
        } else {
            header_.push_back(name);
        }
    }
    // Skipped and label columns are included, since rows are compared by their full number of
    // fields.
    fields_ = split_.size();
    fieldsLine_ = number;
    headerLine_ = number;
}

void LineParser::takeRow(uint64_t number, std::vector<double>& values, std::string& firstEmpty,
                         std::vector<std::string>& labels) {
    // The fields are checked as numbers before the line's length, so that
    // a line separated by tabs is named for what it is.
    double value = 0;
    for (size_t f = options_.skipCols; f < split_.size(); ++f) {
        if (f == labelField_) {
            labels.emplace_back(split_[f]);
            continue;
        }
        if (split_[f].empty()) {
            // Remembers only the first empty field of the whole input, because the caller passes
            // the same string for every row.
            if (firstEmpty.empty()) {
                firstEmpty = at(source_, number) + ":" + std::to_string(f + 1);
            }
            // An empty field becomes NaN and keeps its place, so the values stay a full grid of
            // rows and columns.
            value = std::numeric_limits<double>::quiet_NaN();
        } else if (!parseNumber(split_[f], value)) {
            throw CommandError(kBadInput, at(source_, number) + ":" + std::to_string(f + 1) +
                                              ": '" + std::string(split_[f]) + "' " +
                                              notANumber(split_[f]) + separatorHint(split_[f]));
        }
        values.push_back(value);
    }
    // Zero means that no line has set the count yet, as for a first row without a header.
    if (fields_ != 0 && split_.size() != fields_) {
        throw CommandError(kBadInput, at(source_, number) + ": " + std::to_string(split_.size()) +
                                          " fields, expected " + std::to_string(fields_) +
                                          " as on line " + std::to_string(fieldsLine_));
    }
    fields_ = split_.size();
    // Moves on with each row, so a mismatch names the nearest line before it that had the expected
    // count.
    fieldsLine_ = number;
}

// A shortcut for rows of bare numbers that parses straight from the line without splitting it. It
// never reports an error: at anything unusual it returns false with `values` as before, and
// parse() takes the slower path, which accepts or refuses the line. Spaces, quotes, plus signs and
// empty fields all end up there.
bool LineParser::takePlainRow(std::string_view line, uint64_t number, std::vector<double>& values) {
    if (first_ || fields_ == 0 || labelField_ != kNoLabel || options_.skipCols != 0) {
        return false;
    }
    const size_t before = values.size();
    const char* at = line.data();
    const char* const end = at + line.size();
    for (uint64_t field = 1;; ++field) {
        double value = 0;
        const auto result = std::from_chars(at, end, value);
        // Includes numbers out of range, which parseNumber() has to judge, and overlong fields,
        // which requireFields() refuses.
        if (result.ec != std::errc() || static_cast<size_t>(result.ptr - at) > kMaxFieldBytes) {
            break;
        }
        values.push_back(value);
        at = result.ptr;
        if (at == end) {
            if (field != fields_) {
                break;
            }
            fieldsLine_ = number;
            return true;
        }
        // A comma after the last expected field means too many fields. With three expected, "1,2,"
        // passes here after the 2, then fails on the empty third field and is read again as NaN by
        // takeRow().
        if (*at != ',' || field == fields_) {
            break;
        }
        ++at;
    }
    // Drops the numbers of the abandoned attempt, which takeRow() would otherwise append a second
    // time.
    values.resize(before);
    return false;
}

// Returns true for a row and false for the header, so that the caller counts only rows. Lines have
// to come in file order, since the first one decides about the header.
bool LineParser::parse(std::string_view line, uint64_t number, std::vector<double>& values,
                       std::string& firstEmpty, std::vector<std::string>& labels) {
    if (takePlainRow(line, number, values)) {
        return true;
    }
    split(line, number);
    requireFields(number);
    if (first_) {
        first_ = false;
        if (!holdsNumbers()) {
            takeHeader(number);
            return false;
        }
    }
    takeRow(number, values, firstEmpty, labels);
    return true;
}

void LineParser::describe(Table& table) const {
    table.source = source_;
    table.firstColumn = options_.skipCols + 1;
    table.header = header_;
    table.headerLine = headerLine_;
    table.labelName = labelName_;
    // Columns are counted from 1 here, so 0 is free to mean that there is no label column.
    table.labelColumn = labelField_ == kNoLabel ? 0 : labelField_ + 1;
    // The numeric columns alone: six fields with one skipped and one label leave four. The test
    // for 0 keeps the unsigned subtraction from wrapping when no line was parsed.
    table.cols = fields_ == 0 ? 0 : fields_ - options_.skipCols - (labelField_ == kNoLabel ? 0 : 1);
}

Table readTable(const std::string& path, const ReadOptions& options) {
    try {
        return parseTable(readAll(path), path, options);
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported with a different code from bad input, since the file
        // itself may be in order.
        throw CommandError(kNoResult, sourceName(path) + ": out of memory while reading");
    }
}

// Works in two passes, because a blank line is allowed at the end but refused between rows, and
// which of the two it is shows only once the later lines are known.
Table parseTable(const std::string& text, const std::string& path, const ReadOptions& options) {
    Table table;
    // The lines after the skipped ones, up to the last that is not blank.
    std::vector<std::pair<uint64_t, std::string_view>> lines;
    const std::string_view all(text);
    size_t lastFilled = 0;
    for (size_t position = LineText::start(all), number = 1; position < all.size(); ++number) {
        size_t end = all.find('\n', position);
        end = end == std::string_view::npos ? all.size() : end + 1;
        const std::string_view line = LineText::strip(all.substr(position, end - position));
        if (number > options.skipRows) {
            lines.emplace_back(number, line);
            if (!LineText::isBlank(line)) {
                lastFilled = lines.size();
            }
        }
        position = end;
    }
    // Cuts off the blank lines at the end; any blank line left has data after it.
    lines.resize(lastFilled);
    LineParser parser(sourceName(path), options);
    for (const auto& [number, line] : lines) {
        if (LineText::isBlank(line)) {
            throw CommandError(kBadInput, at(parser.source(), number) + ": empty line");
        }
        if (parser.parse(line, number, table.values, table.firstEmpty, table.labels)) {
            // Keeps each row's line number, since skipped lines and a header make it differ from
            // the row index.
            table.lineOfRow.push_back(number);
        }
    }
    parser.describe(table);
    table.rows = table.lineOfRow.size();
    requireRows(table, options);
    return table;
}

void requireRows(const Table& table, const ReadOptions& options) {
    if (table.rows == 0) {
        // A header such as "nm;A;B" reads as a single name, so with no rows below it the semicolon
        // is the only clue to what went wrong.
        const bool semicolons =
            std::any_of(table.header.begin(), table.header.end(),
                        [](const std::string& name) { return !separatorHint(name).empty(); });
        throw CommandError(kBadInput, table.source + ": no data" +
                                          (table.header.empty() ? "" : " after the header line") +
                                          (semicolons ? separatorHint(";") : std::string()));
    }
    if (options.labelRequired && table.labelColumn == 0) {
        throw CommandError(
            kBadInput, table.source + ": no label column " +
                           (options.labelNames.empty() ? "" : options.labelNames[0]) +
                           (table.header.empty() ? " (no header line)" : " in the header line"));
    }
    // Every parsed line has at least one field after the skipped ones, so no columns here means
    // that the label was the only one.
    if (table.cols == 0) {
        throw CommandError(kBadInput, table.source + ": no numbers beside the label column " +
                                          table.labelName);
    }
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes of UTF-8 text can be as plain char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace quenzel::cli
