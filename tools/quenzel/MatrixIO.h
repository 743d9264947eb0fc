// Reading inputs and writing results of the quenzel command.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// Exit statuses of the command.
enum ExitStatus : int { kSuccess = 0, kNoResult = 1, kBadInput = 2 };

/// A failure that ends the command with `status` and one line on standard
/// error.
class CommandError : public std::runtime_error {
  public:
    CommandError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

/// How every CSV input is read (the --skip-rows, --skip-cols and --transpose
/// options).
struct CSVOptions {
    uint64_t skipRows = 0;
    uint64_t skipCols = 0;
    bool transpose = false;
};

/// Reads a matrix with the library's CSV reader. Throws CommandError
/// (kBadInput) naming the file when it gives no matrix or refuses the file.
MatrixRef readMatrix(const std::string& path, const CSVOptions& options);

/// Throws CommandError (kBadInput) naming `what` when `matrix` does not have
/// `rows` rows.
void requireRows(const MatrixRef& matrix, uint64_t rows, const std::string& what);

/// The shortest text that reads back to the same double.
std::string shortest(double value);

/// Writes the matrix as CSV, one line per row, to `outputPath`, or to
/// standard output when it is empty. Throws CommandError when it cannot.
void writeMatrix(const Matrix& matrix, const std::string& outputPath);

} // namespace quenzel::cli
