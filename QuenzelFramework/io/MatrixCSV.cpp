// Matrix to and from comma-separated text.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "core/Report.h"
#include "io/ParseDouble.h"
#include "io/SystemErrorText.h"
#include "io/TextFile.h"
#include "quenzel/Matrix.h"

using quenzel::detail::ul;

namespace {

// The pieces of a CSV text. Every CR and every LF ends a piece, so a CR LF
// pair leaves an empty piece between its two characters and a line break at
// the end of the text leaves an empty last piece.
class Pieces {
  public:
    Pieces(const char* begin, const char* end)
        : end_(end), next_(begin), nextCR_(find(begin, '\r')), nextLF_(find(begin, '\n')) {}

    // Moves to the next piece; false when there is none left.
    bool advance() {
        if (next_ == nullptr) {
            return false;
        }
        // Each separator is searched for once, not once per piece, so a text
        // without CR costs a single search for it.
        if (nextCR_ < next_) {
            nextCR_ = find(next_, '\r');
        }
        if (nextLF_ < next_) {
            nextLF_ = find(next_, '\n');
        }
        begin_ = next_;
        pieceEnd_ = std::min(nextCR_, nextLF_);
        next_ = pieceEnd_ == end_ ? nullptr : pieceEnd_ + 1;
        ++number_;
        return true;
    }

    // Passes over `count` pieces; true when at least one piece follows them.
    bool skip(uint64_t count) {
        for (uint64_t i = 0; i < count; ++i) {
            if (!advance()) {
                return false;
            }
        }
        return next_ != nullptr;
    }

    const char* begin() const { return begin_; }
    const char* end() const { return pieceEnd_; }
    bool empty() const { return begin_ == pieceEnd_; }
    // The current piece's position in the text, counting from 1.
    uint64_t number() const { return number_; }

  private:
    const char* find(const char* from, char separator) const {
        const void* found = std::memchr(from, separator, static_cast<size_t>(end_ - from));
        return found != nullptr ? static_cast<const char*>(found) : end_;
    }

    const char* end_;
    const char* next_;
    const char* nextCR_;
    const char* nextLF_;
    const char* begin_ = nullptr;
    const char* pieceEnd_ = nullptr;
    uint64_t number_ = 0;
};

uint64_t countFields(const char* begin, const char* end) {
    // Byte-wide counts per block keep the vector code narrow; a plain
    // std::count widens every comparison to 64 bits.
    constexpr ptrdiff_t block = 64;
    uint64_t commas = 0;
    const char* p = begin;
    for (; end - p >= block; p += block) {
        unsigned char inBlock = 0;
        for (ptrdiff_t i = 0; i < block; ++i) {
            inBlock = static_cast<unsigned char>(inBlock + (p[i] == ','));
        }
        commas += inBlock;
    }
    return 1 + commas + static_cast<uint64_t>(std::count(p, end, ','));
}

const char* fieldEnd(const char* from, const char* end) {
    const void* comma = std::memchr(from, ',', static_cast<size_t>(end - from));
    return comma != nullptr ? static_cast<const char*>(comma) : end;
}

// The first pass: checks every data piece and measures the matrix. Returns
// false after filling `error` for a ragged piece.
bool measure(Pieces pieces, const std::string& path, uint64_t skipCols, uint64_t& rows,
             uint64_t& width, QZLError* error) {
    rows = 0;
    width = 0;
    while (pieces.advance()) {
        const uint64_t fields = countFields(pieces.begin(), pieces.end());
        width = std::max(width, fields);
        if (pieces.empty()) {
            continue;
        }
        // The width only grows, so only the first data piece can fail here.
        if (skipCols >= width) {
            quenzel::detail::throwException(
                QZLColBoundsException,
                "Number of columns to skip greater than or equal to the number of columns in CSV "
                "line.");
        }
        if (fields < width) {
            quenzel::detail::fillError(
                error, QZLErrorCSVRagged,
                "Unable to read \"%s\": piece %lu has %lu fields, fewer than the %lu of an "
                "earlier piece (every CR and every LF ends a piece).",
                path.c_str(), ul(pieces.number()), ul(fields), ul(width));
            return false;
        }
        ++rows;
    }
    return true;
}

// The second pass: scans the kept fields of data row r into
// cells[r * rowStride + c * colStride]. Fields that do not scan read NaN.
void fillCells(Pieces pieces, uint64_t skipCols, double* cells, uint64_t rowStride,
               uint64_t colStride) {
    uint64_t r = 0;
    while (pieces.advance()) {
        if (pieces.empty()) {
            continue;
        }
        const char* end = pieces.end();
        const char* field = pieces.begin();
        // The first pass saw more than skipCols fields in every data piece.
        for (uint64_t c = 0; c < skipCols; ++c) {
            field = fieldEnd(field, end) + 1;
        }
        double* cell = cells + r * rowStride;
        for (;;) {
            // The scan stops at the comma at the latest; the comma usually
            // follows the number right away.
            double value = std::numeric_limits<double>::quiet_NaN();
            const char* number = quenzel::detail::readNumber(
                field, end, quenzel::detail::NumberDialect::scanf, value);
            *cell = value;
            const char* rest = number != nullptr ? number : field;
            const char* stop = rest < end && *rest == ',' ? rest : fieldEnd(rest, end);
            if (stop == end) {
                break;
            }
            field = stop + 1;
            cell += colStride;
        }
        ++r;
    }
}

bool failWrite(const std::string& path, int errorNumber, QZLError* error) {
    quenzel::detail::fillError(error, QZLErrorFileWrite, "Unable to write \"%s\": %s", path.c_str(),
                               quenzel::detail::systemErrorText(errorNumber).c_str());
    return false;
}

int lastErrorOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

// Writes the rows as "%f" values (in the "C" locale whatever the caller's)
// separated by commas, each row ending in a line feed. Returns 0, or the
// errno of the failed write.
int writeRows(std::FILE* file, const double* values, uint64_t rows, uint64_t cols) {
    // "%f" of -DBL_MAX is 317 characters; one more for the separator.
    constexpr size_t longestValue = 318;
    char chunk[1 << 14];
    size_t used = 0;
    for (uint64_t i = 0; i < rows; ++i) {
        const double* row = values + i * cols;
        for (uint64_t j = 0; j < cols; ++j) {
            char* out = std::to_chars(chunk + used, chunk + sizeof chunk, row[j],
                                      std::chars_format::fixed, 6)
                            .ptr;
            *out++ = j + 1 < cols ? ',' : '\n';
            used = static_cast<size_t>(out - chunk);
            const bool last = i + 1 == rows && j + 1 == cols;
            if (sizeof chunk - used < longestValue || last) {
                errno = 0;
                if (std::fwrite(chunk, 1, used, file) != used) {
                    return lastErrorOr(EIO);
                }
                used = 0;
            }
        }
    }
    return 0;
}

} // namespace

MatrixRef Matrix::matrixWithCSV(const std::string& path, uint64_t skipRows, uint64_t skipCols,
                                bool transpose, QZLError* error) {
    std::string text;
    if (!quenzel::detail::readASCIIFile(path, text, error)) {
        return nullptr;
    }
    Pieces pieces(text.data(), text.data() + text.size());
    if (!pieces.skip(skipRows)) {
        quenzel::detail::throwException(
            QZLRowBoundsException,
            "Number of rows to skip greater than or equal to the number of rows in CSV.");
    }
    uint64_t rows = 0;
    uint64_t width = 0;
    if (!measure(pieces, path, skipCols, rows, width, error) || rows == 0) {
        return nullptr;
    }
    const uint64_t cols = width - skipCols;
    // NOLINTNEXTLINE(readability-suspicious-call-argument): the transposed shape.
    MatrixRef matrix = transpose ? initWithRows(cols, rows) : initWithRows(rows, cols);
    if (!matrix) {
        quenzel::detail::fillError(
            error, QZLErrorOutOfMemory, "Unable to read \"%s\": no storage for a %lu x %lu matrix.",
            path.c_str(), ul(transpose ? cols : rows), ul(transpose ? rows : cols));
        return nullptr;
    }
    if (transpose) {
        fillCells(pieces, skipCols, matrix->dataBuffer_, 1, rows);
    } else {
        fillCells(pieces, skipCols, matrix->dataBuffer_, cols, 1);
    }
    return matrix;
}

bool Matrix::toCSV(const std::string& path, QZLError* error) const {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return failWrite(path, errno, error);
    }
    int failure = writeRows(file, dataBuffer_, numRows_, numCols_);
    errno = 0;
    if (std::fclose(file) != 0 && failure == 0) {
        failure = lastErrorOr(EIO);
    }
    return failure == 0 || failWrite(path, failure, error);
}
