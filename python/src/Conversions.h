// Conversions between numpy arrays and the library's matrices.
//
// Every computation runs with the GIL released, so the conversions are split
// in two: the parts that touch Python objects run while arguments are loaded
// and results are cast (GIL held), the copies and computations in between run
// without it. Bound functions therefore take MatrixArg& and const references
// to Python objects (never Python objects by value, whose reference counts
// would change without the GIL) and return the plain C++ types below.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
// Every part of the module sees the same casters of standard containers.
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quenzel/Quenzel.h"

namespace quenzel::python {

namespace py = pybind11;

/// The array type of every array argument: anything numpy converts to a
/// C-ordered float64 array.
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

/// A matrix argument: a Matrix object, used as it is, or anything numpy
/// converts to a float64 array of one dimension (one row) or two (rows ×
/// columns). A float64 array is used in its own storage and layout (any
/// strides: a (N, 3) set seen as 3 × N, a broadcast axis), another array is
/// converted by numpy first. An array with no element is refused when it is
/// loaded, since a Matrix has at least one row and one column.
class MatrixArg {
  public:
    /// The set in the storage it has (the array's, or the Matrix object's),
    /// for the column blocks, which copy it block by block. Needs no GIL.
    quenzel::ColumnSetView view() const;
    /// A row-major matrix of the set, made on the first call: the Matrix
    /// object itself, or a copy of the array. Needs no GIL. Throws
    /// std::bad_alloc when storage is exhausted.
    const MatrixRef& matrix();
    /// A matrix that the call may change: the new copy of an array, or a
    /// copy of a given Matrix object, which is never changed itself.
    MatrixRef ownedMatrix();
    /// Whether the argument is a Matrix object (matrix() then copies nothing).
    bool isMatrix() const { return !fromArray_; }
    /// The shape, known without making the matrix.
    uint64_t rows() const { return fromArray_ ? view_.rows : matrix_->numRows(); }
    uint64_t cols() const { return fromArray_ ? view_.cols : matrix_->numCols(); }

  private:
    friend struct pybind11::detail::type_caster<MatrixArg>;
    MatrixRef matrix_;
    quenzel::ColumnSetView view_;
    bool fromArray_ = false;
};

/// A result, handed to Python as a numpy array (rows × cols, row-major) over
/// the result's own storage: the array's base object keeps the storage
/// alive, nothing is copied.
struct Array {
    /// Over a result matrix's storage.
    explicit Array(const MatrixRef& matrix);
    /// rowCount × colCount uninitialised doubles, for results that the column
    /// blocks write (target()). Throws std::bad_alloc when storage is exhausted.
    Array(uint64_t rowCount, uint64_t colCount);
    /// The storage as a target of the column blocks.
    quenzel::ColumnSetTarget target() const;

    std::shared_ptr<double> storage;
    uint64_t rows;
    uint64_t cols;
};

/// A result held in a vector, handed to Python as a numpy array over the
/// vector's storage, with the given shape (one dimension when empty).
template <typename T> struct VectorArray {
    std::vector<T> values;
    std::vector<py::ssize_t> shape;
};

/// The result of a function whose only cause of "no matrix" left is
/// exhausted storage: throws std::bad_alloc (MemoryError) for a null matrix.
Array required(const MatrixRef& matrix);
/// The result of a function with a documented "no result": None for a null
/// matrix.
std::optional<Array> optional(const MatrixRef& matrix);

/// A run-time failure of the library, raised in Python as quenzel.QZLError
/// with the record's fields. With the file the call read (or wrote, when
/// `writing`), a failure whose cause is that the file cannot be opened is
/// raised as the QZLError that is also the matching OSError.
struct RecordError {
    QZLError error;
    std::string path = {};
    bool writing = false;
};

/// Calls `operation` with an error record; throws RecordError when it fails.
template <typename Operation> void withRecord(Operation&& operation) {
    QZLError error;
    if (!std::forward<Operation>(operation)(&error)) {
        throw RecordError{std::move(error)};
    }
}

/// As withRecord, for an operation on the file `path`.
template <typename Operation>
void withFileRecord(const std::string& path, bool writing, Operation&& operation) {
    QZLError error;
    if (!std::forward<Operation>(operation)(&error)) {
        throw RecordError{std::move(error), path, writing};
    }
}

/// The errno that opening `path` for reading (or writing) fails with:
/// ENOENT, EACCES, EISDIR, ...; 0 when it would open. Needs no GIL.
int openError(const std::string& path, bool writing);

/// A file name argument: a str or os.PathLike. A name with a NUL character
/// is refused with ValueError ("embedded null byte", as open() refuses it),
/// since the C file functions would silently cut the name there.
struct FilePath {
    std::string value;
};

/// A read-only numpy array over constant data of the library.
py::array constantArray(const double* data, std::vector<py::ssize_t> shape);

/// The number of values of an array argument of one dimension; throws
/// ValueError naming `what` for any other dimension.
uint64_t vectorLength(const DoubleArray& array, const char* what);

} // namespace quenzel::python

namespace pybind11::detail {

template <> struct type_caster<quenzel::python::MatrixArg> {
    PYBIND11_TYPE_CASTER(quenzel::python::MatrixArg, const_name("Matrix | numpy.typing.ArrayLike"));
    bool load(handle source, bool convert);

  private:
    // The converted array, referenced until the call returns.
    object array_;
};

template <> struct type_caster<quenzel::python::FilePath> {
    PYBIND11_TYPE_CASTER(quenzel::python::FilePath, const_name("str | os.PathLike[str]"));
    bool load(handle source, bool convert);
};

// A Matrix or Spectra made by __new__ without __init__ (also by a crafted
// pickle) holds no object: every method refuses it with ValueError instead
// of reading uninitialised storage.
template <typename T> struct initialised_caster : type_caster_base<T> {
    bool load(handle source, bool convert) {
        if (!type_caster_base<T>::load(source, convert)) {
            return false;
        }
        if (isinstance<T>(source)) {
            auto* self = reinterpret_cast<instance*>(source.ptr());
            if (!self->get_value_and_holder(get_type_info(typeid(T))).holder_constructed()) {
                throw value_error(std::string("this quenzel.") + type_id<T>() +
                                  " was made without __init__ and holds nothing (make one with "
                                  "its constructors, or unpickle a complete one)");
            }
        }
        return true;
    }
};

template <> struct type_caster<Matrix> : initialised_caster<Matrix> {};
template <> struct type_caster<Spectra> : initialised_caster<Spectra> {};

template <> struct type_caster<quenzel::python::Array> {
    static constexpr auto name = const_name("numpy.ndarray");
    static handle cast(const quenzel::python::Array& source, return_value_policy, handle);
};

template <typename T> struct type_caster<quenzel::python::VectorArray<T>> {
    static constexpr auto name = const_name("numpy.ndarray");
    static handle cast(quenzel::python::VectorArray<T> source, return_value_policy, handle) {
        auto* values = new std::vector<T>(std::move(source.values));
        capsule owner(values, [](void* pointer) { delete static_cast<std::vector<T>*>(pointer); });
        std::vector<ssize_t> shape = source.shape;
        if (shape.empty()) {
            shape.push_back(static_cast<ssize_t>(values->size()));
        }
        return array_t<T>(shape, values->data(), owner).release();
    }
};

} // namespace pybind11::detail
