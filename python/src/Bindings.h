// The parts of the module, each adding its names to it.
#pragma once

#include <pybind11/pybind11.h>

namespace quenzel::python {

namespace py = pybind11;

/// The GIL stays released while a bound function runs.
using WithoutGIL = pybind11::call_guard<pybind11::gil_scoped_release>;

void bindErrors(pybind11::module_& module);
void bindMatrix(pybind11::module_& module);
void bindSpectra(pybind11::module_& module);
void bindFunctions(pybind11::module_& module);
void bindCalibration(pybind11::module_& module);
void bindConstants(pybind11::module_& module);
void bindExampleData(pybind11::module_& module);
void bindLightModels(pybind11::module_& module);
void bindDiagnostics(pybind11::module_& module);

} // namespace quenzel::python
