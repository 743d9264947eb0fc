// The library's failure reports as Python exceptions (classes in
// quenzel/_errors.py).
#include <pybind11/pybind11.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "Bindings.h"
#include "Conversions.h"

namespace quenzel::python {

namespace {

// Raises `type(arguments...)`; a failure to make the exception object
// raises that failure instead.
template <typename... Arguments> void raise(const py::object& type, Arguments&&... arguments) {
    try {
        // `type` may be a factory that picks the class.
        py::object instance = type(std::forward<Arguments>(arguments)...);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
    } catch (py::error_already_set& failure) {
        failure.restore();
    }
}

// The codes of quenzel/Errors.h, by their names after "QZLError".
struct ErrorCodeName {
    const char* name;
    long code;
};
constexpr ErrorCodeName errorCodes[] = {
#define QZL_ERROR_CODE_NAME(name, value) {#name, QZLError##name},
    QZL_ERROR_CODES(QZL_ERROR_CODE_NAME)
#undef QZL_ERROR_CODE_NAME
};

// "ISDCountToken" -> "ISD_COUNT_TOKEN": a word starts at a capital after a
// small letter or digit, or at the last capital of a run followed by a small
// letter.
std::string upperSnakeCase(const std::string& name) {
    std::string result;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto isUpper = [&](size_t k) {
            return std::isupper(static_cast<unsigned char>(name[k]));
        };
        if (i > 0 && isUpper(i) && (!isUpper(i - 1) || (i + 1 < name.size() && !isUpper(i + 1)))) {
            result += '_';
        }
        result += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    }
    return result;
}

void translate(std::exception_ptr pointer) {
    try {
        std::rethrow_exception(std::move(pointer));
    } catch (const QZLException& exception) {
        py::module_ errors = py::module_::import("quenzel._errors");
        // Names without a class of their own come as the common base.
        if (py::hasattr(errors, exception.name().c_str())) {
            raise(errors.attr(exception.name().c_str()), exception.reason());
        } else {
            raise(errors.attr("QZLException"), exception.name(), exception.reason());
        }
    } catch (const RecordError& failure) {
        py::module_ errors = py::module_::import("quenzel._errors");
        py::object code = py::int_(failure.error.code);
        py::object codes = py::module_::import("quenzel._quenzel").attr("ErrorCode");
        if (codes.attr("_value2member_map_").contains(code)) {
            code = codes(code);
        }
        const int reason = failure.path.empty() ? 0 : openError(failure.path, failure.writing);
        const long recordCode = failure.error.code;
        if (reason != 0 || recordCode == QZLErrorFileRead || recordCode == QZLErrorFileWrite) {
            // The file could not be opened (or read or written): the record
            // as the matching OSError, with errno and the file name.
            py::object errnoValue = reason != 0 ? py::object(py::int_(reason)) : py::none();
            std::string description = failure.error.description;
            if (reason != 0 && recordCode != QZLErrorFileRead && recordCode != QZLErrorFileWrite) {
                // A reader that cannot tell a missing file from a bad one.
                // Under the GIL, as CPython's own strerror calls are.
                const char* reasonText = std::strerror(reason); // NOLINT(concurrency-mt-unsafe)
                description = failure.path + ": " + reasonText + " (" + description + ")";
            }
            raise(errors.attr("_file_error"), failure.error.domain, code, description, errnoValue,
                  failure.path.empty() ? py::object(py::none())
                                       : py::object(py::str(failure.path)));
            return;
        }
        raise(errors.attr("QZLError"), failure.error.domain, code, failure.error.description);
    }
}

} // namespace

void bindErrors(py::module_& module) {
    py::dict codes;
    for (const ErrorCodeName& entry : errorCodes) {
        codes[py::str(upperSnakeCase(entry.name))] = entry.code;
    }
    py::object errorCode = py::module_::import("enum").attr("IntEnum")("ErrorCode", codes);
    errorCode.attr("__module__") = "quenzel";
    errorCode.attr("__doc__") = "The codes of the library's error records (QZLError.code).";
    module.attr("ErrorCode") = errorCode;

    py::register_exception_translator(&translate);
}

} // namespace quenzel::python
