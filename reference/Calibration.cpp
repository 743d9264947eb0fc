/*
 * Fits one gain per channel, or a 3 × K matrix from counts to XYZ, by weighted least squares. Both
 * functions walk the M columns, build their sums in long double to keep rounding small, and
 * convert to double for the result. They share no state; null means that the result could not be
 * allocated or, in calibrateMatrix, that the system is singular.
 */
#include "reference/Calibration.h"

#include <cmath>
#include <utility>
#include <vector>

namespace quenzel::reference {

MatrixRef calibrateGains(const MatrixRef& measured, const MatrixRef& predicted) {
    const uint64_t k = measured->numRows();
    const uint64_t m = measured->numCols();
    MatrixRef gains = Matrix::initWithRows(k, 1);
    if (!gains) {
        return nullptr;
    }
    for (uint64_t c = 0; c < k; ++c) {
        long double cross = 0.0L;
        long double square = 0.0L;
        for (uint64_t j = 0; j < m; ++j) {
            long double total = 0.0L;
            for (uint64_t i = 0; i < k; ++i) {
                total += predicted->data()[i][j];
            }
            // The column's total over the channels sets its weight, so bright columns do not
            // outweigh dim ones: totals of 10 and 100 give 0.01 and 0.0001. A total of 0 would
            // divide by zero.
            const long double w = 1.0L / (total * total);
            const long double p = predicted->data()[c][j];
            cross += w * measured->data()[c][j] * p;
            square += w * p * p;
        }
        gains->data()[c][0] = static_cast<double>(cross / square);
    }
    return gains;
}

MatrixRef calibrateMatrix(const MatrixRef& counts, const MatrixRef& referenceXYZ) {
    const uint64_t k = counts->numRows();
    const uint64_t m = counts->numCols();
    // The augmented normal equations [C W Cᵀ | C W Xᵀ], K × (K + 3).
    std::vector<std::vector<long double>> a(k, std::vector<long double>(k + 3, 0.0L));
    for (uint64_t j = 0; j < m; ++j) {
        const long double y = referenceXYZ->data()[1][j];
        const long double w = 1.0L / (y * y);
        for (uint64_t r = 0; r < k; ++r) {
            const long double cr = counts->data()[r][j];
            for (uint64_t s = 0; s < k; ++s) {
                a[r][s] += w * cr * counts->data()[s][j];
            }
            for (uint64_t x = 0; x < 3; ++x) {
                a[r][k + x] += w * cr * referenceXYZ->data()[x][j];
            }
        }
    }
    for (uint64_t col = 0; col < k; ++col) {
        uint64_t pivot = col;
        // The largest entry left in the column becomes the pivot, which keeps the factors for the
        // rows below at 1 or less in size. If even that entry is 0, the unknown cannot be
        // determined.
        for (uint64_t r = col + 1; r < k; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        if (a[pivot][col] == 0.0L) {
            return nullptr;
        }
        std::swap(a[col], a[pivot]);
        // Clears the column above the diagonal as well as below it, so no back substitution is
        // needed: each unknown is its right-hand side over its diagonal entry.
        for (uint64_t r = 0; r < k; ++r) {
            if (r == col) {
                continue;
            }
            const long double factor = a[r][col] / a[col][col];
            for (uint64_t s = col; s < k + 3; ++s) {
                a[r][s] -= factor * a[col][s];
            }
        }
    }
    MatrixRef matrix = Matrix::initWithRows(3, k);
    if (!matrix) {
        return nullptr;
    }
    for (uint64_t x = 0; x < 3; ++x) {
        for (uint64_t r = 0; r < k; ++r) {
            matrix->data()[x][r] = static_cast<double>(a[r][k + x] / a[r][r]);
        }
    }
    return matrix;
}

} // namespace quenzel::reference
