// The compiled part of the quenzel package; quenzel/__init__.py re-exports it.
#include <pybind11/pybind11.h>

#include "Bindings.h"

// Runs once, when Python first imports _quenzel. Each call adds its own names to the same module
// object, and a C++ exception leaving this body makes the import fail with ImportError.
PYBIND11_MODULE(_quenzel, module) {
    module.doc() = "Quenzel's C++ library: the compiled part of the quenzel package.";
    quenzel::python::bindErrors(module);
    quenzel::python::bindMatrix(module);
    quenzel::python::bindSpectra(module);
    quenzel::python::bindConstants(module);
    quenzel::python::bindFunctions(module);
    quenzel::python::bindCalibration(module);
    quenzel::python::bindExampleData(module);
    quenzel::python::bindLightModels(module);
    quenzel::python::bindDiagnostics(module);
}
