#include "cli/CSVReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "cli/CommandError.h"

namespace quenzel::cli {

namespace {

// Text handed back by a reader that read part of a stream before its job
// chose to read the input whole.
std::mutex providedMutex;
std::map<std::string, std::string> provided;

std::string readAll(const std::string& path) {
    {
        std::lock_guard lock(providedMutex);
        const auto found = provided.find(path);
        if (found != provided.end()) {
            std::string text = std::move(found->second);
            provided.erase(found);
            return text;
        }
    }
    const std::string source = sourceName(path);
    int fd = STDIN_FILENO;
    if (path != "-") {
        requireReadableFile(path);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw CommandError(kBadInput, path + ": " + std::strerror(errno));
        }
    }
    std::string text;
    uint64_t lines = 1;
    size_t checked = 0;
    for (;;) {
        const size_t chunk = size_t(1) << 20;
        text.resize(checked + chunk);
        const ssize_t got = ::read(fd, text.data() + checked, chunk);
        if (got < 0 && errno == EINTR) {
            text.resize(checked);
            continue;
        }
        if (got <= 0) {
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
        lines += static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
        checked += piece.size();
    }
}

std::string_view trimSpaces(std::string_view text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// One line's fields, split at commas outside double quotes; a field wholly in
// quotes loses them ("" inside stands for one quote).
void splitQuoted(std::string_view line, std::vector<std::string>& fields) {
    fields.assign(1, {});
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
}

std::string at(const std::string& source, uint64_t line) {
    return source + ":" + std::to_string(line);
}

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
    // A readable check that does not open: opening a FIFO would block until
    // a writer comes, and consume that writer.
    if (::access(path.c_str(), R_OK) != 0) {
        throw CommandError(kBadInput, path + ": " + std::strerror(errno));
    }
}

void provideText(const std::string& path, std::string text) {
    std::lock_guard lock(providedMutex);
    provided[path] = std::move(text);
}

bool parseNumber(std::string_view text, double& value) {
    const std::string_view trimmed = trimSpaces(text);
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') {
        ++begin;
    }
    if (begin == end) {
        return false;
    }
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: the overflow is ±inf, an underflow 0,
        // as strtod reads it.
        value = std::strtod(std::string(begin, end).c_str(), nullptr);
        return result.ptr == end;
    }
    return result.ec == std::errc() && result.ptr == end;
}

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

size_t LineText::start(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

void LineText::requireNoNul(std::string_view text, uint64_t firstLine, const std::string& source) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
        const auto line =
            firstLine + static_cast<uint64_t>(std::count(text.begin(), text.begin() + nul, '\n'));
        throw CommandError(kBadInput, at(source, line) + ": a NUL byte; not CSV text");
    }
}

LineParser::LineParser(const std::string& source, const ReadOptions& options)
    : source_(source), options_(options) {}

LineParser LineParser::continuingAfter(uint64_t previous) const {
    LineParser next(source_, options_);
    next.first_ = false;
    next.header_ = header_;
    next.fields_ = fields_;
    next.fieldsLine_ = previous;
    return next;
}

void LineParser::split(std::string_view line) {
    split_.clear();
    if (line.find('"') == std::string_view::npos) {
        // The common line: fields are views into it.
        for (;;) {
            const size_t comma = line.find(',');
            split_.push_back(trimSpaces(line.substr(0, comma)));
            if (comma == std::string_view::npos) {
                return;
            }
            line.remove_prefix(comma + 1);
        }
    }
    splitQuoted(line, unquoted_);
    for (const std::string& field : unquoted_) {
        split_.push_back(trimSpaces(field));
    }
}

bool LineParser::parse(std::string_view line, uint64_t number, std::vector<double>& values,
                       std::string& firstEmpty) {
    split(line);
    const uint64_t skip = options_.skipCols;
    if (split_.size() <= skip) {
        throw CommandError(kBadInput, at(source_, number) + ": " + std::to_string(split_.size()) +
                                          " fields, not more than --skip-cols " +
                                          std::to_string(skip));
    }
    double value = 0;
    if (first_) {
        first_ = false;
        bool anyNumber = false;
        for (size_t f = skip; f < split_.size(); ++f) {
            anyNumber = anyNumber || split_[f].empty() || parseNumber(split_[f], value);
        }
        if (!anyNumber) {
            header_.assign(split_.begin() + static_cast<std::ptrdiff_t>(skip), split_.end());
            fields_ = split_.size();
            fieldsLine_ = number;
            return false;
        }
    }
    // The fields are checked as numbers before the line's length, so that
    // a line separated by tabs is named for what it is.
    for (size_t f = skip; f < split_.size(); ++f) {
        if (split_[f].empty()) {
            if (firstEmpty.empty()) {
                firstEmpty = at(source_, number) + ":" + std::to_string(f + 1);
            }
            value = std::numeric_limits<double>::quiet_NaN();
        } else if (!parseNumber(split_[f], value)) {
            throw CommandError(kBadInput, at(source_, number) + ":" + std::to_string(f + 1) +
                                              ": '" + std::string(split_[f]) + "' is not a number");
        }
        values.push_back(value);
    }
    if (fields_ != 0 && split_.size() != fields_) {
        throw CommandError(kBadInput, at(source_, number) + ": " + std::to_string(split_.size()) +
                                          " fields, expected " + std::to_string(fields_) +
                                          " as on line " + std::to_string(fieldsLine_));
    }
    fields_ = split_.size();
    fieldsLine_ = number;
    return true;
}

Table readTable(const std::string& path, const ReadOptions& options) {
    try {
        return parseTable(readAll(path), path, options);
    } catch (const std::bad_alloc&) {
        throw CommandError(kNoResult, sourceName(path) + ": out of memory while reading");
    }
}

Table parseTable(std::string text, const std::string& path, const ReadOptions& options) {
    Table table;
    table.source = sourceName(path);
    table.firstColumn = options.skipCols + 1;
    // The lines after the skipped ones, up to the last that is not blank.
    std::vector<std::pair<uint64_t, std::string_view>> lines;
    const std::string_view all(text);
    uint64_t lastFilled = 0;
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
    lines.resize(lastFilled);
    LineParser parser(table.source, options);
    for (const auto& [number, line] : lines) {
        if (LineText::isBlank(line)) {
            throw CommandError(kBadInput, at(table.source, number) + ": empty line");
        }
        if (parser.parse(line, number, table.values, table.firstEmpty)) {
            table.lineOfRow.push_back(number);
        }
    }
    table.header = parser.header();
    table.rows = table.lineOfRow.size();
    table.cols = parser.columns();
    if (table.rows == 0) {
        throw CommandError(kBadInput, table.source + ": no data" +
                                          (table.header.empty() ? "" : " after the header line"));
    }
    return table;
}

} // namespace quenzel::cli
