// The light models for quenzel.lights: each returns a Spectra on the grid it
// is given; the library's exceptions pass through as Python's.
#include <pybind11/pybind11.h>

#include "Bindings.h"
#include "Conversions.h"

namespace quenzel::python {

namespace {

using namespace pybind11::literals;

// One model of (parameters, fromMin, toMax, step), bound under `name`.
template <SpectraRef (*Model)(const MatrixRef&, double, double, double)>
void bindModel(py::module_& module, const char* name) {
    module.def(
        name,
        [](MatrixArg& parameters, double fromMin, double toMax, double step) {
            return Model(parameters.matrix(), fromMin, toMax, step);
        },
        "parameters"_a, "from_min"_a, "to_max"_a, "step"_a, WithoutGIL());
}

// The two-matrix models of band shapes and targets.
template <SpectraRef (*Model)(const MatrixRef&, const MatrixRef&, double, double, double)>
void bindTargetedModel(py::module_& module, const char* name) {
    module.def(
        name,
        [](MatrixArg& shapes, MatrixArg& targets, double fromMin, double toMax, double step) {
            return Model(shapes.matrix(), targets.matrix(), fromMin, toMax, step);
        },
        "shapes"_a, "targets"_a, "from_min"_a, "to_max"_a, "step"_a, WithoutGIL());
}

} // namespace

void bindLightModels(py::module_& module) {
    bindModel<QZLLight_planckian>(module, "_light_planckian");
    bindModel<QZLLight_daylight>(module, "_light_daylight");
    bindModel<QZLLight_bands>(module, "_light_bands");
    bindTargetedModel<QZLLight_bandsForChromaticity>(module, "_light_bands_for_chromaticity");
    bindTargetedModel<QZLLight_bandsForCCTDuv>(module, "_light_bands_for_cct_duv");
    module.def(
        "_light_mix",
        [](const SpectraRef& first, const SpectraRef& second, MatrixArg& share) {
            return QZLLight_mix(first, second, share.matrix());
        },
        "first"_a, "second"_a, "share"_a, WithoutGIL());
    module.def(
        "_cct_duv_to_xy",
        [](MatrixArg& cctDuv) { return required(QZLUtil_CCTDuvToxy(cctDuv.matrix())); },
        "cct_duv"_a, WithoutGIL());
}

} // namespace quenzel::python
