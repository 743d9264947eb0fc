/*
 * Reads matrices from CSV through the library and writes them as text that keeps each finite
 * double exact, with failures turned into CommandError. Rows go out through one reused line
 * buffer, and write errors are gathered at the end by a flush, a stream check and, for a named
 * file, a close.
 */
#include "quenzel/MatrixIO.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace quenzel::cli {

MatrixRef readMatrix(const std::string& path, const CSVOptions& options) {
    QZLError error;
    MatrixRef matrix;
    try {
        matrix = Matrix::matrixWithCSV(path, options.skipRows, options.skipCols, options.transpose,
                                       &error);
    } catch (const QZLException& e) {
        throw CommandError(kBadInput, path + ": " + e.name() + ": " + e.reason());
    }
    // No exception but no matrix either: an empty description is reported as a file without data
    // rows.
    if (!matrix) {
        throw CommandError(kBadInput,
                           path + ": " +
                               (error.description.empty() ? "no data rows" : error.description));
    }
    return matrix;
}

void requireRows(const MatrixRef& matrix, uint64_t rows, const std::string& what) {
    if (matrix->numRows() != rows) {
        throw CommandError(kBadInput, what + ": expected " + std::to_string(rows) +
                                          " rows (samples as columns), found " +
                                          std::to_string(matrix->numRows()));
    }
}

std::string shortest(double value) {
    char buffer[64];
    // A double needs at most 24 characters in this form, so the buffer cannot run short.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void writeMatrix(const Matrix& matrix, const std::string& outputPath) {
    // Closes a named file when an exception leaves the function; stdout is never put in it and so
    // stays open.
    std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, std::fclose);
    FILE* out = stdout;
    if (!outputPath.empty()) {
        file.reset(std::fopen(outputPath.c_str(), "w"));
        if (!file) {
            throw CommandError(kBadInput, outputPath + ": " + std::strerror(errno));
        }
        out = file.get();
    }
    std::string line;
    for (uint64_t i = 0; i < matrix.numRows(); ++i) {
        line.clear();
        for (uint64_t j = 0; j < matrix.numCols(); ++j) {
            if (j > 0) {
                line += ',';
            }
            line += shortest(matrix.data()[i][j]);
        }
        line += '\n';
        std::fputs(line.c_str(), out);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        throw CommandError(kBadInput, (outputPath.empty() ? "standard output" : outputPath) +
                                          ": write failed: " + std::strerror(errno));
    }
    // release() comes first so that the deleter does not close the file a second time, even when
    // this close fails.
    if (file && std::fclose(file.release()) != 0) {
        throw CommandError(kBadInput, outputPath + ": close failed: " + std::strerror(errno));
    }
}

} // namespace quenzel::cli
