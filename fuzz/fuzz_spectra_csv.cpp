// Spectra::spectraWithCSV against the model of the CSV reader: the reader's
// exceptions and records pass through, a column count other than the grid's
// raises WavelengthRangeException, and otherwise the Spectra is full, on its
// grid, and holds the file's values.
#include <string>

#include "CsvModel.h"
#include "FuzzSupport.h"

using namespace quenzel::fuzz;

namespace {

// Puts the fuzzer's bytes behind a path, parses them once as CsvText and tries eight combinations
// of skipped row, skipped column and transposition. Each combination meets three grids, so one
// input leads to 24 calls of check. There csvModel foretells the outcome, spectraWithCSV reads the
// same path, and the two are compared as exception, missing result, error record or filled
// Spectra. A filled one is then offered one more spectrum, which it must refuse without a change
// to its matrix or count.
struct Grid {
    double fromMin, toMax, step;
    // Stated by hand and not worked out from the other three fields, so the library's own count is
    // tested against it: 380 to 390 in steps of 5 must give 3.
    uint64_t count;
};

void check(const CsvText& text, const std::string& path, uint64_t skipRows, uint64_t skipCols,
           bool transpose, const Grid& grid) {
    const CsvOutcome expected = csvModel(text, path, skipRows, skipCols, transpose);
    // Code 1 marks a record nobody has written to. Wherever code == 1 is checked below, it shows
    // that the call left the record alone.
    QZLError error{"untouched", 1, "untouched"};
    SpectraRef spectra;
    bool threw = false;
    guarded(
        [&] {
            spectra = Spectra::spectraWithCSV(path, skipRows, skipCols, transpose, grid.fromMin,
                                              grid.toMax, grid.step, &error);
        },
        [&](const QZLException& exception) {
            threw = true;
            // A reader's exception comes before the grid check: a file that is both malformed and
            // of the wrong width must raise the reader's exception, not WavelengthRangeException.
            if (expected.kind == CsvOutcome::Kind::Exception) {
                expectException(exception, expected.name, expected.text);
            } else {
                // With no exception foretold, one is acceptable only if the model read a matrix,
                // because the column count can be compared with the grid only then.
                FUZZ_CHECK(expected.kind == CsvOutcome::Kind::Matrix, "unexpected %s \"%s\"",
                           exception.name().c_str(), exception.reason().c_str());
                expectException(exception, "WavelengthRangeException",
                                "Wavelength range must match the number of wavelengths in the "
                                "CSV file, but these are " +
                                    std::to_string(grid.count) + " and " +
                                    std::to_string(expected.cols) + ", respectively.");
            }
        });
    // A failure is reported in one way only, so a thrown exception must leave the record at its
    // marker. No Spectra exists to look at afterwards.
    if (threw) {
        FUZZ_CHECK(error.code == 1, "an exception came with an error record");
        return;
    }
    switch (expected.kind) {
    case CsvOutcome::Kind::Exception:
        fail(__FILE__, __LINE__, "%s was not raised", expected.name.c_str());
    case CsvOutcome::Kind::NoMatrix:
        FUZZ_CHECK(!spectra && error.code == 1, "expected no Spectra and no record");
        return;
    case CsvOutcome::Kind::ErrorRecord:
        FUZZ_CHECK(!spectra && error.code == expected.code && error.description == expected.text,
                   "expected record %ld \"%s\", got %ld \"%s\"", expected.code,
                   expected.text.c_str(), error.code, error.description.c_str());
        return;
    case CsvOutcome::Kind::Matrix:
        break;
    }
    // Reached only when nothing was thrown and the model has a matrix, so a width other than the
    // grid's means that the exception is missing.
    FUZZ_CHECK(expected.cols == grid.count, "WavelengthRangeException was not raised");
    FUZZ_CHECK(spectra != nullptr && error.code == 1, "expected a Spectra and no record");
    const MatrixRef matrix = spectra->spectralData();
    FUZZ_CHECK(matrix && matrix->numRows() == expected.rows && matrix->numCols() == expected.cols,
               "spectral data of the wrong shape");
    FUZZ_CHECK(sameValues(snapshot(matrix), expected.values), "spectral data differ from the file");
    FUZZ_CHECK(spectra->numPopulatedSpectra() == expected.rows &&
                   spectra->numTotalSpectra() == expected.rows &&
                   spectra->numWavelengths() == grid.count,
               "counts of a full Spectra are wrong");
    FUZZ_CHECK(sameValue(spectra->wavelengthMin(), grid.fromMin) &&
                   sameValue(spectra->wavelengthMax(), grid.toMax) &&
                   sameValue(spectra->wavelengthStep(), grid.step),
               "grid not kept");
    // Full from the start: an add is refused and changes nothing.
    const std::vector<double> before = snapshot(matrix);
    // One point serves as both value and wavelength. It is finite and trivially ascending, so the
    // refusal has to be QZLErrorSpectraFull and not a complaint about the data.
    const double sample[1] = {1.0};
    QZLError addError;
    FUZZ_CHECK(!spectra->addSpectrumWithArbitrarySpacing(sample, sample, 1, &addError) &&
                   addError.code == QZLErrorSpectraFull,
               "a full Spectra accepted a spectrum");
    FUZZ_CHECK(sameValues(snapshot(matrix), before) &&
                   spectra->numPopulatedSpectra() == expected.rows,
               "a refused add changed the Spectra");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string& path = MemoryFile::instance().hold(data, size);
    const CsvText text(content);
    for (uint64_t skipRows : {0, 1}) {
        for (uint64_t skipCols : {0, 1}) {
            for (bool transpose : {false, true}) {
                // Only the column count is used here, to build the fitting grid; check runs the
                // model again for its own comparison.
                const CsvOutcome plain = csvModel(text, path, skipRows, skipCols, transpose);
                // A grid that fits the file, a grid of 3 wavelengths whose
                // quotient falls short of 3, and a grid without wavelengths.
                const double fitting = plain.cols > 0 ? static_cast<double>(plain.cols - 1) : 0.0;
                // Three columns give 380 to 390 in steps of 5, and no columns give the single
                // wavelength 380. In doubles 0.3 / 0.1 is 2.9999999999999996, so two whole steps
                // and the first wavelength make 3. The last grid ends below its start and has
                // none.
                const Grid grids[] = {
                    {380.0, 380.0 + 5.0 * fitting, 5.0, plain.cols > 0 ? plain.cols : 1},
                    {0.0, 0.3, 0.1, 3},
                    {1.0, 0.0, 1.0, 0}};
                for (const Grid& grid : grids) {
                    check(text, path, skipRows, skipCols, transpose, grid);
                }
            }
        }
    }
    return 0;
}
