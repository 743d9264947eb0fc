/*
 * Computes products by adding one term per step of the shared index, so no sum is regrouped.
 * orderedSpectraDot checks two sets of spectra and hands their rows to orderedProductOfRows, which
 * turns a few samples at a time into columns of a scratch block and calls orderedProduct on each
 * block. That function cuts the samples into groups of 16 for laneSums and leaves the remainder to
 * tailSums. Both start from zero and follow the same order of k, and no state is kept between
 * calls.
 */
#include "core/OrderedProduct.h"

#include <algorithm>
#include <cstring>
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

namespace {

// Samples summed at once: their partial sums stay in registers (8 pairs)
// over the whole of k, each sample's sum its own, so a pair's two lanes do
// what the scalar tail does for one sample.
using Pair = double __attribute__((vector_size(16)));
constexpr uint64_t kPairs = 8;
constexpr uint64_t kLanes = 2 * kPairs;

// Writes exactly kLanes sums starting at out[first], so at least 16 samples must remain from first
// on.
void laneSums(const double* weights, uint64_t inner, const double* const* right, uint64_t first,
              double* out) {
    Pair sums[kPairs] = {};
    for (uint64_t k = 0; k < inner; ++k) {
        const Pair a = {weights[k], weights[k]};
        const double* in = right[k] + first;
        for (uint64_t j = 0; j < kPairs; ++j) {
            Pair x;
            // Copied rather than read through a Pair pointer: a row is only sure to be aligned for
            // double, while a Pair wants 16 bytes.
            std::memcpy(&x, in + 2 * j, sizeof x);
            sums[j] += a * x;
        }
    }
    std::memcpy(out + first, sums, sizeof sums);
}

// Takes the samples that do not fill a group; width must not exceed kLanes, the size of the local
// sums.
void tailSums(const double* weights, uint64_t inner, const double* const* right, uint64_t first,
              uint64_t width, double* out) {
    double sums[kLanes] = {};
    for (uint64_t k = 0; k < inner; ++k) {
        const double a = weights[k];
        const double* in = right[k] + first;
        for (uint64_t j = 0; j < width; ++j) {
            sums[j] += a * in[j];
        }
    }
    std::copy_n(sums, width, out + first);
}

} // namespace

void orderedProduct(const double* const* left, uint64_t rows, uint64_t inner,
                    const double* const* right, uint64_t n, double* const* out) {
    // For n = 37, full is 32: laneSums runs at 0 and 16, and tailSums takes the last 5 samples
    // from 32.
    const uint64_t full = n - n % kLanes;
    for (uint64_t r = 0; r < rows; ++r) {
        for (uint64_t i = 0; i < full; i += kLanes) {
            laneSums(left[r], inner, right, i, out[r]);
        }
        if (full < n) {
            tailSums(left[r], inner, right, full, n - full, out[r]);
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
            // Columns lie count apart, not width, so a short last block stays packed. With n = 70
            // the blocks hold 32, 32 and 6 samples, and the scratch sized for 32 fits them all.
            columns[k] = scratch.get() + k * count;
        }
        for (uint64_t i = 0; i < count; ++i) {
            const double* spectrum = samples[begin + i];
            for (uint64_t k = 0; k < inner; ++k) {
                columns[k][i] = spectrum[k];
            }
        }
        for (uint64_t r = 0; r < rows; ++r) {
            // orderedProduct numbers a block's samples from 0, so each output row is shifted to
            // where the block begins.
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
    // The matrix cannot be null here: rows is at least 1 and rowsOf counts null as 0, so the check
    // above has already thrown. The same holds for b below.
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
    // Unset elements will do, because orderedProductOfRows either writes them all or returns
    // false, and then the result is dropped.
    MatrixRef result = resultMatrix(rows, cols);
    if (!result || !orderedProductOfRows(a->data(), rows, left.numWavelengths(), b->data(), cols,
                                         result->data())) {
        return nullptr;
    }
    return result;
}

} // namespace quenzel::detail
