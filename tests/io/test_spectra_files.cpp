/*
 * Checks loading spectra from CSV fixtures whose values follow a simple formula, so a swapped row
 * or column shows up. Loading reads the file as a matrix with one spectrum per row, transposing it
 * if the spectra stand in columns, and then compares its width with the wavelength grid. A grid
 * that doesn't match throws, while failures of the CSV reader pass through with their record or
 * exception unchanged.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestHelpers.h"

namespace {

std::string fixture(const std::string& name) {
    return std::string(QUENZEL_FIXTURES_DIR) + "/spectra/" + name;
}

// Spectrum 0 starts at 0.5 and spectrum 1 ends at 1.0 + 80 * 0.01 = 1.8.
double expectedValue(int spectrum, int index) {
    return (spectrum + 1) * 0.5 + index * 0.01;
}

// The 81 columns are the wavelengths from 380 to 780 in steps of 5: 400 / 5 + 1.
void expectTwoSpectra(const Spectra& spectra) {
    ASSERT_EQ(spectra.numPopulatedSpectra(), 2u);
    ASSERT_EQ(spectra.numTotalSpectra(), 2u);
    const MatrixRef m = spectra.spectralData();
    ASSERT_EQ(m->numCols(), 81u);
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 81; ++i) {
            EXPECT_DOUBLE_EQ(m->data()[s][i], expectedValue(s, i)) << s << ", " << i;
        }
    }
}

} // namespace

TEST(SpectraCSV, SpectraInRowsOrColumns) {
    SpectraRef rows = Spectra::spectraWithCSV(fixture("rows81.csv"), 1, 1, false, 380, 780, 5);
    ASSERT_NE(rows, nullptr);
    expectTwoSpectra(*rows);
    EXPECT_EQ(rows->numWavelengths(), 81u);

    // The skips apply to the file as it lies, before the transposition, so one header row and one
    // leading column go in either layout.
    SpectraRef columns = Spectra::spectraWithCSV(fixture("columns81.csv"), 1, 1, true, 380, 780, 5);
    ASSERT_NE(columns, nullptr);
    expectTwoSpectra(*columns);

    // Full from the start: nothing more can be added.
    const std::vector<double> spectrum(81, 1.0);
    // The two loaded spectra take all the room, so even one that fits the grid is refused.
    QZLError error;
    EXPECT_FALSE(rows->addSpectrumWithEqualSpacing(spectrum.data(), 380, 780, 5, &error));
    expectQZLError(error, QZLErrorSpectraFull,
                   "Insufficient empty space for additional spectral data.");
}

TEST(SpectraCSV, ColumnCountMustMatchTheGrid) {
    EXPECT_QZL_THROW(Spectra::spectraWithCSV(fixture("rows80.csv"), 0, 0, false, 380, 780, 5),
                     "WavelengthRangeException",
                     "Wavelength range must match the number of wavelengths in the CSV file, but "
                     "these are 81 and 80, respectively.");
    // A step that doesn't divide the range is cut off: 400 / 3 gives 133 whole steps, hence 134
    // wavelengths.
    EXPECT_QZL_THROW(Spectra::spectraWithCSV(fixture("rows81.csv"), 1, 1, false, 380, 780, 3),
                     "WavelengthRangeException",
                     "Wavelength range must match the number of wavelengths in the CSV file, but "
                     "these are 134 and 81, respectively.");
    // A range that runs backwards counts as 0 wavelengths and fails by the same comparison.
    EXPECT_QZL_THROW(Spectra::spectraWithCSV(fixture("rows81.csv"), 1, 1, false, 780, 380, 5),
                     "WavelengthRangeException",
                     "Wavelength range must match the number of wavelengths in the CSV file, but "
                     "these are 0 and 81, respectively.");
}

TEST(SpectraCSV, ReaderFailuresPassTheirRecord) {
    QZLError error;
    EXPECT_EQ(
        Spectra::spectraWithCSV(fixture("does_not_exist.csv"), 0, 0, false, 380, 780, 5, &error),
        nullptr);
    EXPECT_EQ(error.domain, QZLBundleIdentifier);
    EXPECT_EQ(error.code, QZLErrorFileRead);

    // No data rows and no record: the caller's record stays as it was.
    const std::string empty = testing::TempDir() + "quenzel_spectra_empty.csv";
    // After one piece is skipped just empty ones remain, which is no data but not an error either.
    std::ofstream(empty) << "\n\n";
    QZLError untouched{"before", 1, "kept"};
    EXPECT_EQ(Spectra::spectraWithCSV(empty, 1, 0, false, 380, 780, 5, &untouched), nullptr);
    EXPECT_EQ(untouched.domain, "before");
    EXPECT_EQ(untouched.code, 1);

    // A skip count past the end of the file throws from the reader and isn't turned into a null
    // result.
    EXPECT_QZL_THROW(Spectra::spectraWithCSV(fixture("rows81.csv"), 10, 0, false, 380, 780, 5),
                     "RowBoundsException",
                     "Number of rows to skip greater than or equal to the number of rows in CSV.");
}
