// The library's diagnostic lines, kept per thread for the module to issue as
// Python warnings once the call that wrote them returns (with the GIL, where
// a warning may raise under -W error).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "Bindings.h"
#include "quenzel/Quenzel.h"

namespace quenzel::python {

namespace {

// The library writes a line on the thread of the computation, which is the
// thread of the bound call.
thread_local std::vector<std::string> pendingLines;

void keepLine(const char* line, void*) {
    try {
        pendingLines.emplace_back(line);
    } catch (...) {
        // Without storage for it the line is lost rather than the call.
    }
}

} // namespace

void bindDiagnostics(py::module_& module) {
    QZL_setDiagnosticHandler(&keepLine, nullptr);
    module.def(
        "_take_diagnostics", [] { return std::exchange(pendingLines, {}); },
        "The library's diagnostic lines written on this thread since the last call.");
}

} // namespace quenzel::python
