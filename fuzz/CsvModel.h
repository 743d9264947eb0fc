// A plain, slow model of the CSV reader: what Matrix::matrixWithCSV must give
// for a text, written from its documented dialect with the C library's
// sscanf for the values. The fuzz targets compare the reader against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

namespace quenzel::fuzz {

struct CsvOutcome {
    enum class Kind { Matrix, NoMatrix, ErrorRecord, Exception };
    Kind kind = Kind::NoMatrix;
    // Exception: name and reason. ErrorRecord: code and description.
    std::string name;
    std::string text;
    long code = 0;
    // Matrix: the shape and the row-major values.
    uint64_t rows = 0;
    uint64_t cols = 0;
    std::vector<double> values;
};

/// A text split into pieces and fields, each field's value scanned once, so
/// that many skip counts can be modelled cheaply.
struct CsvText {
    explicit CsvText(const std::string& content);
    // The offset and value of the first byte above 127, if any.
    size_t nonASCII = std::string::npos;
    unsigned nonASCIIValue = 0;
    struct Piece {
        bool empty;
        std::vector<double> values; // one per field
    };
    std::vector<Piece> pieces;
};

/// The outcome of reading the text as the file `path`.
CsvOutcome csvModel(const CsvText& text, const std::string& path, uint64_t skipRows,
                    uint64_t skipCols, bool transpose);

/// The reader's own outcome for the same arguments, through matrixWithCSV.
/// A foreign exception is a finding.
CsvOutcome csvRead(const std::string& path, uint64_t skipRows, uint64_t skipCols, bool transpose,
                   MatrixRef& matrix);

/// Fails with a description of the difference unless the two agree.
void expectSameOutcome(const CsvOutcome& expected, const CsvOutcome& actual, const char* what);

} // namespace quenzel::fuzz
