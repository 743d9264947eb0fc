// The library's failure reports as Python exceptions (classes in
// quenzel/_errors.py).
#include <pybind11/pybind11.h>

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

void translate(std::exception_ptr pointer) {
    try {
        std::rethrow_exception(pointer);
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
                description =
                    failure.path + ": " + std::strerror(reason) + " (" + description + ")";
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
    codes["LU_FACTORIZATION"] = static_cast<long>(QZLErrorLUFactorization);
    codes["INVERSE_QUERY"] = static_cast<long>(QZLErrorInverseQuery);
    codes["INVERSE"] = static_cast<long>(QZLErrorInverse);
    codes["LAPACK_SIZE"] = static_cast<long>(QZLErrorLapackSize);
    codes["OUT_OF_MEMORY"] = static_cast<long>(QZLErrorOutOfMemory);
    codes["SPECTRA_FULL"] = static_cast<long>(QZLErrorSpectraFull);
    codes["ISD_COUNT_TOKEN"] = static_cast<long>(QZLErrorISDCountToken);
    codes["ISD_ROW_COUNT"] = static_cast<long>(QZLErrorISDRowCount);
    codes["ISD_DATA_TOKEN"] = static_cast<long>(QZLErrorISDDataToken);
    codes["ISD_SHORT_DATA"] = static_cast<long>(QZLErrorISDShortData);
    codes["ISD_MISSING_TAB"] = static_cast<long>(QZLErrorISDMissingTab);
    codes["SPECTRUM_EMPTY"] = static_cast<long>(QZLErrorSpectrumEmpty);
    codes["FILE_READ"] = static_cast<long>(QZLErrorFileRead);
    codes["FILE_NOT_ASCII"] = static_cast<long>(QZLErrorFileNotASCII);
    codes["CSV_RAGGED"] = static_cast<long>(QZLErrorCSVRagged);
    codes["FILE_WRITE"] = static_cast<long>(QZLErrorFileWrite);
    py::object errorCode = py::module_::import("enum").attr("IntEnum")("ErrorCode", codes);
    errorCode.attr("__module__") = "quenzel";
    errorCode.attr("__doc__") = "The codes of the library's error records (QZLError.code).";
    module.attr("ErrorCode") = errorCode;

    py::register_exception_translator(&translate);
}

} // namespace quenzel::python
