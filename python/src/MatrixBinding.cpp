// quenzel.Matrix: the library's matrix, with numpy's buffer protocol.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "Bindings.h"
#include "Conversions.h"

namespace quenzel::python {

namespace {

using namespace pybind11::literals;

/// A (location, length) pair from Python.
using Range = std::pair<uint64_t, uint64_t>;

// Maps a Python pair to the library's range: the first number is the location, the second is a
// length, not an end, so (2, 3) covers indices 2, 3 and 4. Nothing is checked here; the dot calls
// that receive the range raise for one that lies outside its matrix. A negative number never gets
// this far, since pybind11 cannot convert it to uint64_t.
IndexRange indexRange(const Range& range) {
    return IndexRange{range.first, range.second};
}

// Turns a null result into std::bad_alloc, which pybind11 raises as MemoryError. Use it only where
// None is not a documented answer: init_with_rows, matrix_with_csv and the ranged dot return their
// null directly, because there None has a meaning for the caller.
MatrixRef requiredMatrix(MatrixRef matrix) {
    if (!matrix) {
        throw std::bad_alloc();
    }
    return matrix;
}

// A new Matrix from a Python object: a Matrix is copied, anything else
// converted as an array argument.
MatrixRef matrixFrom(MatrixArg& values) {
    // The release is scoped to this body, so the GIL is held again, on return or on an exception,
    // before pybind11 places the result in the new Python object.
    py::gil_scoped_release withoutGIL;
    return values.ownedMatrix();
}

// C stdio keeps its own buffer, separate from the one behind Python's sys.stdout. When stdout is a
// pipe or a file, text left in that buffer could appear much later than the call, so both print
// methods flush once the library has written.
void flushStandardOutput() {
    std::fflush(stdout);
}

} // namespace

// Registers the class and its methods on the module. Both dot and dot_preallocated are registered
// twice under one name; pybind11 tries overloads in order of registration, and the forms cannot be
// confused because the ranged ones have no defaults and need all their ranges and flags.
void bindMatrix(py::module_& module) {
    // MatrixRef is the holder type, so a method that returns one hands that same matrix to Python
    // without copying its elements, and a null one arrives as None.
    py::class_<Matrix, MatrixRef> matrix(
        module, "Matrix",
        R"(A dense matrix of float64, stored row-major: the library's container.

Functions of the module take numpy arrays and return them; a Matrix is for
the library's own matrix operations and files. ``numpy.asarray(matrix)``
gives a writeable view of its elements without a copy. Any function that
takes a matrix argument accepts a Matrix as well, without a copy.

Thread safety: a Matrix has no lock; do not write one while another thread
uses it.)");

    // Bodies bound with WithoutGIL must not create or touch Python objects. Entries that do, such
    // as shape, __array__, __repr__ and the pickle pair, leave the guard out; keep to that split
    // when adding a method.
    matrix
        .def(py::init(&matrixFrom), "values"_a,
             R"(A new matrix holding a copy of ``values``: anything numpy converts to a
float64 array of one dimension (one row) or two (rows x columns), or a Matrix.
Raises ValueError for an array without elements.)")
        .def_static(
            "init_with_rows",
            [](uint64_t rows, uint64_t cols) { return Matrix::initWithRows(rows, cols); }, "rows"_a,
            "cols"_a, WithoutGIL(),
            R"(A new rows x cols matrix of zeros, or None when rows or cols is 0 or the
matrix cannot be represented or allocated.)")
        .def_static(
            "matrix_with_csv",
            [](const FilePath& path, uint64_t skipRows, uint64_t skipCols, bool transpose) {
                QZLError error;
                MatrixRef result =
                    Matrix::matrixWithCSV(path.value, skipRows, skipCols, transpose, &error);
                // A null result has two meanings, told apart by the code: nonzero is a failure and
                // is thrown, zero means that no data row remained and falls through to return
                // None.
                if (!result && error.code != 0) {
                    throw RecordError{std::move(error), path.value};
                }
                return result;
            },
            "path"_a, "skip_rows"_a = 0, "skip_cols"_a = 0, "transpose"_a = false, WithoutGIL(),
            R"(Reads a matrix from a CSV file: one row per line, fields split at commas,
``skip_rows`` lines and ``skip_cols`` fields skipped; a field that is not a
number reads NaN; with ``transpose`` the lines become columns.

Returns the Matrix, or None when no data row remains. Raises QZLError
(FILE_READ, FILE_NOT_ASCII, CSV_RAGGED, OUT_OF_MEMORY) when the file cannot
be read (for a file that cannot be opened a QZLFileError, which is also
FileNotFoundError, PermissionError, IsADirectoryError or OSError), ValueError
for a name with a NUL character, RowBoundsException / ColBoundsException when a skip count reaches
past the file's rows or a line's fields.)")
        .def_property_readonly("num_rows", &Matrix::numRows, "The number of rows.")
        .def_property_readonly("num_cols", &Matrix::numCols, "The number of columns.")
        .def_property_readonly(
            "shape",
            [](const Matrix& self) { return py::make_tuple(self.numRows(), self.numCols()); },
            "(num_rows, num_cols)")
        .def(
            "copy", [](const Matrix& self) { return requiredMatrix(self.copy()); }, WithoutGIL(),
            "A deep copy.")
        .def(
            "transpose", [](const Matrix& self) { return requiredMatrix(self.transpose()); },
            WithoutGIL(), "A new num_cols x num_rows matrix, the transpose.")
        .def(
            "sum_squared_col",
            [](const Matrix& self) { return requiredMatrix(self.sumSquaredCol()); }, WithoutGIL(),
            "A new 1 x num_cols matrix: the sum of squares of each column.")
        .def(
            "print",
            [](const Matrix& self) {
                self.print();
                flushStandardOutput();
            },
            WithoutGIL(), "Writes the elements to the process's standard output (C stdio).")
        .def(
            "print_shape",
            [](const Matrix& self) {
                self.printShape();
                flushStandardOutput();
            },
            WithoutGIL(), "Writes \"[rows, cols]\" to the process's standard output (C stdio).")
        .def(
            "dot",
            [](const Matrix& self, MatrixArg& other, bool leftTranspose, bool rightTranspose) {
                // The MatrixArg lives for the whole call, so the operand it gives stays valid
                // while the product is computed. A mismatch of dimensions leaves dot as an
                // exception and does not reach the null check.
                return requiredMatrix(self.dot(*other.matrix(), leftTranspose, rightTranspose));
            },
            "other"_a, "left_transpose"_a = false, "right_transpose"_a = false, WithoutGIL(),
            R"(The product op(self) x op(other) as a new Matrix, op transposing when asked.
Raises MatrixAlignmentException when the inner dimensions differ.)")
        .def(
            "dot",
            [](const Matrix& self, MatrixArg& other, const Range& leftRows, const Range& leftCols,
               bool leftTranspose, const Range& rightRows, const Range& rightCols,
               bool rightTranspose) {
                // Ranges name rows and columns as stored, before any transposing. With
                // leftTranspose, left rows (0, 4) and left columns (1, 2) therefore give a 2 x 4
                // left operand, and the product has 2 rows.
                MatrixRef product = self.dot(
                    *other.matrix(), indexRange(leftRows), indexRange(leftCols), leftTranspose,
                    indexRange(rightRows), indexRange(rightCols), rightTranspose);
                if (!product) {
                    // An empty product returns without any check: the
                    // preallocated form makes the checks (and raises) and
                    // writes nothing for it.
                    // Sized for any product that lies inside the matrices;
                    // one that does not fails the range checks first.
                    const Matrix& right = *other.matrix();
                    // The row count of the left operand after transposing, capped at what the
                    // matrix really has. Without the cap a wild length would be allocated before
                    // it could be rejected: for a 4 x 3 self and left rows (0, 1000000) the
                    // scratch gets 4 rows, and the range check then raises.
                    const uint64_t rows =
                        std::min(leftTranspose ? leftCols.second : leftRows.second,
                                 leftTranspose ? self.numCols() : self.numRows());
                    // The same for the right operand, whose columns after transposing are its
                    // stored rows. A right column range of (0, 0) gives 0 here.
                    const uint64_t cols =
                        std::min(rightTranspose ? rightRows.second : rightCols.second,
                                 rightTranspose ? right.numRows() : right.numCols());
                    // Raised to at least 1 x 1 because initWithRows returns null for a zero
                    // dimension, which requiredMatrix would report as MemoryError in place of the
                    // range or alignment error. With 4 rows and 0 columns the scratch is 4 x 1.
                    MatrixRef scratch = requiredMatrix(Matrix::initWithRows(
                        std::max<uint64_t>(rows, 1), std::max<uint64_t>(cols, 1)));
                    // Called only for the exceptions it raises; the scratch is dropped afterwards.
                    self.dotPreallocated(right, *scratch, indexRange(leftRows),
                                         indexRange(leftCols), leftTranspose, indexRange(rightRows),
                                         indexRange(rightCols), rightTranspose);
                }
                // Still null if the checks above passed, which Python sees as None.
                return product;
            },
            "other"_a, "left_rows"_a, "left_cols"_a, "left_transpose"_a, "right_rows"_a,
            "right_cols"_a, "right_transpose"_a, WithoutGIL(),
            R"(The product of a block of self and a block of other, each block given by
(location, length) ranges of stored rows and columns, as a new M x N Matrix;
None when M or N is 0 and every range lies inside its matrix. Raises
RowBoundsException / ColBoundsException for a range outside its matrix (also
an empty one), MatrixAlignmentException when the inner dimensions
differ.)")
        .def(
            "dot_preallocated",
            [](const Matrix& self, MatrixArg& other, Matrix& toMatrix, bool leftTranspose,
               bool rightTranspose) {
                // The target is a plain Matrix reference, not a MatrixArg, so Python must pass a
                // real Matrix. An array converted to a temporary matrix would take the result and
                // lose it when the call ends.
                self.dotPreallocated(*other.matrix(), toMatrix, leftTranspose, rightTranspose);
            },
            "other"_a, "to_matrix"_a, "left_transpose"_a = false, "right_transpose"_a = false,
            WithoutGIL(), R"(Writes op(self) x op(other) into the top-left block of ``to_matrix``, a
Matrix that is not an operand; the rest of it keeps its values. Raises as
dot, and RowBoundsException / ColBoundsException when to_matrix is too
small.)")
        .def(
            "dot_preallocated",
            [](const Matrix& self, MatrixArg& other, Matrix& toMatrix, const Range& leftRows,
               const Range& leftCols, bool leftTranspose, const Range& rightRows,
               const Range& rightCols, bool rightTranspose) {
                self.dotPreallocated(*other.matrix(), toMatrix, indexRange(leftRows),
                                     indexRange(leftCols), leftTranspose, indexRange(rightRows),
                                     indexRange(rightCols), rightTranspose);
            },
            "other"_a, "to_matrix"_a, "left_rows"_a, "left_cols"_a, "left_transpose"_a,
            "right_rows"_a, "right_cols"_a, "right_transpose"_a, WithoutGIL(),
            "The ranged product of dot, written into to_matrix as the whole-matrix form does.")
        .def(
            "inverse",
            [](Matrix& self) { withRecord([&](QZLError* error) { return self.inverse(error); }); },
            WithoutGIL(),
            R"(Replaces this square matrix by its inverse. Raises MatrixDimensionException
when it is not square, QZLError (LU_FACTORIZATION for a singular matrix,
INVERSE_QUERY, INVERSE, LAPACK_SIZE, OUT_OF_MEMORY) when the inversion
fails; the matrix then holds what the failed step left.)")
        .def(
            "to_csv",
            [](const Matrix& self, const FilePath& path) {
                withFileRecord(path.value, true,
                               [&](QZLError* error) { return self.toCSV(path.value, error); });
            },
            "path"_a, WithoutGIL(),
            R"(Writes the matrix to a CSV file, one line per row, each value as C "%f"
prints it (six decimals: not a lossless format). Raises QZLError
(FILE_WRITE) when the file cannot be written, a QZLFileError (also the
matching OSError) when it cannot be opened, ValueError for a name with a NUL
character.)")
        // numpy's view through __array__ rather than the buffer protocol: a
        // method can refuse a Matrix made without __init__, a buffer
        // callback cannot.
        .def(
            "__array__",
            [](Matrix& self, const py::object& dtype, const py::object& copy) -> py::object {
                const auto item = static_cast<py::ssize_t>(sizeof(double));
                const auto cols = static_cast<py::ssize_t>(self.numCols());
                // Strides are in bytes: a 2 x 3 matrix has {24, 8}, so element (1, 2) lies 24 + 16
                // = 40 bytes in, the sixth double. The last argument makes the Python object that
                // owns this Matrix the base of the array: it keeps the elements alive as long as
                // the view exists, and without a base pybind11 would copy them.
                py::array view(py::dtype::of<double>(),
                               {static_cast<py::ssize_t>(self.numRows()), cols},
                               {cols * item, item}, self.dataBuffer(), py::cast(&self));
                py::object result = std::move(view);
                py::module_ numpy = py::module_::import("numpy");
                if (!dtype.is_none()) {
                    // Converts only to another type: float64 stays the view.
                    result = numpy.attr("asarray")(result, dtype);
                }
                // Comes after the dtype step, so the copy has the requested type. numpy.array with
                // copy=True gives the result its own memory, and writes to it do not reach this
                // Matrix.
                if (!copy.is_none() && copy.cast<bool>()) {
                    result = numpy.attr("array")(result, "copy"_a = true);
                }
                return result;
            },
            "dtype"_a = py::none(), "copy"_a = py::none(),
            "A numpy view of the elements (rows x cols, float64) without a copy; a "
            "converted copy for another dtype or copy=True.")
        .def("__repr__",
             [](const Matrix& self) {
                 // Shows the shape only, so the text stays short however many elements there are.
                 return "<quenzel.Matrix " + std::to_string(self.numRows()) + " x " +
                        std::to_string(self.numCols()) + ">";
             })
        .def(py::pickle(
            // Without a base object, numpy copies the elements.
            [](const Matrix& self) {
                // No strides are given, so the array is laid out row by row, the same order as the
                // Matrix stores. The pickled state is then independent of later writes to self.
                return DoubleArray({static_cast<py::ssize_t>(self.numRows()),
                                    static_cast<py::ssize_t>(self.numCols())},
                                   self.dataBuffer());
            },
            [](const DoubleArray& values) {
                // Tested first because shape(1) below throws an index error for an array with
                // fewer than two dimensions.
                if (values.ndim() != 2) {
                    throw py::value_error("a pickled Matrix holds a two-dimensional array");
                }
                // An empty state, such as a 0 x 3 array, gets a ValueError that names its shape
                // before matrixWithPointer is called.
                if (values.shape(0) == 0 || values.shape(1) == 0) {
                    throw py::value_error("a pickled Matrix holds at least one row and one "
                                          "column, not " +
                                          std::to_string(values.shape(0)) + " x " +
                                          std::to_string(values.shape(1)));
                }
                // Both extents are at least 1 by now, so the casts to unsigned cannot change them.
                // A null result becomes MemoryError, so unpickling never yields None.
                return requiredMatrix(
                    Matrix::matrixWithPointer(values.data(), static_cast<uint64_t>(values.shape(0)),
                                              static_cast<uint64_t>(values.shape(1))));
            }));
}

} // namespace quenzel::python
