#include "Conversions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

namespace quenzel::python {

quenzel::ColumnSetView MatrixArg::view() const {
    return fromArray_ ? view_ : quenzel::columnSetView(*matrix_);
}

const MatrixRef& MatrixArg::matrix() {
    if (!matrix_) {
        matrix_ = quenzel::columnBlock(view_, 0, view_.cols);
        if (!matrix_) {
            throw std::bad_alloc();
        }
    }
    return matrix_;
}

MatrixRef MatrixArg::ownedMatrix() {
    if (fromArray_) {
        return matrix();
    }
    MatrixRef copy = matrix_->copy();
    if (!copy) {
        throw std::bad_alloc();
    }
    return copy;
}

Array::Array(const MatrixRef& matrix)
    : storage(matrix, matrix->dataBuffer()), rows(matrix->numRows()), cols(matrix->numCols()) {}

Array::Array(uint64_t rowCount, uint64_t colCount)
    // Each element is written by a block before the array reaches Python,
    // so the storage is not zeroed first (its pages are first touched by
    // the threads that write them).
    : storage(new double[rowCount * colCount], std::default_delete<double[]>()), rows(rowCount),
      cols(colCount) {}

quenzel::ColumnSetTarget Array::target() const {
    return {storage.get(), rows, cols, static_cast<int64_t>(cols), 1};
}

Array required(const MatrixRef& matrix) {
    if (!matrix) {
        throw std::bad_alloc();
    }
    return Array{matrix};
}

std::optional<Array> optional(const MatrixRef& matrix) {
    if (!matrix) {
        return std::nullopt;
    }
    return Array{matrix};
}

py::array constantArray(const double* data, std::vector<py::ssize_t> shape) {
    py::ssize_t count = 1;
    for (py::ssize_t extent : shape) {
        count *= extent;
    }
    // A read-only memoryview as the base: numpy then refuses to make the
    // array writeable again, so the library's tables cannot be changed.
    py::object view = py::reinterpret_steal<py::object>(
        PyMemoryView_FromMemory(reinterpret_cast<char*>(const_cast<double*>(data)),
                                count * static_cast<py::ssize_t>(sizeof(double)), PyBUF_READ));
    if (!view) {
        throw py::error_already_set();
    }
    py::object numpy = py::module_::import("numpy");
    return numpy.attr("frombuffer")(view, numpy.attr("float64")).attr("reshape")(py::cast(shape));
}

uint64_t vectorLength(const DoubleArray& array, const char* what) {
    if (array.ndim() != 1) {
        throw py::value_error(std::string(what) + " must be an array of one dimension, not " +
                              std::to_string(array.ndim()));
    }
    return static_cast<uint64_t>(array.shape(0));
}

int openError(const std::string& path, bool writing) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int reason = errno;
        if (!writing || reason != ENOENT) {
            return reason;
        }
        // A new file: its directory must exist and be writable.
        const std::string::size_type slash = path.find_last_of('/');
        const std::string directory =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        return ::access(directory.c_str(), W_OK) == 0 ? 0 : errno;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    return ::access(path.c_str(), writing ? W_OK : R_OK) == 0 ? 0 : errno;
}

} // namespace quenzel::python

namespace pybind11::detail {

bool type_caster<quenzel::python::FilePath>::load(handle source, bool) {
    if (!isinstance<str>(source) && !hasattr(source, "__fspath__")) {
        return false;
    }
    object name = module_::import("os").attr("fsdecode")(source);
    std::string text = name.cast<std::string>();
    if (text.find('\0') != std::string::npos) {
        throw value_error("embedded null byte");
    }
    value.value = std::move(text);
    return true;
}

namespace {

// A float64 array in any layout: numpy converts other types (and byte
// orders) to it, never copying one that already is.
using AnyLayoutArray = array_t<double, array::forcecast>;

// Whether every element of `array` lies on a double's alignment, so that it
// can be read in place.
bool aligned(const array& array) {
    if (reinterpret_cast<uintptr_t>(array.data()) % alignof(double) != 0) {
        return false;
    }
    for (ssize_t axis = 0; axis < array.ndim(); ++axis) {
        if (array.strides(axis) % static_cast<ssize_t>(sizeof(double)) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

bool type_caster<quenzel::python::MatrixArg>::load(handle source, bool) {
    if (isinstance<Matrix>(source)) {
        value.matrix_ = source.cast<MatrixRef>();
        return true;
    }
    // numpy would make NaN of None: refused, as no matrix is given.
    if (source.is_none()) {
        return false;
    }
    AnyLayoutArray array;
    try {
        array = AnyLayoutArray(reinterpret_borrow<object>(source));
        if (!aligned(array)) {
            // A new array is aligned (numpy keeps an unaligned one as it is).
            array = AnyLayoutArray(array.attr("copy")());
        }
    } catch (error_already_set& failure) {
        // Exhausted storage stays MemoryError; any other failure to convert
        // means "not an array", for pybind11's report of the accepted types.
        if (failure.matches(PyExc_MemoryError)) {
            throw;
        }
        return false;
    }
    if (array.ndim() < 1 || array.ndim() > 2) {
        throw value_error("a matrix argument must have one or two dimensions, not " +
                          std::to_string(array.ndim()));
    }
    const bool two = array.ndim() == 2;
    const auto rows = static_cast<uint64_t>(two ? array.shape(0) : 1);
    const auto cols = static_cast<uint64_t>(array.shape(array.ndim() - 1));
    if (rows == 0 || cols == 0) {
        throw value_error("a matrix argument must hold at least one row and one column, but its "
                          "shape is " +
                          str(array.attr("shape")).cast<std::string>());
    }
    const auto item = static_cast<ssize_t>(sizeof(double));
    const ssize_t columnStride = array.strides(array.ndim() - 1) / item;
    value.view_ = {array.data(), rows, cols,
                   two ? array.strides(0) / item : columnStride * static_cast<ssize_t>(cols),
                   columnStride};
    value.fromArray_ = true;
    array_ = std::move(array);
    return true;
}

handle type_caster<quenzel::python::Array>::cast(const quenzel::python::Array& source,
                                                 return_value_policy, handle) {
    auto* holder = new std::shared_ptr<double>(source.storage);
    capsule owner(holder,
                  [](void* pointer) { delete static_cast<std::shared_ptr<double>*>(pointer); });
    const auto rows = static_cast<ssize_t>(source.rows);
    const auto cols = static_cast<ssize_t>(source.cols);
    const auto item = static_cast<ssize_t>(sizeof(double));
    return array_t<double>({rows, cols}, {cols * item, item}, holder->get(), owner).release();
}

} // namespace pybind11::detail
