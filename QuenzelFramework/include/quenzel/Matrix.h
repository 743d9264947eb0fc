/// \file
/// Matrix: the dense, fixed-shape matrix of doubles that every computation of
/// the library takes and returns.
///
/// Storage is one contiguous row-major block (dataBuffer()) plus one pointer
/// per row (data()), with data()[i] == dataBuffer() + i * numCols(). Every
/// matrix has at least one row and one column; an operation that cannot make a
/// matrix returns a null MatrixRef ("no matrix") without a message.
///
/// Thread safety: a matrix has no lock. Any number of threads may read one
/// matrix at once; a thread that writes elements must not share that matrix
/// with readers or other writers at that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "quenzel/Errors.h"
#include "quenzel/Export.h"

class Matrix;

namespace quenzel::detail {
struct MatrixAccess; // the library's own factories (not part of the API)
} // namespace quenzel::detail

/// Shared, reference-counted handle to a Matrix. A null MatrixRef means
/// "no matrix".
using MatrixRef = std::shared_ptr<Matrix>;

/// A block of stored rows or columns: the indices location … location + length − 1.
/// Ranges always refer to the stored layout of an operand, whether or not it
/// is transposed in a product.
struct IndexRange {
    uint64_t location; ///< The first index of the block.
    uint64_t length;   ///< The number of indices in the block.
};

/// A dense rows × cols matrix of doubles, stored row by row in one buffer
/// (dataBuffer()) with a pointer per row (data()). Sample sets hold one
/// sample per column.
class Matrix {
  public:
    /// A new rows × cols matrix of zeros.
    /// Returns no matrix when rows or cols is 0, when rows × cols (in bytes)
    /// cannot be represented, or when storage cannot be obtained. Never throws.
    QZL_EXPORT static MatrixRef initWithRows(uint64_t rows, uint64_t cols);

    /// A new rows × cols matrix holding a copy of the rows × cols doubles at
    /// `pointer` (row-major). The matrix never refers to `pointer` afterwards.
    /// Returns no matrix as initWithRows does; then nothing is read from
    /// `pointer`. Never throws.
    QZL_EXPORT static MatrixRef matrixWithPointer(const double* pointer, uint64_t rows,
                                                  uint64_t cols);

    /// Reads a matrix from the CSV file at `path`.
    ///
    /// Dialect: the file is read whole as 7-bit ASCII and split into pieces at
    /// every CR and every LF (a CR LF pair yields an empty piece between
    /// them). skipRows counts pieces, empty ones included. Each piece is split
    /// at every comma (no quoting, no trimming). A piece that is the empty
    /// string makes no row. The width is the largest field count seen so far
    /// (ignored pieces count one field). Fields are read as C sscanf "%lf"
    /// reads them: leading white space skipped, the longest numeric prefix
    /// taken, the rest ignored. A field that does not scan as a number reads
    /// NaN. Without `transpose` the matrix is rows × (width − skipCols); with
    /// it, its transpose. Cells that a row did not supply (a wider piece came
    /// later) stay 0.
    ///
    /// Returns the new matrix, or no matrix when no data rows remain (error
    /// untouched) or on a failure listed below.
    /// Throws RowBoundsException "Number of rows to skip greater than or equal
    /// to the number of rows in CSV." when skipRows ≥ the number of pieces, and
    /// ColBoundsException "Number of columns to skip greater than or equal to
    /// the number of columns in CSV line." when skipCols ≥ the width at a
    /// non-empty piece.
    /// Error records (when `error` is not null; the result is then no matrix):
    ///   QZLErrorFileRead "Unable to read \"<path>\": <OS reason>" when the
    ///     file cannot be opened or read, with "is a directory" or "not a
    ///     regular file" as the reason for those (a FIFO is never waited on);
    ///   QZLErrorFileNotASCII "Unable to read \"<path>\": byte <offset> is not
    ///     7-bit ASCII (value <byte>)";
    ///   QZLErrorCSVRagged "Unable to read \"<path>\": piece <n> has <f>
    ///     fields, fewer than the <w> of an earlier piece (every CR and every
    ///     LF ends a piece)." with n counted from 1 over the whole file;
    ///   QZLErrorOutOfMemory "Unable to read \"<path>\": no storage for a <r> x
    ///     <c> matrix." when the matrix cannot be allocated.
    /// Uses no locale: the decimal point is always '.'. Memory beyond the
    /// result is the file text; nothing is kept per row.
    /// Thread safety: may run on many threads at once.
    QZL_EXPORT static MatrixRef matrixWithCSV(const std::string& path, uint64_t skipRows,
                                              uint64_t skipCols, bool transpose,
                                              QZLError* error = nullptr);

    QZL_EXPORT ~Matrix();
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    /// A deep copy with its own storage, or no matrix when storage is exhausted.
    QZL_EXPORT MatrixRef copy() const;
    /// A new numCols × numRows matrix with element (j, i) = element (i, j),
    /// or no matrix when storage is exhausted.
    QZL_EXPORT MatrixRef transpose() const;
    /// A new 1 × numCols matrix whose element j is the sum over rows i, in
    /// ascending order from 0, of element (i, j) squared; or no matrix when
    /// storage is exhausted.
    QZL_EXPORT MatrixRef sumSquaredCol() const;

    /// Writes the elements to standard output: "[", then per row "[", each
    /// element with "%f   ", "]\n"; after the last row "]\n\n".
    QZL_EXPORT void print() const;
    /// Writes "[%lu, %lu]\n" with numRows and numCols to standard output.
    QZL_EXPORT void printShape() const;

    /// The number of rows.
    uint64_t numRows() const noexcept { return numRows_; }
    /// The number of columns.
    uint64_t numCols() const noexcept { return numCols_; }
    /// The row-pointer array: data()[i][j] is element (i, j).
    double** data() const noexcept { return data_; }
    /// The contiguous row-major element block.
    double* dataBuffer() const noexcept { return dataBuffer_; }
    /// Stores `rows` as the row-pointer array, unchanged. Nothing is copied and
    /// the array held before is not released; the matrix releases (free) what
    /// it holds when destroyed, so `rows` must come from malloc.
    void setData(double** rows) noexcept { data_ = rows; }
    /// Stores `buffer` as the element block, unchanged; ownership as setData.
    void setDataBuffer(double* buffer) noexcept { dataBuffer_ = buffer; }

    /// The product op(this) × op(other) of the whole operands, as a new matrix.
    /// Returns no matrix when the product would have 0 rows or columns or
    /// storage is exhausted. Throws what the ranged dotPreallocated throws.
    QZL_EXPORT MatrixRef dot(const Matrix& other, bool leftTranspose, bool rightTranspose) const;

    /// The product of a block of this matrix (stored rows leftRows, stored
    /// columns leftCols, transposed when leftTranspose) and a block of other,
    /// as a new M × N matrix. When M or N is 0, or storage is exhausted,
    /// returns no matrix without checking anything. Otherwise throws what the
    /// ranged dotPreallocated throws.
    QZL_EXPORT MatrixRef dot(const Matrix& other, IndexRange leftRows, IndexRange leftCols,
                             bool leftTranspose, IndexRange rightRows, IndexRange rightCols,
                             bool rightTranspose) const;

    /// Writes op(this) × op(other) of the whole operands into the top-left
    /// M × N block of toMatrix; the rest of toMatrix keeps its values.
    /// Throws as the ranged form.
    ///
    /// Every product (and the inverse) needs the work buffer that BLAS maps
    /// at its first use in a process (about 130 MiB of address space), which
    /// is then kept. When it cannot be had, the products that return a matrix
    /// return none, dotPreallocated fills the M × N block with NaN (after its
    /// checks), and inverse fails as below; nothing waits for storage.
    QZL_EXPORT void dotPreallocated(const Matrix& other, Matrix& toMatrix, bool leftTranspose,
                                    bool rightTranspose) const;

    /// Writes the product of the two blocks (see the ranged dot) into the
    /// top-left M × N block of toMatrix, through one cblas_dgemm call; the rest
    /// of toMatrix keeps its values. Checks, in this order, each throwing:
    ///  1. RowBoundsException "Lefthand row range exceeds Matrix dimensions."
    ///  2. ColBoundsException "Lefthand column range exceeds Matrix dimensions."
    ///  3. RowBoundsException "Righthand row range exceeds Matrix dimensions."
    ///  4. ColBoundsException "Righthand column range exceeds Matrix dimensions."
    ///  5. MatrixAlignmentException "Lefthand number of columns and righthand
    ///     number of rows should match, but are %lu and %lu respectively"
    ///  6. RowBoundsException "Destination matrix has %lu rows, fewer than the
    ///     %lu rows of the product." / ColBoundsException "Destination matrix
    ///     has %lu columns, fewer than the %lu columns of the product."
    ///  7. MatrixDimensionException "Destination matrix must not be an operand
    ///     of the product."
    ///  8. MatrixDimensionException "Matrix product dimensions must fit in 32-bit
    ///     BLAS integers, but M, N, K and the leading dimensions are %lu, %lu,
    ///     %lu, %lu, %lu and %lu."
    /// A range whose location + length overflows counts as exceeding.
    QZL_EXPORT void dotPreallocated(const Matrix& other, Matrix& toMatrix, IndexRange leftRows,
                                    IndexRange leftCols, bool leftTranspose, IndexRange rightRows,
                                    IndexRange rightCols, bool rightTranspose) const;

    /// Replaces this square matrix by its inverse (LAPACK dgetrf_ + dgetri_).
    /// Returns true on success. On failure returns false, fills `error` when it
    /// is not null, and leaves whatever the failed step left:
    ///   QZLErrorLUFactorization "lapack failed dgetrf_ with error code %d"
    ///     (a singular matrix: INFO is the position of the first zero pivot),
    ///   QZLErrorInverseQuery "lapack failed dgetri_ (call 1) with error code %d",
    ///   QZLErrorInverse "lapack failed dgetri_ (call 2) with error code %d",
    ///   QZLErrorLapackSize when the order or the workspace exceeds LAPACK's
    ///     32-bit integers (the matrix is then unchanged),
    ///   QZLErrorOutOfMemory when scratch storage cannot be obtained (unchanged),
    ///     also "Unable to obtain the %lu MiB work buffer of BLAS for the
    ///     inverse." (see dotPreallocated).
    /// Throws MatrixDimensionException "Matrix must be square to be invertible,
    /// but is [%lu, %lu]." when numRows ≠ numCols, whether or not error is given.
    QZL_EXPORT bool inverse(QZLError* error = nullptr);

    /// Writes the matrix to `path` (opened with fopen mode "w": created or
    /// truncated): one line per row from row 0, values as C "%f" prints them
    /// in the "C" locale (six decimals, "nan", "-inf"), separated by ",",
    /// each line ending in "\n" with no trailing comma.
    /// Returns true when the whole file was written and closed. Returns false
    /// and fills `error`, when not null, with QZLErrorFileWrite
    /// "Unable to write \"<path>\": <OS reason>" when it cannot be opened,
    /// written or closed; a failed write may leave a partial file.
    /// Thread safety: may run on many threads at once (on different paths).
    QZL_EXPORT bool toCSV(const std::string& path, QZLError* error = nullptr) const;

  private:
    friend struct quenzel::detail::MatrixAccess;
    Matrix(uint64_t rows, uint64_t cols, double** data, double* dataBuffer) noexcept;

    double** data_;
    uint64_t numRows_;
    uint64_t numCols_;
    double* dataBuffer_;
};
