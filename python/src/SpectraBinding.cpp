// quenzel.Spectra: spectra on one wavelength grid, with their file readers.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <new>
#include <string>
#include <utility>

#include "Bindings.h"
#include "Conversions.h"
#include "fileio/CommandError.h"
#include "fileio/Inputs.h"
#include "fileio/SpectralGrid.h"

namespace quenzel::python {

namespace {

// More filled slots than the matrix has rows would let every computation
// read past it.
void requirePopulatedFits(const Spectra& spectra, uint64_t populated) {
    // Equality passes, since it means a full Spectra: with 3 slots the counts 0 to 3 are accepted
    // and 4 raises ValueError.
    if (populated > spectra.numTotalSpectra()) {
        throw py::value_error("num_populated_spectra " + std::to_string(populated) +
                              " exceeds the " + std::to_string(spectra.numTotalSpectra()) +
                              " slots of the Spectra");
    }
}

using namespace pybind11::literals;

// Maps a null factory result to std::bad_alloc, which pybind11 turns into MemoryError. Without it
// a null reference would reach Python as None or be dereferenced by gridCount and the unpickling
// code.
SpectraRef requiredSpectra(SpectraRef spectra) {
    if (!spectra) {
        throw std::bad_alloc();
    }
    return spectra;
}

// The number of samples of the grid (fromMin, toMax, step) by the library's
// own rule: a Spectra without slots allocates nothing.
uint64_t gridCount(double fromMin, double toMax, double step) {
    // An empty grid gives 0 rather than an error, so the caller has to handle that case itself.
    // From 400 to 700 in steps of 5 the count is floor(300 / 5 + 1) = 61.
    return requiredSpectra(Spectra::initWithCapacity(0, fromMin, toMax, step))->numWavelengths();
}

// Guards calls that hand the library a bare pointer, after which the array's real length is no
// longer known. py::value_error carries just a C++ string until pybind11 translates it, so
// throwing it builds no Python object.
void requireLength(uint64_t length, uint64_t expected, const std::string& what) {
    if (length != expected) {
        throw py::value_error(what + " holds " + std::to_string(length) + " values, but " +
                              std::to_string(expected) + " are expected");
    }
}

} // namespace

// Registers the class with SpectraRef as its holder, so the factories can return a SpectraRef as
// it is. Lambdas stand in where an argument must be checked or converted first, a null result
// needs a meaning or an error record has to become an exception; plain getters bind the member
// function itself.
void bindSpectra(py::module_& module) {
    py::class_<Spectra, SpectraRef> spectra(
        module, "Spectra", R"(Spectra on one equally spaced wavelength grid (wavelength_min,
wavelength_max, wavelength_step): the rows of a Matrix (num_total_spectra
slots x num_wavelengths), of which the first num_populated_spectra are
filled. The grid has floor((max - min) / step + 1) wavelengths, 0 for a
step that is not positive, a max below the min or a non-finite value.

Spectra objects pickle (with a copy of their matrix), so they can be sent
to worker processes.

Thread safety: do not fill one Spectra from two threads at once, nor read
it while it is being filled.)");

    spectra
        .def(py::init([](const py::args&, const py::kwargs&) -> SpectraRef {
                 // Accepting whatever arguments are given lets this message, which lists the
                 // factories, reach the user in place of pybind11's generic one about a missing
                 // constructor. The body never returns, so the lambda spells out its return type
                 // for py::init.
                 throw py::type_error(
                     "quenzel.Spectra has no constructor of its own: make one with "
                     "Spectra.from_file(path, ...), Spectra.init_with_capacity(capacity, from_min, "
                     "to_max, step), Spectra.init_with_matrix(matrix, from_min, to_max, step) or "
                     "Spectra.spectra_with_csv(...)");
             }),
             "Refused: Spectra are made by the factories (from_file, init_with_capacity, "
             "init_with_matrix, spectra_with_csv).")
        .def_static(
            "init_with_capacity",
            [](uint64_t capacity, double fromMin, double toMax, double step) {
                // Zero capacity or an empty grid still yields an object, so null here means a
                // failure and not an empty result.
                return requiredSpectra(Spectra::initWithCapacity(capacity, fromMin, toMax, step));
            },
            "capacity"_a, "from_min"_a, "to_max"_a, "step"_a, WithoutGIL(),
            R"(A new, empty Spectra with ``capacity`` slots on the grid. With capacity 0 or
an empty grid it has no matrix and no slots.)")
        .def_static(
            "init_with_matrix",
            [](MatrixArg& matrix, double fromMin, double toMax, double step) {
                return requiredSpectra(
                    Spectra::initWithMatrix(matrix.matrix(), fromMin, toMax, step));
            },
            "matrix"_a, "from_min"_a, "to_max"_a, "step"_a, WithoutGIL(),
            R"(A new, full Spectra whose slots are the rows of ``matrix`` (spectra x
wavelengths). A Matrix is kept by reference, so later writes through either
are seen by both; an array is copied.)")
        .def_static(
            "spectra_with_csv",
            [](const FilePath& path, uint64_t skipRows, uint64_t skipCols, bool transpose,
               double fromMin, double toMax, double step) {
                QZLError error;
                SpectraRef result = Spectra::spectraWithCSV(
                    path.value, skipRows, skipCols, transpose, fromMin, toMax, step, &error);
                // A null result has two meanings that the record tells apart: with a nonzero code
                // it is a failure and raises, with code 0 the file held no data row and the null
                // reference becomes None in Python.
                if (!result && error.code != 0) {
                    throw RecordError{std::move(error), path.value};
                }
                return result;
            },
            "path"_a, "skip_rows"_a, "skip_cols"_a, "transpose"_a, "from_min"_a, "to_max"_a,
            "step"_a, WithoutGIL(),
            R"(Reads spectra, one per CSV row (one per column with ``transpose``), on the
grid, through Matrix.matrix_with_csv. Returns a full Spectra, or None when
the file holds no data row. Raises WavelengthRangeException when the grid's
wavelength count differs from the file's, and what matrix_with_csv raises.)")
        .def_static(
            "from_file",
            [](const FilePath& path, double fromMin, double toMax, double step) {
                try {
                    // Layout::Unknown states no layout in advance, which leaves it to the reader
                    // to tell the layout from the table.
                    return cli::readSpectraFile(path.value, cli::Grid{fromMin, toMax, step},
                                                cli::Layout::Unknown, cli::ReadOptions{});
                } catch (const cli::CommandError& error) {
                    throw py::value_error(error.what());
                }
            },
            "path"_a, "from_min"_a = cli::Grid{}.min, "to_max"_a = cli::Grid{}.max,
            "step"_a = cli::Grid{}.step, WithoutGIL(),
            R"(Reads a spectra file as the quenzel command reads --cmfs, --training,
--responsivity and --spectrum, by the command's own code, onto the grid
(default the command's --grid): a table whose header names a wavelength
column ("wavelength...", "nm", "..._nm", "lambda") holds one wavelength per
line and a spectrum per other column, each integrated onto the grid from its
own wavelengths (an empty field or nan where the table has no value), as the
tables of the package's data are; without one, each spectrum holds the
grid's values, one per line or one wavelength per line, as the shape tells.
Returns a full Spectra. Raises ValueError naming the file, line and column
of what cannot be read.)")
        .def_property_readonly("num_total_spectra", &Spectra::numTotalSpectra,
                               "The number of slots.")
        .def_property_readonly("num_wavelengths", &Spectra::numWavelengths,
                               "The number of grid wavelengths.")
        .def_property_readonly("wavelength_min", &Spectra::wavelengthMin)
        .def_property_readonly("wavelength_max", &Spectra::wavelengthMax)
        .def_property_readonly("wavelength_step", &Spectra::wavelengthStep)
        .def_property(
            "num_populated_spectra", &Spectra::numPopulatedSpectra,
            [](Spectra& self, uint64_t count) {
                // Checked before the store, so a refused count leaves the object as it was.
                requirePopulatedFits(self, count);
                self.setNumPopulatedSpectra(count);
            },
            "The number of filled slots; ValueError for more than num_total_spectra.")
        .def_property(
            "spectral_data", &Spectra::spectralData,
            [](Spectra& self, MatrixArg& matrix) { self.setSpectralData(matrix.matrix()); },
            R"(The spectra matrix (slots x wavelengths) as a Matrix, or None. Setting it
keeps a Matrix by reference and copies an array.)")
        .def(
            "dot",
            [](const Spectra& self, const Spectra& other) { return optional(self.dot(other)); },
            "other"_a, WithoutGIL(),
            R"(The num_populated_spectra x other.num_populated_spectra array of plain sums
over grid samples of products of the filled spectra; None when either side
has no filled slot. Raises MatrixAlignmentException when the wavelength
counts differ.)")
        .def(
            "add_spectrum_with_equal_spacing",
            [](Spectra& self, const DoubleArray& spectrum, double fromMin, double toMax,
               double step) {
                // The library call below receives the pointer and the grid but no length, so the
                // length has to be matched against the grid before that call.
                const uint64_t length = vectorLength(spectrum, "spectrum");
                const uint64_t count = gridCount(fromMin, toMax, step);
                // An empty grid skips the length check and goes on to the library, which reports
                // it as SPECTRUM_EMPTY. Checking here would instead raise a misleading ValueError
                // that 0 values are expected, as for from_min 700 and to_max 400.
                if (count != 0) {
                    requireLength(length, count, "spectrum");
                }
                withRecord([&](QZLError* error) {
                    return self.addSpectrumWithEqualSpacing(spectrum.data(), fromMin, toMax, step,
                                                            error);
                });
            },
            "spectrum"_a, "from_min"_a, "to_max"_a, "step"_a, WithoutGIL(),
            R"(Appends ``spectrum`` (one dimension, sampled on the grid from_min, to_max,
step, whose length it must have) resampled onto this Spectra's grid. Raises
ValueError for a length other than the grid's, QZLError SPECTRA_FULL when
no slot is free, SPECTRUM_EMPTY for an empty grid, OUT_OF_MEMORY.)")
        .def(
            "add_spectrum_with_arbitrary_spacing",
            [](Spectra& self, const DoubleArray& spectrum, const DoubleArray& wavelengths) {
                const uint64_t length = vectorLength(spectrum, "spectrum");
                // One length serves both pointers in the call below, so the arrays must agree
                // first: 61 samples with 60 wavelengths raise a ValueError saying that wavelengths
                // holds 60 values, but 61 are expected. The ascending order is left to the caller.
                requireLength(vectorLength(wavelengths, "wavelengths"), length, "wavelengths");
                withRecord([&](QZLError* error) {
                    return self.addSpectrumWithArbitrarySpacing(spectrum.data(), wavelengths.data(),
                                                                length, error);
                });
            },
            "spectrum"_a, "wavelengths"_a, WithoutGIL(),
            R"(Appends ``spectrum``, sample i at ``wavelengths[i]`` (ascending; both of one
dimension and equal length), resampled onto this Spectra's grid. Raises
ValueError for unequal lengths, QZLError SPECTRA_FULL, SPECTRUM_EMPTY (no
sample), OUT_OF_MEMORY.)")
        .def(
            "add_spectrum_from_isd",
            [](Spectra& self, const FilePath& path) {
                // The path goes to withFileRecord as well as to the reader, because a failure may
                // lie in opening the file, and Python then gets the matching OSError kind too.
                withFileRecord(path.value, false, [&](QZLError* error) {
                    return self.addSpectrumFromISD(path.value, error);
                });
            },
            "path"_a, WithoutGIL(),
            R"(Appends the spectrum of an ISD spectrometer file, once all of it has been
read. Raises QZLError (ISD_COUNT_TOKEN, also for a file that cannot be read;
ISD_ROW_COUNT, ISD_DATA_TOKEN, ISD_SHORT_DATA, ISD_MISSING_TAB,
OUT_OF_MEMORY, SPECTRA_FULL) and changes nothing on failure; for a file that
cannot be opened the QZLError is a QZLFileError, also FileNotFoundError,
PermissionError, IsADirectoryError or OSError. Raises ValueError for a name
with a NUL character.)")
        .def("__repr__",
             [](const Spectra& self) {
                 return "<quenzel.Spectra " + std::to_string(self.numPopulatedSpectra()) + " of " +
                        std::to_string(self.numTotalSpectra()) + " spectra, " +
                        std::to_string(self.numWavelengths()) + " wavelengths>";
             })
        .def(py::pickle(
            [](const Spectra& self) {
                // The order of these five values is the pickle format: the function below reads
                // them back by index, so both must change together, and a new order would misread
                // pickles already stored. The filled count is stored on its own because the matrix
                // does not tell which rows are filled.
                return py::make_tuple(self.spectralData(), self.wavelengthMin(),
                                      self.wavelengthMax(), self.wavelengthStep(),
                                      self.numPopulatedSpectra());
            },
            [](const py::tuple& state) {
                // Comes before any indexing, so a tuple of another size is refused with this
                // message rather than an index error.
                if (state.size() != 5) {
                    throw py::value_error("a pickled Spectra holds five values");
                }
                // None, stored for a Spectra without a matrix, casts to a null reference; hence
                // the tests of matrix before its columns are read.
                const MatrixRef matrix = state[0].cast<MatrixRef>();
                SpectraRef result = requiredSpectra(
                    Spectra::initWithMatrix(matrix, state[1].cast<double>(),
                                            state[2].cast<double>(), state[3].cast<double>()));
                // A state no Spectra could have had (a grid of no
                // wavelengths, a matrix of another width, more filled slots
                // than rows) is refused, not carried into a computation.
                const uint64_t populated = state[4].cast<uint64_t>();
                // The width is compared only where there is a matrix. A grid from 400 to 700 in
                // steps of 5 has 61 wavelengths, so a matrix of 31 columns is refused.
                if (result->numWavelengths() == 0 ||
                    (matrix && matrix->numCols() != result->numWavelengths())) {
                    throw py::value_error(
                        "a pickled Spectra's grid (" + std::to_string(result->numWavelengths()) +
                        " wavelengths) does not fit its matrix (" +
                        (matrix ? std::to_string(matrix->numCols()) + " columns)" : "none)"));
                }
                requirePopulatedFits(*result, populated);
                // initWithMatrix makes a full Spectra, so the stored count is put back last: with
                // 10 rows of which 3 were filled, the result has 3 filled slots again and not 10.
                result->setNumPopulatedSpectra(populated);
                return result;
            }));
}

} // namespace quenzel::python
