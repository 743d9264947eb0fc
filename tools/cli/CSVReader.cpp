/*
 * Turns CSV text from a file or standard input into a Table of doubles, and stops with a
 * CommandError that names the place at fault. readTable guards readTableText, which loads the
 * whole text through readAll, cuts it into numbered lines, splits each one with splitFields and
 * converts the fields with parseNumber. When a field is refused, notANumber runs the conversion
 * again to word the reason. The first line kept decides whether there is a header and a label
 * column, and so how the later lines are read.
 */
#include "cli/CSVReader.h"

#include <cctype>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>

#include "cli/AtomicFile.h"
#include "cli/CommandError.h"

namespace quenzel::cli {

namespace {

std::string readAll(const std::string& path) {
    if (path == "-") {
        std::string text((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            throw CommandError(kBadInput, "standard input: read failed");
        }
        return text;
    }
    // Checked before the open because fopen in read mode can succeed on a directory, and the
    // failure would then only show at the first read.
    requireReadableFile(path);
    noteInput(path);
    // The deleter closes the file on each way out, the throws below included; unique_ptr does not
    // call it for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        throw CommandError(kBadInput, path + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
    }
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
    // text from a cut one.
    if (std::ferror(file.get())) {
        throw CommandError(kBadInput, path + ": " + std::strerror(errno));
    }
    return text;
}

// Strips the space character only, so a tab stays in the field and later makes it fail as a
// number. For " a b " the first non-space is at 1 and the last at 3, which gives 3 characters, "a
// b".
std::string trimSpaces(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// One line's fields, split at commas. A field may be wholly in double
// quotes, with spaces around them ("" inside stands for one quote); a quote
// elsewhere, text after the closing one or one left open is refused, so
// that "95.0"5 is not read as 95.05. `where` is "file:line" for messages.
std::vector<std::string> splitFields(const std::string& line, const std::string& where) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (true) {
        const size_t start = i;
        // Quotes the raw field from its start to the next comma at or after i. Without such a
        // comma the length is huge and substr stops at the line's end. The field being read is not
        // in `fields` yet, hence the + 1 for its 1-based number. For "95.0"5,1 the scan stops at
        // index 6, the comma is at 7, and the first 7 characters are quoted as field 1.
        const auto refuse = [&](const std::string& reason) {
            const size_t comma = line.find(',', i);
            throw CommandError(kBadInput, where + ":" + std::to_string(fields.size() + 1) + ": '" +
                                              line.substr(start, comma - start) + "': " + reason);
        };
        std::string field;
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        if (i < line.size() && line[i] == '"') {
            bool closed = false;
            // The loop's ++i also runs after the closing quote is seen, so i ends one past it.
            // Commas met in here are ordinary text and do not end the field.
            for (++i; i < line.size() && !closed; ++i) {
                if (line[i] != '"') {
                    field += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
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
        // Trimming applies to quoted fields too: spaces just inside the quotes are dropped as
        // well.
        fields.push_back(trimSpaces(field));
        // Here i is at a comma or at the end of the line. After a trailing comma the loop runs
        // once more with i at the end, so "1,2," gives three fields, the last one empty.
        if (i >= line.size()) {
            return fields;
        }
        ++i;
    }
}

// Unlike trimSpaces this also counts tabs as blank. A line holding only commas is not blank; it is
// a row of empty fields.
bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

namespace {
Table readTableText(const std::string& path, const ReadOptions& options);
} // namespace

std::string sourceName(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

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
    // stat succeeds on a file the user may not read, so only opening it shows whether reading is
    // permitted.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        throw CommandError(kBadInput, path + ": " + std::strerror(errno));
    }
    std::fclose(file);
}

std::string readText(const std::string& path) {
    return readAll(path);
}

// Succeeds only if from_chars consumes the trimmed text to its end. `value` may be overwritten
// even when the result is false ("5x" stores 5), so callers must not use it after a refusal.
bool parseNumber(const std::string& text, double& value) {
    const std::string trimmed = trimSpaces(text);
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    // from_chars does not take a leading plus, so one is skipped here. "+5" reads as 5, while "+"
    // alone and "+-5" keep their plus and are refused.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') {
        ++begin;
    }
    if (begin == end) {
        return false;
    }
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Below the smallest double: 0 or a subnormal, as strtod reads it.
        // Beyond the largest: no number, since an infinity that the input
        // did not write would pass for one it did.
        value = std::strtod(std::string(begin, end).c_str(), nullptr);
        // 1e-400 becomes 0 and is accepted; 1e400 becomes infinity and is refused. The literal
        // "inf" never gets here, since from_chars reads it without a range error.
        return result.ptr == end && !std::isinf(value);
    }
    return result.ec == std::errc() && result.ptr == end;
}

// Meant for text that parseNumber has refused. The range wording needs the whole text to be one
// number: "1e400" gets it, "1e400x" is simply not a number.
std::string notANumber(const std::string& text) {
    const std::string trimmed = trimSpaces(text);
    const char* begin = trimmed.data() + (trimmed.size() > 1 && trimmed[0] == '+' ? 1 : 0);
    double value = 0;
    const auto result = std::from_chars(begin, trimmed.data() + trimmed.size(), value);
    const bool beyond = result.ec == std::errc::result_out_of_range &&
                        result.ptr == trimmed.data() + trimmed.size() &&
                        std::isinf(std::strtod(begin, nullptr));
    return beyond ? "is beyond the range of doubles (magnitude at most 1.7976931348623157e308)"
                  : "is not a number";
}

Table readTable(const std::string& path, const ReadOptions& options) {
    try {
        return readTableText(path, options);
    } catch (const std::bad_alloc&) {
        throw CommandError(kNoResult, sourceName(path) + ": out of memory while reading");
    }
}

namespace {

Table readTableText(const std::string& path, const ReadOptions& options) {
    Table table;
    table.source = sourceName(path);
    table.firstColumn = options.skipCols + 1;
    std::string text = readAll(path);
    size_t position = 0;
    // Left in place, the mark would stick to the first field, and a one-column file of numbers
    // would lose its first number to the header.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        position = 3;
    }
    std::vector<std::pair<uint64_t, std::string>> lines;
    // Skipped lines are counted too, so messages give the line number in the file. A final line
    // feed adds no empty line, because position then equals the text's size.
    for (uint64_t number = 1; position < text.size(); ++number) {
        size_t end = text.find('\n', position);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(position, end - position);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (number > options.skipRows) {
            lines.emplace_back(number, std::move(line));
        }
        position = end + 1;
    }
    // The lines hold copies, so the raw text is released before the values are built.
    text.clear();
    text.shrink_to_fit();
    // Only blank lines at the end are dropped; one between data lines is an error in the loop
    // below.
    while (!lines.empty() && isBlank(lines.back().second)) {
        lines.pop_back();
    }
    const auto where = [&](uint64_t line) { return table.source + ":" + std::to_string(line); };
    uint64_t expectedFields = 0;
    uint64_t expectedLine = 0;
    // The label column's field, counted from 0 over the line's fields.
    size_t labelField = std::numeric_limits<size_t>::max();
    for (size_t l = 0; l < lines.size(); ++l) {
        const auto& [number, line] = lines[l];
        if (isBlank(line)) {
            throw CommandError(kBadInput, where(number) + ": empty line");
        }
        std::vector<std::string> fields = splitFields(line, where(number));
        // At least one field must remain after the skipped ones. The column count below relies on
        // this when it subtracts skipCols.
        if (fields.size() <= options.skipCols) {
            throw CommandError(kBadInput,
                               where(number) + ": " + std::to_string(fields.size()) +
                                   " fields, not more than " +
                                   (options.skipColsText.empty()
                                        ? "--skip-cols " + std::to_string(options.skipCols)
                                        : options.skipColsText));
        }
        double value = 0;
        if (l == 0) {
            bool anyNumber = false;
            for (size_t f = options.skipCols; f < fields.size(); ++f) {
                // An empty field counts as a number, so a first line "a,,b" is taken as data and
                // then refused at "a". Skipped columns have no say in this.
                anyNumber = anyNumber || fields[f].empty() || parseNumber(fields[f], value);
            }
            if (!anyNumber) {
                for (size_t f = options.skipCols; f < fields.size(); ++f) {
                    std::string name = fields[f];
                    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
                        return static_cast<char>(std::tolower(c));
                    });
                    // Only the first matching name becomes the label column; a later match goes
                    // into the header as an ordinary name. The comparison uses the lowered copy,
                    // while the table keeps the spelling of the file.
                    if (labelField == std::numeric_limits<size_t>::max() &&
                        std::find(options.labelNames.begin(), options.labelNames.end(), name) !=
                            options.labelNames.end()) {
                        labelField = f;
                        table.labelName = fields[f];
                        table.labelColumn = f + 1;
                    } else {
                        table.header.push_back(fields[f]);
                    }
                }
                // The header fixes the field count for the data lines, but it is not added to
                // lineOfRow and so is not a row.
                expectedFields = fields.size();
                expectedLine = number;
                table.headerLine = number;
                continue;
            }
        }
        // The fields are checked as numbers before the line's length, so that
        // a line separated by tabs is named for what it is.
        for (size_t f = options.skipCols; f < fields.size(); ++f) {
            if (f == labelField) {
                table.labels.push_back(std::move(fields[f]));
                continue;
            }
            // The empty field is stored as NaN to keep the row-major layout whole. Only the first
            // such place is recorded, for a caller that does not accept gaps.
            if (fields[f].empty()) {
                if (table.firstEmpty.empty()) {
                    table.firstEmpty = where(number) + ":" + std::to_string(f + 1);
                }
                value = std::numeric_limits<double>::quiet_NaN();
            } else if (!parseNumber(fields[f], value)) {
                throw CommandError(kBadInput, where(number) + ":" + std::to_string(f + 1) + ": '" +
                                                  fields[f] + "' " + notANumber(fields[f]));
            }
            table.values.push_back(value);
        }
        // Zero means that no line has set the count yet; it cannot be a real count, since
        // splitFields returns at least one field.
        if (expectedFields != 0 && fields.size() != expectedFields) {
            throw CommandError(kBadInput, where(number) + ": " + std::to_string(fields.size()) +
                                              " fields, expected " +
                                              std::to_string(expectedFields) + " as on line " +
                                              std::to_string(expectedLine));
        }
        expectedFields = fields.size();
        expectedLine = number;
        table.lineOfRow.push_back(number);
    }
    table.rows = table.lineOfRow.size();
    // Five fields with one skipped and a label column leave 3. With no lines at all the
    // subtraction can wrap around, but rows is then 0 and the check below throws before cols is
    // used.
    table.cols = expectedFields - options.skipCols - (table.labelColumn != 0 ? 1 : 0);
    if (table.rows == 0) {
        throw CommandError(kBadInput, table.source + ": no data" +
                                          (table.header.empty() ? "" : " after the header line"));
    }
    if (options.labelRequired && table.labelColumn == 0) {
        throw CommandError(
            kBadInput, table.source + ": no label column " +
                           (options.labelNames.empty() ? "" : options.labelNames[0]) +
                           (table.header.empty() ? " (no header line)" : " in the header line"));
    }
    // Every line has a field beyond the skipped ones, so zero columns means that the label was the
    // only one left.
    if (table.cols == 0) {
        throw CommandError(kBadInput, table.source + ": no numbers beside the label column " +
                                          table.labelName);
    }
    return table;
}

} // namespace

std::string lowerCase(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values other than EOF, so bytes above 127 must go
        // through unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace quenzel::cli
