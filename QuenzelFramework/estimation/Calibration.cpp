// The calibration fits of a unit against reference measurements (channel
// gains, a counts-to-XYZ matrix) and their application to counts.
#include "quenzel/Calibration.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "core/MatrixAccess.h"
#include "core/OrderedProduct.h"
#include "core/Report.h"
#include "linalg/LeastSquares.h"

// A plain const at namespace scope would be local to this file; extern "C" gives it external
// linkage. QZL_calibrateMatrix compares with its maxCondition argument, not with this value.
extern "C" QZL_EXPORT const double QZL_CALIBRATION_MAX_CONDITION = 1e4;

namespace {

using quenzel::detail::colsOf;
using quenzel::detail::resultMatrix;
using quenzel::detail::rowsOf;
using quenzel::detail::throwException;
using quenzel::detail::ul;

// The first element of `values` that is not finite, in row order.
struct NonFinite {
    // While this is false, the other fields are placeholders and not a position.
    bool found = false;
    // Held as unsigned long so that they go straight into the "%lu" templates.
    unsigned long row = 0, col = 0;
    double value = 0.0;
};

// Stops at the first hit, so with several bad elements the report names the lowest row, and the
// lowest column within it.
NonFinite firstNonFinite(const Matrix& values) {
    for (uint64_t r = 0; r < values.numRows(); ++r) {
        for (uint64_t j = 0; j < values.numCols(); ++j) {
            if (!std::isfinite(values.data()[r][j])) {
                return {true, ul(r), ul(j), values.data()[r][j]};
            }
        }
    }
    return {};
}

// Tests `count` elements spaced `stride` apart. Stride 1 walks a row; starting at buffer + j with
// the column count as stride walks column j, so in a 3 x 4 matrix light 1 is elements 1, 5 and 9.
bool allZero(const double* values, uint64_t count, uint64_t stride) {
    for (uint64_t i = 0; i < count; ++i) {
        if (values[i * stride] != 0.0) {
            return false;
        }
    }
    return true;
}

} // namespace

// Fits one gain per channel, each on its own, by weighted least squares of measured against gain x
// predicted counts. Returns a k x 1 matrix, and on request the k x m relative misfits. Unusable
// input throws; a result matrix that cannot be had gives a null return.
MatrixRef QZL_calibrateGains(const MatrixRef& measuredCounts, const MatrixRef& predictedCounts,
                             MatrixRef* residuals) {
    const uint64_t k = rowsOf(measuredCounts);
    const uint64_t m = colsOf(measuredCounts);
    if (k == 0 || m == 0 || rowsOf(predictedCounts) == 0 || colsOf(predictedCounts) == 0) {
        throwException(QZLMatrixDimensionException,
                       "Expect measured and predicted counts with at least one channel and one "
                       "light; instead saw %lu x %lu and %lu x %lu.",
                       ul(k), ul(m), ul(rowsOf(predictedCounts)), ul(colsOf(predictedCounts)));
    }
    if (rowsOf(predictedCounts) != k || colsOf(predictedCounts) != m) {
        throwException(QZLMatrixAlignmentException,
                       "Expect measured and predicted counts of the same channels and lights; "
                       "instead saw %lu x %lu and %lu x %lu.",
                       ul(k), ul(m), ul(predictedCounts->numRows()),
                       ul(predictedCounts->numCols()));
    }
    for (const auto& [matrix, what] :
         {std::pair{&measuredCounts, "Measured"}, std::pair{&predictedCounts, "Predicted"}}) {
        // Runs before any sum, so a bad count is reported by its channel and light instead of
        // turning up later as a NaN total or gain.
        const NonFinite bad = firstNonFinite(**matrix);
        if (bad.found) {
            throwException(QZLValueRangeException,
                           "%s counts of channel %lu under light %lu are %g, which is not finite.",
                           what, bad.row, bad.col, bad.value);
        }
    }
    double* const* measured = measuredCounts->data();
    double* const* predicted = predictedCounts->data();

    // Each light's total predicted count, whose inverse square weighs it.
    std::vector<double> total(m, 0.0);
    for (uint64_t c = 0; c < k; ++c) {
        for (uint64_t j = 0; j < m; ++j) {
            // Summed over all channels, so the channels of one light share one weight and a bright
            // light does not outweigh a dim one.
            total[j] += predicted[c][j];
        }
    }
    for (uint64_t j = 0; j < m; ++j) {
        // Written as a negated comparison so that a NaN total is refused along with zero and
        // negative ones; the weights and the misfits divide by this total.
        if (!(total[j] > 0.0)) {
            throwException(QZLValueRangeException,
                           "Light %lu is dark: its predicted counts sum to %g; each light needs "
                           "counts in some channel.",
                           ul(j), total[j]);
        }
        // Column j of the measured counts: k elements, m apart in the buffer.
        if (allZero(measuredCounts->dataBuffer() + j, k, m)) {
            throwException(QZLValueRangeException,
                           "Light %lu is dark: its measured counts are all 0.", ul(j));
        }
    }
    std::vector<double> gains(k);
    // The gain that minimises the sum of ((measured - gain x predicted) / total)² is cross /
    // square. With one channel, predicted 2 and 4 and measured 1 and 4, the weights are 1/4 and
    // 1/16, cross is 0.5 + 1 = 1.5, square is 1 + 1 = 2, and the gain is 0.75.
    for (uint64_t c = 0; c < k; ++c) {
        double cross = 0.0;
        double square = 0.0;
        for (uint64_t j = 0; j < m; ++j) {
            const double w = 1.0 / (total[j] * total[j]);
            cross += w * measured[c][j] * predicted[c][j];
            square += w * predicted[c][j] * predicted[c][j];
        }
        // Must precede the division: a channel with all-zero predictions has square 0 and no
        // defined gain.
        if (!(square > 0.0)) {
            throwException(QZLValueRangeException,
                           "Channel %lu is predicted no counts under any of the %lu lights; its "
                           "responsivity does not see them.",
                           ul(c), ul(m));
        }
        gains[c] = cross / square;
        // Zero, negative, NaN and infinite gains all stop here, which matches what QZL_applyGains
        // demands of the gains it divides by.
        if (!(gains[c] > 0.0) || !std::isfinite(gains[c])) {
            throwException(QZLValueRangeException,
                           "Channel %lu does not respond: its measured counts fit a gain of %g "
                           "under %lu lights; a channel that never responds cannot be "
                           "calibrated.",
                           ul(c), gains[c], ul(m));
        }
    }

    MatrixRef result = resultMatrix(k, 1);
    MatrixRef misfit = residuals ? resultMatrix(k, m) : nullptr;
    // Both matrices are obtained before either is written, so a failure returns null with
    // *residuals untouched.
    if (!result || (residuals && !misfit)) {
        return nullptr;
    }
    for (uint64_t c = 0; c < k; ++c) {
        result->data()[c][0] = gains[c];
        if (misfit) {
            for (uint64_t j = 0; j < m; ++j) {
                // Measured minus fitted, as a share of the light's total predicted count. In the
                // example above, (1 - 1.5) / 2 = -0.25 and (4 - 3) / 4 = 0.25.
                misfit->data()[c][j] = (measured[c][j] - gains[c] * predicted[c][j]) / total[j];
            }
        }
    }
    if (residuals) {
        *residuals = misfit;
    }
    return result;
}

// Fits the 3 x k matrix that takes counts to XYZ by least squares over the lights, each light's
// equations divided by its reference Y. Shape and value errors throw; an ill-conditioned set of
// lights or lack of storage fills `error` and returns null. `residuals`, `condition` and `error`
// may be null.
MatrixRef QZL_calibrateMatrix(const MatrixRef& counts, const MatrixRef& referenceXYZ,
                              double maxCondition, MatrixRef* residuals, double* condition,
                              QZLError* error) {
    if (rowsOf(referenceXYZ) != 3) {
        throwException(QZLMatrixDimensionException,
                       "Expect reference XYZ to be three-dimensional; instead saw %lu "
                       "dimensions.",
                       ul(rowsOf(referenceXYZ)));
    }
    const uint64_t k = rowsOf(counts);
    if (k == 0) {
        throwException(QZLMatrixDimensionException,
                       "Expect counts with at least one channel; instead saw %lu channels.", ul(k));
    }
    const uint64_t m = counts->numCols();
    if (referenceXYZ->numCols() != m) {
        throwException(QZLMatrixAlignmentException,
                       "Expect counts and reference XYZ of the same lights; instead saw %lu and "
                       "%lu lights, respectively.",
                       ul(m), ul(referenceXYZ->numCols()));
    }
    // Each output row has k unknowns and gets one equation per light, so fewer lights than
    // channels would leave the fit undetermined.
    if (m < k) {
        throwException(QZLMatrixDimensionException,
                       "Expect at least as many lights as channels to fit a 3 x %lu matrix; "
                       "instead saw %lu lights.",
                       ul(k), ul(m));
    }
    // A condition number is never below 1, so a smaller limit would refuse every fit. The negation
    // also turns away NaN.
    if (!(maxCondition >= 1.0)) {
        throwException(QZLValueRangeException,
                       "Expect a condition limit of at least 1; instead saw %g.", maxCondition);
    }
    if (const NonFinite bad = firstNonFinite(*counts); bad.found) {
        throwException(QZLValueRangeException,
                       "Counts of channel %lu under light %lu are %g, which is not finite.",
                       bad.row, bad.col, bad.value);
    }
    if (const NonFinite bad = firstNonFinite(*referenceXYZ); bad.found) {
        throwException(QZLValueRangeException,
                       "Reference XYZ row %lu of light %lu is %g, which is not finite.", bad.row,
                       bad.col, bad.value);
    }
    double* const* c = counts->data();
    double* const* xyz = referenceXYZ->data();
    for (uint64_t j = 0; j < m; ++j) {
        // Y divides the counts, the targets and the residuals below, so it has to be positive for
        // every light.
        if (!(xyz[1][j] > 0.0)) {
            throwException(QZLValueRangeException,
                           "Light %lu is dark: its reference Y is %g; each light needs a "
                           "positive Y.",
                           ul(j), xyz[1][j]);
        }
        if (allZero(counts->dataBuffer() + j, k, m)) {
            throwException(QZLValueRangeException, "Light %lu is dark: its counts are all 0.",
                           ul(j));
        }
    }
    // An all-zero channel would give a design column of length 0, and scaling it to unit length
    // would divide by zero.
    for (uint64_t ch = 0; ch < k; ++ch) {
        if (allZero(c[ch], m, 1)) {
            throwException(QZLValueRangeException,
                           "Channel %lu has no counts under any of the %lu lights; a channel "
                           "that never responds cannot be calibrated.",
                           ul(ch), ul(m));
        }
    }

    try {
        // The weighted design: light j's counts / Y_j as row j, each
        // channel's column then scaled to unit length.
        std::vector<double> design(k * m);
        std::vector<double> scale(k);
        for (uint64_t ch = 0; ch < k; ++ch) {
            // The design is stored column after column: channel ch takes the m elements from ch *
            // m on, one per light.
            double* column = design.data() + ch * m;
            double length = 0.0;
            for (uint64_t j = 0; j < m; ++j) {
                column[j] = c[ch][j] / xyz[1][j];
                length += column[j] * column[j];
            }
            // Unit columns keep a channel's overall level out of the condition number, which then
            // reflects how alike the channels' responses are. A column of 3 and 4 has length 5 and
            // becomes 0.6 and 0.8.
            scale[ch] = std::sqrt(length);
            for (uint64_t j = 0; j < m; ++j) {
                column[j] /= scale[ch];
            }
        }
        // The design is moved in and must not be read afterwards; `scale` stays behind because the
        // solution needs it. One decomposition serves all three output rows.
        const quenzel::detail::JacobiSVD svd = quenzel::detail::jacobiSVD(std::move(design), m, k);
        const double kappa = svd.condition();
        // Stored before the limit is applied, so the caller learns the condition number even when
        // the fit is refused.
        if (condition) {
            *condition = kappa;
        }
        // Negated so that a NaN condition number is refused as well.
        if (!(kappa <= maxCondition)) {
            quenzel::detail::fillError(
                error, QZLErrorIllConditioned,
                "The %lu lights fit the %lu channels with condition number %g, above the limit "
                "%g: the lights are too alike in spectrum to tell the channels apart; calibrate "
                "with lights of more different spectra.",
                ul(m), ul(k), kappa, maxCondition);
            return nullptr;
        }
        MatrixRef result = resultMatrix(3, k);
        MatrixRef misfit = residuals ? resultMatrix(3, m) : nullptr;
        if (!result || (residuals && !misfit)) {
            // Thrown to reach the handler below, so a missing matrix is reported the same way as
            // missing vector storage.
            throw std::bad_alloc();
        }
        std::vector<double> target(m);
        std::vector<double> row(k);
        for (uint64_t r = 0; r < 3; ++r) {
            for (uint64_t j = 0; j < m; ++j) {
                // Divided by Y like the design, so both sides of light j's equation carry the same
                // weight. For r = 1 every target is 1.
                target[j] = xyz[r][j] / xyz[1][j];
            }
            svd.solve(target.data(), row.data());
            for (uint64_t ch = 0; ch < k; ++ch) {
                // Undoes the column scaling: the solution belongs to the unit columns, so a
                // coefficient of 10 on a column of length 5 is 2 per original count.
                result->data()[r][ch] = row[ch] / scale[ch];
            }
        }
        if (misfit) {
            for (uint64_t r = 0; r < 3; ++r) {
                for (uint64_t j = 0; j < m; ++j) {
                    double fitted = 0.0;
                    for (uint64_t ch = 0; ch < k; ++ch) {
                        // Uses the finished matrix on the original counts, so the misfit describes
                        // what a caller gets from applying the result.
                        fitted += result->data()[r][ch] * c[ch][j];
                    }
                    // Fitted minus reference, relative to the light's Y; the sign is the reverse
                    // of the residuals in QZL_calibrateGains.
                    misfit->data()[r][j] = (fitted - xyz[r][j]) / xyz[1][j];
                }
            }
            *residuals = misfit;
        }
        return result;
    } catch (const std::bad_alloc&) {
        quenzel::detail::fillError(error, QZLErrorOutOfMemory,
                                   "Storage for the calibration matrix fit could not be obtained.");
        return nullptr;
    }
}

// Divides each channel's counts by its gain, undoing the gain that QZL_calibrateGains fits: 3
// counts at a gain of 0.75 become 4. The input is left as it is and the result is a new matrix, or
// null when none can be had.
MatrixRef QZL_applyGains(const MatrixRef& counts, const MatrixRef& gains) {
    const uint64_t k = rowsOf(counts);
    const uint64_t gainRows = rowsOf(gains);
    const uint64_t gainCols = colsOf(gains);
    // A k x 1 column, as the fit returns, and a 1 x k row are both taken. Either way gain ch is
    // element ch of the buffer, so the code below needs no case for the shape.
    const bool fits = (gainRows == k && gainCols == 1) || (gainRows == 1 && gainCols == k);
    if (!fits || k == 0) {
        throwException(QZLMatrixDimensionException,
                       "Expect gains of one row or one column with a gain per channel; instead "
                       "saw %lu x %lu gains for %lu channels.",
                       ul(gainRows), ul(gainCols), ul(k));
    }
    const double* g = gains->dataBuffer();
    for (uint64_t ch = 0; ch < k; ++ch) {
        // All gains are checked before the result is made, so the division below never meets a
        // zero or NaN divisor.
        if (!(g[ch] > 0.0) || !std::isfinite(g[ch])) {
            throwException(QZLValueRangeException, "Gain %lu is %g; gains are positive and finite.",
                           ul(ch), g[ch]);
        }
    }
    const uint64_t n = counts->numCols();
    MatrixRef result = resultMatrix(k, n);
    if (!result) {
        return nullptr;
    }
    for (uint64_t ch = 0; ch < k; ++ch) {
        const double* in = counts->data()[ch];
        double* out = result->data()[ch];
        for (uint64_t i = 0; i < n; ++i) {
            out[i] = in[i] / g[ch];
        }
    }
    return result;
}

// Multiplies the 3 x k calibration matrix by k x n counts, giving one XYZ column per sample.
MatrixRef QZL_applyCalibrationMatrix(const MatrixRef& calibrationMatrix, const MatrixRef& counts) {
    if (rowsOf(calibrationMatrix) != 3) {
        throwException(QZLMatrixDimensionException,
                       "Expect a calibration matrix of three rows; instead saw %lu rows.",
                       ul(rowsOf(calibrationMatrix)));
    }
    const uint64_t k = calibrationMatrix->numCols();
    if (rowsOf(counts) != k) {
        throwException(QZLMatrixAlignmentException,
                       "Expect a calibration matrix with a column per channel of the counts; "
                       "instead saw %lu columns and %lu channels.",
                       ul(k), ul(rowsOf(counts)));
    }
    // Only the calibration matrix is checked for finite elements; the counts go into the product
    // unchecked.
    if (const NonFinite bad = firstNonFinite(*calibrationMatrix); bad.found) {
        throwException(QZLValueRangeException,
                       "Calibration matrix element (%lu, %lu) is %g, which is not finite.", bad.row,
                       bad.col, bad.value);
    }
    const uint64_t n = counts->numCols();
    MatrixRef result = quenzel::detail::resultMatrix(3, n);
    if (!result) {
        return nullptr;
    }
    // Each sample's sum runs in channel order whatever the set holds.
    quenzel::detail::orderedProduct(calibrationMatrix->data(), 3, k, counts->data(), n,
                                    result->data());
    return result;
}
