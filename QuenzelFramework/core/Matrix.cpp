// The Matrix value: storage, copies and transposes, products through BLAS,
// the inverse through LAPACK.
#include "quenzel/Matrix.h"

#include <cblas.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/BlasWorkspace.h"
#include "core/Checked.h"
#include "core/ElementStorage.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "core/Shared.h"

extern "C" {
// Fortran entry points: arguments go by pointer and matrices are taken as stored column by column,
// which inverse() has to allow for.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work,
             const int* lwork, int* info);
}

using quenzel::detail::fitsInt32;
using quenzel::detail::ul;

namespace {

// True when location + length stays within `dimension`, without overflow.
bool rangeFits(IndexRange range, uint64_t dimension) {
    // The first test bounds location, so the subtraction cannot wrap where location + length
    // could. In a dimension of 10, {8, 2} fits, {8, 3} does not, and {10, 0} passes as an empty
    // range.
    return range.location <= dimension && range.length <= dimension - range.location;
}

} // namespace

// Takes over both blocks unchecked: data must hold one pointer per row into dataBuffer, cols
// doubles apart, as MatrixAccess::make lays them out.
Matrix::Matrix(uint64_t rows, uint64_t cols, double** data, double* dataBuffer) noexcept
    : data_(data), numRows_(rows), numCols_(cols), dataBuffer_(dataBuffer) {}

// The elements go back through releaseElements, which may keep a large block for a later matrix;
// the row pointers came from plain malloc and are simply freed.
Matrix::~Matrix() {
    quenzel::detail::releaseElements(dataBuffer_);
    dataBuffer_ = nullptr;
    std::free(data_);
    data_ = nullptr;
}

// Obtains the elements, then the row pointers, then the object. Each failure gives back what was
// obtained before it, so a null result leaves nothing allocated. An empty shape also gives null.
MatrixRef quenzel::detail::MatrixAccess::make(uint64_t rows, uint64_t cols, bool zeroed) {
    if (rows == 0 || cols == 0) {
        return nullptr;
    }
    uint64_t count = 0;
    // Keeps the byte counts below from wrapping: with a 64-bit size_t, 2^61 elements of 8 bytes
    // would come to 0 bytes, and the allocation would succeed far too small.
    if (!quenzel::detail::checkedMultiply(rows, cols, count) ||
        count > std::numeric_limits<size_t>::max() / sizeof(double) ||
        rows > std::numeric_limits<size_t>::max() / sizeof(double*)) {
        return nullptr;
    }
    double* buffer = quenzel::detail::allocateElements(count, zeroed);
    if (buffer == nullptr) {
        return nullptr;
    }
    auto* rowPointers = static_cast<double**>(std::malloc(rows * sizeof(double*)));
    if (rowPointers == nullptr) {
        quenzel::detail::releaseElements(buffer);
        return nullptr;
    }
    for (uint64_t i = 0; i < rows; ++i) {
        // Row i starts i × cols doubles in: with 3 columns, row 2 starts at element 6. The rows
        // lie end to end without gaps, which the BLAS calls and the single memcpy of
        // matrixWithPointer depend on.
        rowPointers[i] = buffer + i * cols;
    }
    auto* matrix = new (std::nothrow) Matrix(rows, cols, rowPointers, buffer);
    if (matrix == nullptr) {
        std::free(rowPointers);
        quenzel::detail::releaseElements(buffer);
        return nullptr;
    }
    return quenzel::detail::adoptShared(matrix);
}

MatrixRef Matrix::initWithRows(uint64_t rows, uint64_t cols) {
    return quenzel::detail::MatrixAccess::make(rows, cols, true);
}

MatrixRef Matrix::matrixWithPointer(const double* pointer, uint64_t rows, uint64_t cols) {
    // Every element is copied in, so the matrix is not zeroed first.
    MatrixRef matrix = quenzel::detail::resultMatrix(rows, cols);
    if (matrix) {
        // The source must hold rows × cols doubles, row after row. The size cannot overflow here,
        // because make has already refused shapes whose byte count would.
        std::memcpy(matrix->dataBuffer_, pointer, rows * cols * sizeof(double));
    }
    return matrix;
}

MatrixRef Matrix::copy() const {
    return matrixWithPointer(dataBuffer_, numRows_, numCols_);
}

MatrixRef Matrix::transpose() const {
    MatrixRef result = initWithRows(numCols_, numRows_);
    if (!result) {
        return nullptr;
    }
    double* out = result->dataBuffer_;
    for (uint64_t i = 0; i < numRows_; ++i) {
        const double* row = data_[i];
        for (uint64_t j = 0; j < numCols_; ++j) {
            // The result's rows are numRows_ long, so element (i, j) lands at j × numRows_ + i: in
            // a 2 × 3 matrix, (1, 2) goes to 2 × 2 + 1 = 5, the last place.
            out[j * numRows_ + i] = row[j];
        }
    }
    return result;
}

// Adds into the zeros that initWithRows provides, so the result must not come from resultMatrix.
// Going row by row reads the elements in storage order while the column sums grow side by side:
// rows {1, 2} and {3, 4} give {10, 20}.
MatrixRef Matrix::sumSquaredCol() const {
    MatrixRef result = initWithRows(1, numCols_);
    if (!result) {
        return nullptr;
    }
    double* sum = result->dataBuffer_;
    for (uint64_t i = 0; i < numRows_; ++i) {
        const double* row = data_[i];
        for (uint64_t j = 0; j < numCols_; ++j) {
            sum[j] += row[j] * row[j];
        }
    }
    return result;
}

void Matrix::print() const {
    std::putchar('[');
    for (uint64_t i = 0; i < numRows_; ++i) {
        std::putchar('[');
        for (uint64_t j = 0; j < numCols_; ++j) {
            std::printf("%f   ", data_[i][j]);
        }
        std::puts("]");
    }
    std::puts("]\n");
}

void Matrix::printShape() const {
    std::printf("[%lu, %lu]\n", ul(numRows_), ul(numCols_));
}

MatrixRef Matrix::dot(const Matrix& other, bool leftTranspose, bool rightTranspose) const {
    return dot(other, {0, numRows_}, {0, numCols_}, leftTranspose, {0, other.numRows_},
               {0, other.numCols_}, rightTranspose);
}

MatrixRef Matrix::dot(const Matrix& other, IndexRange leftRows, IndexRange leftCols,
                      bool leftTranspose, IndexRange rightRows, IndexRange rightCols,
                      bool rightTranspose) const {
    const uint64_t m = leftTranspose ? leftCols.length : leftRows.length;
    const uint64_t n = rightTranspose ? rightRows.length : rightCols.length;
    // Made before dotPreallocated checks the ranges, so an empty product, or storage that runs
    // out, gives null before a range exception can be thrown.
    MatrixRef result = initWithRows(m, n);
    // Asked here because this method can report a missing workspace as null, while dotPreallocated
    // returns nothing and can only mark the product with NaN.
    if (!result || !quenzel::detail::blasWorkspaceReady()) {
        return nullptr;
    }
    dotPreallocated(other, *result, leftRows, leftCols, leftTranspose, rightRows, rightCols,
                    rightTranspose);
    return result;
}

void Matrix::dotPreallocated(const Matrix& other, Matrix& toMatrix, bool leftTranspose,
                             bool rightTranspose) const {
    dotPreallocated(other, toMatrix, {0, numRows_}, {0, numCols_}, leftTranspose,
                    {0, other.numRows_}, {0, other.numCols_}, rightTranspose);
}

// The checks run in a fixed order: ranges, shared length, destination size, operand reuse, then
// integer limits. Nothing is written before they have passed, so an exception leaves the
// destination as it was.
void Matrix::dotPreallocated(const Matrix& other, Matrix& toMatrix, IndexRange leftRows,
                             IndexRange leftCols, bool leftTranspose, IndexRange rightRows,
                             IndexRange rightCols, bool rightTranspose) const {
    using quenzel::detail::throwException;
    if (!rangeFits(leftRows, numRows_)) {
        throwException(QZLRowBoundsException, "Lefthand row range exceeds Matrix dimensions.");
    }
    if (!rangeFits(leftCols, numCols_)) {
        throwException(QZLColBoundsException, "Lefthand column range exceeds Matrix dimensions.");
    }
    if (!rangeFits(rightRows, other.numRows_)) {
        throwException(QZLRowBoundsException, "Righthand row range exceeds Matrix dimensions.");
    }
    if (!rangeFits(rightCols, other.numCols_)) {
        throwException(QZLColBoundsException, "Righthand column range exceeds Matrix dimensions.");
    }
    // The product is m × n, and kLeft and kRight are the shared length seen from each side. A 401
    // × 3 left operand, transposed, times a 401 × 2 right one gives m = 3, n = 2 and 401 for both
    // shared lengths.
    const uint64_t m = leftTranspose ? leftCols.length : leftRows.length;
    const uint64_t kLeft = leftTranspose ? leftRows.length : leftCols.length;
    const uint64_t kRight = rightTranspose ? rightCols.length : rightRows.length;
    const uint64_t n = rightTranspose ? rightRows.length : rightCols.length;
    if (kLeft != kRight) {
        throwException(QZLMatrixAlignmentException,
                       "Lefthand number of columns and righthand number of rows should match, "
                       "but are %lu and %lu respectively",
                       ul(kLeft), ul(kRight));
    }
    // A larger destination is accepted: the product fills its top left m × n corner and the other
    // elements keep their values.
    if (toMatrix.numRows_ < m) {
        throwException(QZLRowBoundsException,
                       "Destination matrix has %lu rows, fewer than the %lu rows of the product.",
                       ul(toMatrix.numRows_), ul(m));
    }
    if (toMatrix.numCols_ < n) {
        throwException(QZLColBoundsException,
                       "Destination matrix has %lu columns, fewer than the %lu columns of the "
                       "product.",
                       ul(toMatrix.numCols_), ul(n));
    }
    // BLAS writes the destination while it still reads the operands, so a shared buffer would feed
    // partial results back into the sums.
    if (&toMatrix == this || &toMatrix == &other) {
        throwException(QZLMatrixDimensionException,
                       "Destination matrix must not be an operand of the product.");
    }
    // Comes after the checks, so that an empty product still reports a bad range or shape.
    if (m == 0 || n == 0) {
        return;
    }
    // Full column counts are tested even when the ranges are narrow, because BLAS takes them as
    // leading dimensions, the distance from one row's start to the next.
    if (!fitsInt32(m) || !fitsInt32(n) || !fitsInt32(kLeft) || !fitsInt32(numCols_) ||
        !fitsInt32(other.numCols_) || !fitsInt32(toMatrix.numCols_)) {
        throwException(QZLMatrixDimensionException,
                       "Matrix product dimensions must fit in 32-bit BLAS integers, but M, N, K "
                       "and the leading dimensions are %lu, %lu, %lu, %lu, %lu and %lu.",
                       ul(m), ul(n), ul(kLeft), ul(numCols_), ul(other.numCols_),
                       ul(toMatrix.numCols_));
    }
    // Lives to the end of the method, so it spans the BLAS call.
    const quenzel::detail::BlasSection section;
    if (!section.ready()) {
        // No value may pass for a product.
        for (uint64_t r = 0; r < m; ++r) {
            std::fill_n(toMatrix.data_[r], n, std::numeric_limits<double>::quiet_NaN());
        }
        return;
    }
    // The ranges count in the matrix as stored, before any transposition. With 10 columns, rows
    // from 2 and columns from 3 start at element 2 × 10 + 3 = 23.
    const double* a = dataBuffer_ + leftRows.location * numCols_ + leftCols.location;
    const double* b = other.dataBuffer_ + rightRows.location * other.numCols_ + rightCols.location;
    // With a beta of 0.0 BLAS overwrites the destination without using its old values, so they may
    // be unset or NaN.
    cblas_dgemm(CblasRowMajor, leftTranspose ? CblasTrans : CblasNoTrans,
                rightTranspose ? CblasTrans : CblasNoTrans, static_cast<int>(m),
                static_cast<int>(n), static_cast<int>(kLeft), 1.0, a, static_cast<int>(numCols_), b,
                static_cast<int>(other.numCols_), 0.0, toMatrix.dataBuffer_,
                static_cast<int>(toMatrix.numCols_));
}

// Replaces the matrix by its inverse in place: dgetrf_ factors it with row exchanges, and dgetri_
// builds the inverse from the factors. LAPACK sees the row-ordered storage as the transpose, which
// does no harm, since the inverse of a transpose is the transpose of the inverse. A matrix that is
// not square throws; run-time failures return false and fill error.
bool Matrix::inverse(QZLError* error) {
    using quenzel::detail::fillError;
    if (numRows_ != numCols_) {
        quenzel::detail::throwException(
            QZLMatrixDimensionException,
            "Matrix must be square to be invertible, but is [%lu, %lu].", ul(numRows_),
            ul(numCols_));
    }
    if (!fitsInt32(numRows_)) {
        fillError(error, QZLErrorLapackSize,
                  "Matrix of order %lu exceeds the 32-bit integers of LAPACK.", ul(numRows_));
        return false;
    }
    const int n = static_cast<int>(numRows_);
    std::vector<int> pivots;
    try {
        pivots.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        fillError(error, QZLErrorOutOfMemory, "Unable to obtain %d pivots for the inverse.", n);
        return false;
    }
    // The workspace query reads neither the matrix nor the pivots, so all
    // scratch is had before the matrix is touched: storage that runs out
    // leaves the matrix as it was.
    int info = 0;
    double optimalWork = 0.0;
    // A work length of -1 asks dgetri_ only for its preferred length, which it writes to the first
    // work element, here optimalWork.
    const int query = -1;
    dgetri_(&n, dataBuffer_, &n, pivots.data(), &optimalWork, &query, &info);
    if (info != 0) {
        fillError(error, QZLErrorInverseQuery, "lapack failed dgetri_ (call 1) with error code %d",
                  info);
        return false;
    }
    const double workSize = std::ceil(optimalWork);
    // The length arrives as a double. The test is written as a negation so that NaN, which fails
    // every comparison, is refused too, and it must precede the cast, which is undefined for
    // values an int cannot hold.
    if (!(workSize >= 1.0 && workSize <= static_cast<double>(INT_MAX))) {
        fillError(error, QZLErrorLapackSize,
                  "LAPACK workspace of %g doubles exceeds its 32-bit integers.", workSize);
        return false;
    }
    const int lwork = static_cast<int>(workSize);
    std::vector<double> work;
    try {
        work.resize(static_cast<size_t>(lwork));
    } catch (const std::bad_alloc&) {
        fillError(error, QZLErrorOutOfMemory, "Unable to obtain %d doubles of LAPACK workspace.",
                  lwork);
        return false;
    }
    const quenzel::detail::BlasSection section;
    if (!section.ready()) {
        fillError(error, QZLErrorOutOfMemory,
                  "Unable to obtain the %lu MiB work buffer of BLAS for the inverse.",
                  ul(quenzel::detail::blasBufferBytes >> 20));
        return false;
    }
    // From here the elements are overwritten, so a later failure may leave factors in place of the
    // original values.
    dgetrf_(&n, &n, dataBuffer_, &n, pivots.data(), &info);
    // A positive info names the first pivot that is exactly zero: the matrix is singular. A nearly
    // singular one passes and gives an inexact inverse.
    if (info != 0) {
        fillError(error, QZLErrorLUFactorization, "lapack failed dgetrf_ with error code %d", info);
        return false;
    }
    // Needs the factors and pivots just as dgetrf_ left them, so nothing may touch either between
    // the two calls.
    dgetri_(&n, dataBuffer_, &n, pivots.data(), work.data(), &lwork, &info);
    if (info != 0) {
        fillError(error, QZLErrorInverse, "lapack failed dgetri_ (call 2) with error code %d",
                  info);
        return false;
    }
    return true;
}
