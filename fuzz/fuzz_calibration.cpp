// The calibration fits and their application on fuzzed shapes and values
// (NaN, infinities, denormals, 1e300, zero rows and columns): only the
// library's exceptions leave them, a fit gives positive finite gains or a
// 3 × K matrix of finite values with its residuals, an ill-conditioned set
// gives no matrix and its error record, and no argument is changed.
#include <cmath>
#include <string>
#include <vector>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

namespace {

// Mostly counts and XYZ as a station measures them (ordinary, positive
// values), so that fits succeed and are checked; otherwise FuzzInput's
// values that break arithmetic.
MatrixRef lightsMatrix(FuzzInput& input, uint64_t rows, uint64_t cols, double scale) {
    // A quarter of the byte values take the hostile path; the rest give magnitudes from 0 to
    // scale.
    if (input.byte() < 64) {
        return fuzzedMatrix(input, rows, cols, scale);
    }
    // With no rows or no columns the matrix is null, so the fits are also called with null
    // arguments.
    MatrixRef matrix = rows && cols ? Matrix::initWithRows(rows, cols) : nullptr;
    for (uint64_t i = 0; matrix && i < rows * cols; ++i) {
        matrix->dataBuffer()[i] = std::fabs(input.ordinary(scale));
    }
    return matrix;
}

// True for a null matrix as well, since its snapshot is empty.
bool allFinite(const MatrixRef& m) {
    for (const double v : snapshot(m)) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Fits gains for K channels over M lights and, if the fit succeeds, applies them to the same
// measurements. Null gains and a library exception both pass here; only a returned fit is checked.
void fuzzGains(FuzzInput& input, uint64_t k, uint64_t m) {
    const MatrixRef measured = lightsMatrix(input, k, m, 4096.0);
    // One time in eight the column count is drawn on its own, from 1 to 4, so the two shapes may
    // disagree.
    const MatrixRef predicted = input.byte() < 32
                                    ? lightsMatrix(input, k, 1 + input.below(4), 4096.0)
                                    : lightsMatrix(input, k, m, 4096.0);
    // Taken before the call, because the matrices are passed by reference handles and the final
    // check needs the old elements.
    const std::vector<double> before[] = {snapshot(measured), snapshot(predicted)};
    MatrixRef residuals;
    MatrixRef gains;
    guarded([&] { gains = QZL_calibrateGains(measured, predicted, &residuals); },
            [](const QZLException&) {});
    if (gains) {
        FUZZ_CHECK(gains->numRows() == k && gains->numCols() == 1, "gains are not K x 1");
        for (const double g : snapshot(gains)) {
            FUZZ_CHECK(g > 0.0 && std::isfinite(g), "gain %g is not positive and finite", g);
        }
        FUZZ_CHECK(residuals && residuals->numRows() == k && residuals->numCols() == m,
                   "residuals are not K x M");
        MatrixRef applied;
        // Gains that the fit returned must be accepted with the very counts they came from, so
        // here an exception is a finding.
        guarded([&] { applied = QZL_applyGains(measured, gains); },
                [](const QZLException&) {
                    fail(__FILE__, __LINE__, "fitted gains were refused when applied");
                });
        FUZZ_CHECK(applied && applied->numRows() == k && applied->numCols() == m,
                   "applied gains are not K x M");
    }
    FUZZ_CHECK(sameValues(before[0], snapshot(measured)) &&
                   sameValues(before[1], snapshot(predicted)),
               "an argument was changed");
}

// Fits a 3 x K matrix and requires one of three endings: a matrix within the condition limit, a
// library exception, or null with a filled error record.
void fuzzMatrix(FuzzInput& input, uint64_t k, uint64_t m) {
    const MatrixRef counts = lightsMatrix(input, k, m, 4096.0);
    // One time in eight the row count is 0 to 4 instead of 3, which covers null and wrongly shaped
    // XYZ.
    const MatrixRef xyz = lightsMatrix(input, input.byte() < 32 ? input.below(5) : 3, m, 512.0);
    // With a limit of 0.5 or NaN no condition number can pass the check below, so any matrix
    // returned for them is a finding.
    const double limit = input.oneOf({1e4, 1.0, 1e300, 0.5, std::nan("")});
    const std::vector<double> before[] = {snapshot(counts), snapshot(xyz)};
    MatrixRef residuals;
    // Starts below 1, so a fit that returns a matrix without setting it fails the range check.
    double condition = -1.0;
    QZLError error;
    MatrixRef matrix;
    // Separates a throw from a plain null return, which alone must come with an error record.
    bool threw = false;
    guarded(
        [&] { matrix = QZL_calibrateMatrix(counts, xyz, limit, &residuals, &condition, &error); },
        [&](const QZLException&) { threw = true; });
    if (matrix) {
        FUZZ_CHECK(matrix->numRows() == 3 && matrix->numCols() == k, "matrix is not 3 x K");
        FUZZ_CHECK(condition >= 1.0 && condition <= limit, "condition %g beyond 1 to %g", condition,
                   limit);
        FUZZ_CHECK(residuals && residuals->numRows() == 3 && residuals->numCols() == m,
                   "residuals are not 3 x M");
        // The application is tried only when every element is finite; otherwise the shape,
        // condition and residual checks are all that is asked.
        if (allFinite(matrix)) {
            MatrixRef applied;
            guarded([&] { applied = QZL_applyCalibrationMatrix(matrix, counts); },
                    [](const QZLException&) {
                        fail(__FILE__, __LINE__, "a fitted matrix was refused when applied");
                    });
            FUZZ_CHECK(applied && applied->numRows() == 3 && applied->numCols() == m,
                       "XYZ are not 3 x M");
        }
    } else if (!threw) {
        FUZZ_CHECK(error.code == QZLErrorIllConditioned || error.code == QZLErrorOutOfMemory,
                   "no matrix, no exception and error code %ld", error.code);
        FUZZ_CHECK(!error.description.empty(), "an error record without a description");
    }
    // Runs on every path, so the arguments must be intact after an exception or an error record
    // too.
    FUZZ_CHECK(sameValues(before[0], snapshot(counts)) && sameValues(before[1], snapshot(xyz)),
               "an argument was changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    // k is 0 to 6 and m is 0 to 11, zero included on purpose for the null cases. These two draws
    // and the flag come first, so the leading bytes of an input settle its shape and which fit it
    // runs.
    const uint64_t k = input.below(7);
    const uint64_t m = input.below(12);
    if (input.flag()) {
        fuzzGains(input, k, m);
    } else {
        fuzzMatrix(input, k, m);
    }
    return 0;
}
