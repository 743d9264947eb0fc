// Whole sets of spectra from CSV files, through the matrix reader.
#include <utility>

#include "core/Report.h"
#include "quenzel/Spectra.h"

// Turns a CSV matrix into spectra, one row per spectrum and one column per wavelength: a failed
// read comes back as null with the reader's error, while a column count that differs from the
// grid's throws.
SpectraRef Spectra::spectraWithCSV(const std::string& path, uint64_t skipRows, uint64_t skipCols,
                                   bool transpose, double fromMin, double toMax, double step,
                                   QZLError* error) {
    const uint64_t expected = gridCount(fromMin, toMax, step);
    QZLError readError;
    MatrixRef matrix = Matrix::matrixWithCSV(path, skipRows, skipCols, transpose, &readError);
    if (!matrix) {
        // A null matrix without an error code leaves the caller's error as it was.
        if (error != nullptr && readError.code != 0) {
            *error = readError;
        }
        return nullptr;
    }
    if (matrix->numCols() != expected) {
        quenzel::detail::throwException(
            QZLWavelengthRangeException,
            "Wavelength range must match the number of wavelengths in the CSV file, but these "
            "are %lu and %lu, respectively.",
            quenzel::detail::ul(expected), quenzel::detail::ul(matrix->numCols()));
    }
    return initWithMatrix(std::move(matrix), fromMin, toMax, step);
}
