/*
 * Predicts what the CSV reader should do with a text, runs the real reader, and compares the two.
 * CsvText does the splitting and scanning once; csvModel then applies skip counts and
 * transposition to those pieces, while csvRead records the reader's result in the same CsvOutcome
 * form. expectSameOutcome aborts on the first difference, so error texts, names and codes must
 * match exactly, not just the values.
 */
#include "CsvModel.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "FuzzSupport.h"

namespace quenzel::fuzz {

namespace {

// Gives one more part than there are separators, so empty text yields one empty part and "1,2\r\n"
// split at CR and LF yields "1,2" and two empty ones.
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        // strchr also matches the terminating NUL, so the second test keeps a NUL byte in the text
        // as data.
        if (std::strchr(separators, c) != nullptr && c != '\0') {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

// sscanf takes the longest numeric prefix after leading white space: "1.5abc" gives 1.5, while an
// empty or non-numeric field gives NaN. An embedded NUL ends the field, because c_str() is scanned
// as a C string.
double sscanfValue(const std::string& field) {
    double value = 0.0;
    return std::sscanf(field.c_str(), "%lf", &value) == 1
               ? value
               : std::numeric_limits<double>::quiet_NaN();
}

// Text beyond the buffer is cut, but only in the message; the comparison uses the full strings.
std::string describe(const CsvOutcome& o) {
    char text[512];
    switch (o.kind) {
    case CsvOutcome::Kind::Matrix:
        std::snprintf(text, sizeof text, "a %lu x %lu matrix", static_cast<unsigned long>(o.rows),
                      static_cast<unsigned long>(o.cols));
        break;
    case CsvOutcome::Kind::NoMatrix:
        std::snprintf(text, sizeof text, "no matrix and no record");
        break;
    case CsvOutcome::Kind::ErrorRecord:
        std::snprintf(text, sizeof text, "record %ld \"%s\"", o.code, o.text.c_str());
        break;
    case CsvOutcome::Kind::Exception:
        std::snprintf(text, sizeof text, "%s \"%s\"", o.name.c_str(), o.text.c_str());
        break;
    }
    return text;
}

} // namespace

CsvText::CsvText(const std::string& content) {
    for (size_t i = 0; i < content.size() && nonASCII == std::string::npos; ++i) {
        const auto byte = static_cast<unsigned char>(content[i]);
        if (byte > 127) {
            nonASCII = i;
            nonASCIIValue = byte;
        }
    }
    for (const std::string& piece : splitAt(content, "\r\n")) {
        // An empty piece still gets one NaN value, because splitAt returns one empty field, so the
        // flag is what tells it from a piece with one unreadable field.
        Piece parsed{piece.empty(), {}};
        for (const std::string& field : splitAt(piece, ",")) {
            parsed.values.push_back(sscanfValue(field));
        }
        pieces.push_back(std::move(parsed));
    }
}

CsvOutcome csvModel(const CsvText& text, const std::string& path, uint64_t skipRows,
                    uint64_t skipCols, bool transpose) {
    CsvOutcome out;
    // Tested before the skip counts, so a byte above 127 decides the outcome even when it lies in
    // a row that would be skipped.
    if (text.nonASCII != std::string::npos) {
        out.kind = CsvOutcome::Kind::ErrorRecord;
        out.code = QZLErrorFileNotASCII;
        out.text = "Unable to read \"" + path + "\": byte " + std::to_string(text.nonASCII) +
                   " is not 7-bit ASCII (value " + std::to_string(text.nonASCIIValue) + ")";
        return out;
    }
    // Empty pieces count as rows here: "1,2\r\n" has three, so skipping 2 is allowed and leaves no
    // matrix, while skipping 3 throws.
    if (skipRows >= text.pieces.size()) {
        out.kind = CsvOutcome::Kind::Exception;
        out.name = "RowBoundsException";
        out.text = "Number of rows to skip greater than or equal to the number of rows in CSV.";
        return out;
    }
    uint64_t width = 0;
    std::vector<const std::vector<double>*> rows;
    for (size_t p = skipRows; p < text.pieces.size(); ++p) {
        const CsvText::Piece& piece = text.pieces[p];
        const uint64_t fields = piece.values.size();
        width = std::max(width, fields);
        if (piece.empty) {
            continue;
        }
        // Can trip only at the first non-empty piece, since width never shrinks afterwards. A text
        // with only empty pieces left never gets here and gives no matrix, whatever skipCols is.
        if (skipCols >= width) {
            out.kind = CsvOutcome::Kind::Exception;
            out.name = "ColBoundsException";
            out.text = "Number of columns to skip greater than or equal to the number of columns "
                       "in CSV line.";
            return out;
        }
        // Only a piece shorter than the widest so far is ragged; a longer one raises width for
        // those that follow. The piece number in the message is 1-based and counts skipped and
        // empty pieces.
        if (fields < width) {
            out.kind = CsvOutcome::Kind::ErrorRecord;
            out.code = QZLErrorCSVRagged;
            out.text = "Unable to read \"" + path + "\": piece " + std::to_string(p + 1) + " has " +
                       std::to_string(fields) + " fields, fewer than the " + std::to_string(width) +
                       " of an earlier piece (every CR and every LF ends a piece).";
            return out;
        }
        rows.push_back(&piece.values);
    }
    if (rows.empty()) {
        return out;
    }
    const uint64_t cols = width - skipCols;
    out.kind = CsvOutcome::Kind::Matrix;
    out.rows = transpose ? cols : rows.size();
    out.cols = transpose ? rows.size() : cols;
    // The zeros remain where an earlier row is narrower than the final width: "1,2\n3,4,5" gives
    // the rows 1,2,0 and 3,4,5.
    out.values.assign(out.rows * out.cols, 0.0);
    for (uint64_t r = 0; r < rows.size(); ++r) {
        const std::vector<double>& values = *rows[r];
        for (uint64_t c = 0; c + skipCols < values.size(); ++c) {
            // For 2 rows of 3 columns, the element r = 0, c = 2 goes to index 2, or to 2 * 2 + 0 =
            // 4 when transposed.
            out.values[transpose ? c * rows.size() + r : r * cols + c] = values[c + skipCols];
        }
    }
    return out;
}

CsvOutcome csvRead(const std::string& path, uint64_t skipRows, uint64_t skipCols, bool transpose,
                   MatrixRef& matrix) {
    CsvOutcome out;
    // A record the reader must overwrite, or leave alone.
    QZLError error{"untouched", 1, "untouched"};
    // Cleared first so that a throw can't leave the caller with an earlier matrix. If the call
    // then returns null with the code still 1, out keeps its default kind, NoMatrix.
    matrix = nullptr;
    guarded(
        [&] {
            matrix = Matrix::matrixWithCSV(path, skipRows, skipCols, transpose, &error);
            if (matrix) {
                out.kind = CsvOutcome::Kind::Matrix;
                out.rows = matrix->numRows();
                out.cols = matrix->numCols();
                out.values = snapshot(matrix);
                FUZZ_CHECK(error.code == 1, "a matrix came with an error record");
            } else if (error.code != 1) {
                out.kind = CsvOutcome::Kind::ErrorRecord;
                out.code = error.code;
                out.text = error.description;
                FUZZ_CHECK(error.domain == QZLBundleIdentifier, "record of domain %s",
                           error.domain.c_str());
            }
        },
        [&](const QZLException& exception) {
            out.kind = CsvOutcome::Kind::Exception;
            out.name = exception.name();
            out.text = exception.reason();
            FUZZ_CHECK(error.code == 1, "an exception came with an error record");
        });
    return out;
}

void expectSameOutcome(const CsvOutcome& expected, const CsvOutcome& actual, const char* what) {
    const bool same = expected.kind == actual.kind && expected.name == actual.name &&
                      expected.text == actual.text && expected.code == actual.code &&
                      expected.rows == actual.rows && expected.cols == actual.cols;
    FUZZ_CHECK(same, "%s: expected %s, got %s", what, describe(expected).c_str(),
               describe(actual).c_str());
    // Reached only when the shapes agree, since FUZZ_CHECK aborts otherwise; both value vectors
    // hold rows * cols elements, so the index fits both.
    for (size_t i = 0; i < expected.values.size(); ++i) {
        FUZZ_CHECK(sameValue(expected.values[i], actual.values[i]),
                   "%s: element %zu is %.17g, expected %.17g", what, i, actual.values[i],
                   expected.values[i]);
    }
}

} // namespace quenzel::fuzz
