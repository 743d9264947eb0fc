#include "core/OrderedProduct.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/MatrixAccess.h"
#include "core/Report.h"

namespace quenzel::detail {

namespace {

// Samples per scratch block of orderedProductOfRows: a row of partial sums
// stays in the first-level cache while the block's transposed spectra
// (inner × this, 100 KiB for a 401-wavelength grid) stream from the second.
constexpr uint64_t kRowsChunk = 32;

} // namespace

void orderedProduct(const double* const* left, uint64_t rows, uint64_t inner,
                    const double* const* right, uint64_t n, double* const* out) {
    for (uint64_t r = 0; r < rows; ++r) {
        double* sums = out[r];
        std::fill_n(sums, n, 0.0);
        for (uint64_t k = 0; k < inner; ++k) {
            const double a = left[r][k];
            const double* in = right[k];
            for (uint64_t i = 0; i < n; ++i) {
                sums[i] += a * in[i];
            }
        }
    }
}

bool orderedProductOfRows(const double* const* left, uint64_t rows, uint64_t inner,
                          const double* const* samples, uint64_t n, double* const* out) {
    const uint64_t width = std::min(n, kRowsChunk);
    if (width == 0) {
        return true;
    }
    const std::unique_ptr<double[]> scratch(new (std::nothrow) double[inner * width]);
    const std::unique_ptr<double*[]> columns(new (std::nothrow) double*[inner]);
    const std::unique_ptr<double*[]> sums(new (std::nothrow) double*[rows]);
    if (!scratch || !columns || !sums) {
        return false;
    }
    for (uint64_t begin = 0; begin < n; begin += width) {
        const uint64_t count = std::min(width, n - begin);
        for (uint64_t k = 0; k < inner; ++k) {
            columns[k] = scratch.get() + k * count;
        }
        for (uint64_t i = 0; i < count; ++i) {
            const double* spectrum = samples[begin + i];
            for (uint64_t k = 0; k < inner; ++k) {
                columns[k][i] = spectrum[k];
            }
        }
        for (uint64_t r = 0; r < rows; ++r) {
            sums[r] = out[r] + begin;
        }
        orderedProduct(left, rows, inner, columns.get(), count, sums.get());
    }
    return true;
}

MatrixRef orderedSpectraDot(const Spectra& left, const Spectra& right) {
    const uint64_t rows = left.numPopulatedSpectra();
    const uint64_t cols = right.numPopulatedSpectra();
    if (rows == 0 || cols == 0) {
        return nullptr;
    }
    const MatrixRef a = left.spectralData();
    const MatrixRef b = right.spectralData();
    // Filled slots without a matrix exceed it, as too many slots would.
    if (rowsOf(a) < rows) {
        throwException(QZLRowBoundsException, "Lefthand row range exceeds Matrix dimensions.");
    }
    if (a->numCols() < left.numWavelengths()) {
        throwException(QZLColBoundsException, "Lefthand column range exceeds Matrix dimensions.");
    }
    if (rowsOf(b) < cols) {
        throwException(QZLRowBoundsException, "Righthand row range exceeds Matrix dimensions.");
    }
    if (b->numCols() < right.numWavelengths()) {
        throwException(QZLColBoundsException, "Righthand column range exceeds Matrix dimensions.");
    }
    if (left.numWavelengths() != right.numWavelengths()) {
        throwException(QZLMatrixAlignmentException,
                       "Lefthand number of columns and righthand number of rows should match, "
                       "but are %lu and %lu respectively",
                       ul(left.numWavelengths()), ul(right.numWavelengths()));
    }
    MatrixRef result = resultMatrix(rows, cols);
    if (!result || !orderedProductOfRows(a->data(), rows, left.numWavelengths(), b->data(), cols,
                                         result->data())) {
        return nullptr;
    }
    return result;
}

} // namespace quenzel::detail
