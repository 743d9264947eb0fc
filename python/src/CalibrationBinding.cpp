// The calibration fits and their application (quenzel/Calibration.h); the
// layouts and names of quenzel/_calibration.py go in front of these.
#include <pybind11/pybind11.h>

#include <tuple>

#include "Bindings.h"
#include "Conversions.h"

namespace quenzel::python {

namespace {

using namespace pybind11::literals;

} // namespace

// Registers the default condition limit and four functions that fit or apply gains and a
// calibration matrix. Each takes its arguments as MatrixArg, calls the library with their matrices
// and wraps the returned matrix as an Array. The bodies run with the GIL released, so they must
// not touch Python objects. A missing result becomes std::bad_alloc through required, except in
// the matrix fit, which passes its error record through withRecord.
void bindCalibration(py::module_& module) {
    module.attr("CALIBRATION_MAX_CONDITION") = QZL_CALIBRATION_MAX_CONDITION;

    module.def(
        "calibrate_gains",
        [](MatrixArg& measured, MatrixArg& predicted) {
            // Filled by the fit through its pointer. The gains are a statement of their own
            // because the order in which make_tuple's arguments are evaluated is unspecified, and
            // residuals must not be wrapped before the fit has run.
            MatrixRef residuals;
            Array gains =
                required(QZL_calibrateGains(measured.matrix(), predicted.matrix(), &residuals));
            return std::make_tuple(gains, Array{residuals});
        },
        "measured"_a, "predicted"_a, WithoutGIL(),
        R"(One gain per channel from K x M measured and predicted counts (one column per
light), weighted least squares with each light weighed by the inverse square
of its total predicted count. Returns (gains K x 1, residuals K x M).
Raises MatrixDimensionException, MatrixAlignmentException or
ValueRangeException for sets that cannot be fitted (dark lights, a channel
that never responds, values that are not finite).)");

    module.def(
        "calibrate_matrix",
        [](MatrixArg& counts, MatrixArg& referenceXYZ, double maxCondition) {
            MatrixRef residuals;
            MatrixRef matrix;
            double condition = 0.0;
            // The lambda answers false for a null matrix. The results are wrapped only afterwards,
            // since the constructor of Array dereferences the matrix it is given.
            withRecord([&](QZLError* error) {
                matrix = QZL_calibrateMatrix(counts.matrix(), referenceXYZ.matrix(), maxCondition,
                                             &residuals, &condition, error);
                return matrix != nullptr;
            });
            return std::make_tuple(Array{matrix}, Array{residuals}, condition);
        },
        "counts"_a, "reference_xyz"_a, "max_condition"_a = QZL_CALIBRATION_MAX_CONDITION,
        WithoutGIL(),
        R"(The 3 x K matrix from K x M counts to 3 x M reference XYZ by least squares,
each light weighed by the inverse square of its reference Y (M >= K).
Returns (matrix 3 x K, residuals 3 x M, condition number). Raises QZLError
(ILL_CONDITIONED) when the condition number exceeds max_condition, and the
library's exceptions for sets that cannot be fitted.)");

    module.def(
        "apply_gains",
        [](MatrixArg& counts, MatrixArg& gains) {
            return required(QZL_applyGains(counts.matrix(), gains.matrix()));
        },
        "counts"_a, "gains"_a, WithoutGIL(),
        R"(K x N counts divided channel by channel by K gains: a K x N array.)");

    module.def(
        "apply_calibration_matrix",
        [](MatrixArg& calibrationMatrix, MatrixArg& counts) {
            // The calibration matrix goes first and the counts second: 3 x K times K x N gives 3 x
            // N. In apply_gains the counts come first.
            return required(
                QZL_applyCalibrationMatrix(calibrationMatrix.matrix(), counts.matrix()));
        },
        "calibration_matrix"_a, "counts"_a, WithoutGIL(),
        R"(XYZ of K x N counts by a 3 x K calibration matrix: a 3 x N array.)");
}

} // namespace quenzel::python
