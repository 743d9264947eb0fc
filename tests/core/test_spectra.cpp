/*
 * Pins down how Spectra places measured spectra on a fixed wavelength grid. Minimum, maximum and
 * step set the number of columns, each matrix row is a slot, and adds fill the slots in order up
 * to a populated count that the products also use. Spectra arrive equally spaced, with their own
 * wavelengths, or from an ISD text file; samples become grid positions, are interpolated between
 * neighbours, and leave zeros outside the input's span. A refused add reports a QZLError and must
 * change neither the count nor the row. On the common grid of 380 to 780 by 5, column k is
 * wavelength 380 + 5k.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "TestHelpers.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// NaN never compares equal, not even to itself, so a result that holds one has to be checked with
// std::isnan.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
const char* const fullDescription = "Insufficient empty space for additional spectral data.";

// An empty name yields the directory itself, which the ISD failure test uses as an unreadable
// input.
std::string fixture(const std::string& name) {
    return std::string(QUENZEL_FIXTURES_DIR) + "/spectra/" + name;
}

// Writes `text` to a fresh file in the test's temporary directory.
std::string writeTemp(const std::string& name, const std::string& text) {
    // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of its
    // statement, so the file is complete before the path is returned, and reusing a name replaces
    // the old content.
    const std::string path = testing::TempDir() + "quenzel_spectra_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The length comes from the matrix and not from the grid. Holding m keeps the matrix alive while
// the row is copied.
std::vector<double> rowOf(const Spectra& spectra, uint64_t row) {
    const MatrixRef m = spectra.spectralData();
    return std::vector<double>(m->data()[row], m->data()[row] + m->numCols());
}

// A one-slot Spectra after adding `spectrum` at `wavelengths`.
std::vector<double> resampled(double fromMin, double toMax, double step,
                              const std::vector<double>& spectrum,
                              const std::vector<double>& wavelengths) {
    SpectraRef s = Spectra::initWithCapacity(1, fromMin, toMax, step);
    // A refused add is reported but does not stop the helper, which then returns the untouched row
    // of zeros.
    EXPECT_TRUE(
        s->addSpectrumWithArbitrarySpacing(spectrum.data(), wavelengths.data(), spectrum.size()));
    return rowOf(*s, 0);
}

// Values stay between 1 and 3, so a grid point that was never written, and is still 0, cannot pass
// for a sample.
double smooth(double wavelength) {
    return std::sin(wavelength / 37.0) + 2.0;
}

} // namespace

TEST(SpectraContainer, GridRule) {
    struct Case {
        double min, max, step;
        uint64_t count;
    };
    // The count is the whole steps that fit, plus one: 401 / 5 = 80.2 gives 81. In doubles 0.3 /
    // 0.1 falls just below 3, so that grid has 3 points and not 4. A non-finite bound or step, a
    // step of zero or less, and a maximum below the minimum give 0. In the last four cases the
    // range or its quotient overflows to infinity, which must also give 0 and not reach an integer
    // conversion.
    const Case cases[] = {
        {380, 780, 5, 81},       {380, 780, 1, 401},      {380, 781, 5, 81},
        {400, 700, 10, 31},      {0.0, 0.3, 0.1, 3},      {5, 5, 1, 1},
        {380, 780, 0, 0},        {380, 780, -5, 0},       {780, 380, 5, 0},
        {notANumber, 780, 5, 0}, {380, notANumber, 5, 0}, {380, 780, notANumber, 0},
        {-infinity, 780, 5, 0},  {380, infinity, 5, 0},   {380, 780, infinity, 0},
        {0, 1e300, 1e-300, 0},   {-1e308, 1e308, 1, 0},   {0, 1e300, 1e-10, 0},
        {0, 1, 5e-324, 0},
    };
    for (const Case& c : cases) {
        SpectraRef s = Spectra::initWithCapacity(1, c.min, c.max, c.step);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->numWavelengths(), c.count) << c.min << " " << c.max << " " << c.step;
        // An empty grid still yields an object, but the slot asked for is not there, since a row
        // without columns cannot exist.
        EXPECT_EQ(s->numTotalSpectra(), c.count > 0 ? 1u : 0u);
    }
}

TEST(SpectraContainer, CapacityGivesZeroSlots) {
    // Without slots there is no matrix at all, yet the grid is still known, so the wavelength
    // count stays 81.
    SpectraRef none = Spectra::initWithCapacity(0, 380, 780, 5);
    EXPECT_EQ(none->spectralData(), nullptr);
    EXPECT_EQ(none->numTotalSpectra(), 0u);
    EXPECT_EQ(none->numPopulatedSpectra(), 0u);
    EXPECT_EQ(none->numWavelengths(), 81u);

    SpectraRef four = Spectra::initWithCapacity(4, 380, 780, 5);
    ASSERT_NE(four->spectralData(), nullptr);
    EXPECT_EQ(four->spectralData()->numRows(), 4u);
    EXPECT_EQ(four->spectralData()->numCols(), 81u);
    EXPECT_EQ(valuesOf(*four->spectralData()), std::vector<double>(4 * 81, 0.0));
    EXPECT_EQ(four->numTotalSpectra(), 4u);
    EXPECT_EQ(four->numPopulatedSpectra(), 0u);

    // A count that storage cannot hold leaves the Spectra without slots.
    SpectraRef huge = Spectra::initWithCapacity(std::numeric_limits<uint64_t>::max(), 380, 780, 5);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->numTotalSpectra(), 0u);
}

TEST(SpectraContainer, MatrixIsSharedNotCopied) {
    MatrixRef m = Matrix::initWithRows(5, 81);
    SpectraRef s = Spectra::initWithMatrix(m, 380, 780, 5);
    // A matrix handed in counts as fully populated. Adding to it needs setNumPopulatedSpectra to
    // lower the count first.
    EXPECT_EQ(s->numPopulatedSpectra(), 5u);
    EXPECT_EQ(s->numTotalSpectra(), 5u);
    // Writing through the caller's reference after construction must show through the Spectra,
    // because both hold the same matrix.
    m->data()[2][7] = 42.0;
    EXPECT_EQ(s->spectralData()->data()[2][7], 42.0);

    SpectraRef empty = Spectra::initWithMatrix(nullptr, 380, 780, 5);
    EXPECT_EQ(empty->numPopulatedSpectra(), 0u);
    EXPECT_EQ(empty->numTotalSpectra(), 0u);

    MatrixRef other = Matrix::initWithRows(2, 81);
    s->setSpectralData(other);
    EXPECT_EQ(s->spectralData(), other);
    EXPECT_EQ(s->numTotalSpectra(), 2u);
    // Only the test's own reference to m is left, so replacing the matrix must have released the
    // old one.
    EXPECT_EQ(m.use_count(), 1);
}

TEST(SpectraContainer, ReadingWhileReplacingSeesWholeMatrices) {
    // Different row counts make the two matrices tell apart: a total other than 3 or 7 would come
    // from neither.
    MatrixRef a = Matrix::initWithRows(3, 4);
    MatrixRef b = Matrix::initWithRows(7, 4);
    SpectraRef s = Spectra::initWithMatrix(a, 0, 3, 1);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            s->setSpectralData(i % 2 == 0 ? b : a);
        }
        stop = true;
    });
    uint64_t reads = 0;
    // Asking for at least one read keeps the test meaningful when the writer finishes before this
    // loop starts.
    while (!stop || reads == 0) {
        const MatrixRef seen = s->spectralData();
        ASSERT_TRUE(seen == a || seen == b);
        // The writer may swap matrices between the two calls, so the total need not match seen; it
        // only has to belong to one of the two.
        const uint64_t total = s->numTotalSpectra();
        ASSERT_TRUE(total == 3 || total == 7);
        ++reads;
    }
    writer.join();
}

TEST(SpectraContainer, DotOfFilledSlotsOnly) {
    SpectraRef left = Spectra::initWithCapacity(10, 0, 2, 1);
    SpectraRef right = Spectra::initWithCapacity(4, 0, 2, 1);
    const double rows[4][3] = {{1, 2, 3}, {0, 1, 0}, {-1, 0, 2}, {2, 2, 2}};
    // Three of ten slots are filled on the left and all four on the right, so the product must be
    // 3 x 4, sized by populated counts and not by capacity.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(left->addSpectrumWithEqualSpacing(rows[i], 0, 2, 1));
    }
    for (const auto& row : rows) {
        ASSERT_TRUE(right->addSpectrumWithEqualSpacing(row, 0, 2, 1));
    }
    // Values in empty slots must not enter.
    std::fill_n(left->spectralData()->data()[5], 3, 1e300);

    MatrixRef product = left->dot(*right);
    ASSERT_NE(product, nullptr);
    ASSERT_EQ(product->numRows(), 3u);
    ASSERT_EQ(product->numCols(), 4u);
    // Rows follow the left spectra and columns the right ones: {1, 2, 3} against {-1, 0, 2} gives
    // -1 + 0 + 6 = 5 in the third place.
    EXPECT_EQ(valuesOf(*product), (std::vector<double>{14, 2, 5, 12, 2, 1, 0, 2, 5, 0, 5, 2}));

    // The step enters nowhere: only counts of grid points meet.
    SpectraRef wide = Spectra::initWithMatrix(left->spectralData(), 0, 4, 2);
    // The wrapped matrix has ten rows that all count as populated, so the count is lowered to
    // match left. The grid 0 to 4 by 2 also has three points.
    wide->setNumPopulatedSpectra(3);
    EXPECT_EQ(valuesOf(*wide->dot(*right)), valuesOf(*product));

    SpectraRef empty = Spectra::initWithCapacity(2, 0, 2, 1);
    // With nothing populated on either side the result is null and not an exception.
    EXPECT_EQ(left->dot(*empty), nullptr);
    EXPECT_EQ(empty->dot(*left), nullptr);
}

TEST(SpectraContainer, DotChecksCountsAgainstMatrices) {
    // Each matrix fits its own grid here, so the range checks pass and only the disagreement
    // between 81 and 401 columns is left to report.
    SpectraRef s81 = Spectra::initWithMatrix(Matrix::initWithRows(2, 81), 380, 780, 5);
    SpectraRef s401 = Spectra::initWithMatrix(Matrix::initWithRows(2, 401), 380, 780, 1);
    const char* alignment = "Lefthand number of columns and righthand number of rows should "
                            "match, but are %lu and %lu respectively";
    char reason[200];
    std::snprintf(reason, sizeof reason, alignment, 81ul, 401ul);
    EXPECT_QZL_THROW(s81->dot(*s401), "MatrixAlignmentException", reason);
    std::snprintf(reason, sizeof reason, alignment, 401ul, 81ul);
    EXPECT_QZL_THROW(s401->dot(*s81), "MatrixAlignmentException", reason);

    SpectraRef other = Spectra::initWithMatrix(Matrix::initWithRows(2, 81), 380, 780, 5);
    // The setter accepts a count above the two rows present; it is dot that compares the count
    // with the matrix and throws.
    s81->setNumPopulatedSpectra(3);
    EXPECT_QZL_THROW(s81->dot(*other), "RowBoundsException",
                     "Lefthand row range exceeds Matrix dimensions.");
    EXPECT_QZL_THROW(other->dot(*s81), "RowBoundsException",
                     "Righthand row range exceeds Matrix dimensions.");
    // The column range comes from the grid's 81 points, so a matrix with 80 columns is too narrow
    // even though its populated rows are valid.
    SpectraRef narrow = Spectra::initWithMatrix(Matrix::initWithRows(2, 80), 380, 780, 5);
    EXPECT_QZL_THROW(narrow->dot(*other), "ColBoundsException",
                     "Lefthand column range exceeds Matrix dimensions.");
    EXPECT_QZL_THROW(other->dot(*narrow), "ColBoundsException",
                     "Righthand column range exceeds Matrix dimensions.");

    SpectraRef slotless = Spectra::initWithCapacity(0, 380, 780, 5);
    // A count of one gets past the null result for empty spectra, so dot must treat the absent
    // matrix as having no rows instead of reading it.
    slotless->setNumPopulatedSpectra(1);
    EXPECT_QZL_THROW(slotless->dot(*other), "RowBoundsException",
                     "Lefthand row range exceeds Matrix dimensions.");
    EXPECT_QZL_THROW(other->dot(*slotless), "RowBoundsException",
                     "Righthand row range exceeds Matrix dimensions.");
}

TEST(SpectraResampling, FullSpectraRefuseAndStayUnchanged) {
    const std::vector<double> spectrum(81, 1.0);
    const std::vector<double> wavelengths(81, 400.0);
    MatrixRef m = Matrix::initWithRows(1, 81);
    m->data()[0][3] = 7.0;
    // A Spectra can be full in two ways: it has no slots at all, or its matrix was handed in and
    // counts as populated.
    for (const SpectraRef& s :
         {Spectra::initWithCapacity(0, 380, 780, 5), Spectra::initWithMatrix(m, 380, 780, 5)}) {
        const uint64_t populated = s->numPopulatedSpectra();
        QZLError error;
        EXPECT_FALSE(s->addSpectrumWithEqualSpacing(spectrum.data(), 380, 780, 5, &error));
        expectQZLError(error, QZLErrorSpectraFull, fullDescription);
        // Clearing the error makes the second call prove that it fills in code and description
        // itself.
        error = {};
        EXPECT_FALSE(
            s->addSpectrumWithArbitrarySpacing(spectrum.data(), wavelengths.data(), 81, &error));
        expectQZLError(error, QZLErrorSpectraFull, fullDescription);
        // The error argument may be left out, and the refusal must be the same without it.
        EXPECT_FALSE(s->addSpectrumWithEqualSpacing(spectrum.data(), 380, 780, 5));
        EXPECT_FALSE(s->addSpectrumWithArbitrarySpacing(spectrum.data(), wavelengths.data(), 81));
        EXPECT_EQ(s->numPopulatedSpectra(), populated);
    }
    // The marker 7 and its zero neighbour show that row 0 was not overwritten by the ones in the
    // input.
    EXPECT_EQ(m->data()[0][0], 0.0);
    EXPECT_EQ(m->data()[0][3], 7.0);
}

TEST(SpectraResampling, InputsWithoutSamplesAreRefused) {
    SpectraRef s = Spectra::initWithCapacity(1, 380, 780, 5);
    // One value is enough for the equally spaced cases, since an empty grid has to be refused
    // before a second sample would be read.
    const double value = 1.0;
    struct Case {
        double min, max, step;
        const char* description;
    };
    const Case cases[] = {
        {400, 390, 1,
         "Spectrum to add holds no sample: its grid from 400 to 390 in steps of 1 is empty."},
        {400, 500, 0,
         "Spectrum to add holds no sample: its grid from 400 to 500 in steps of 0 is empty."},
        {400, 500, -1,
         "Spectrum to add holds no sample: its grid from 400 to 500 in steps of -1 is empty."},
        {notANumber, 500, 1,
         "Spectrum to add holds no sample: its grid from nan to 500 in steps of 1 is empty."},
    };
    for (const Case& c : cases) {
        QZLError error;
        EXPECT_FALSE(s->addSpectrumWithEqualSpacing(&value, c.min, c.max, c.step, &error));
        expectQZLError(error, QZLErrorSpectrumEmpty, c.description);
    }
    QZLError error;
    EXPECT_FALSE(s->addSpectrumWithArbitrarySpacing(&value, &value, 0, &error));
    expectQZLError(error, QZLErrorSpectrumEmpty, "Spectrum to add holds no sample.");
    EXPECT_EQ(s->numPopulatedSpectra(), 0u);
    // The slot stays zero and unclaimed, so a later valid add can still use it.
    EXPECT_EQ(rowOf(*s, 0), std::vector<double>(81, 0.0));
}

TEST(SpectraResampling, WavelengthsWithoutAPlaceOnTheGridAreRefused) {
    struct Case {
        std::vector<double> wavelengths;
        const char* description;
    };
    // The message names the first offending sample, counted from 0. Infinity in last place is in
    // ascending order and still refused, so finiteness is a rule apart from order; in {600, 500,
    // 400} sample 1 is reported, not sample 2.
    const Case cases[] = {
        {{400, notANumber, 420},
         "Spectrum to add has wavelength nan at sample 1, which is not finite."},
        {{notANumber}, "Spectrum to add has wavelength nan at sample 0, which is not finite."},
        {{400, 410, notANumber},
         "Spectrum to add has wavelength nan at sample 2, which is not finite."},
        {{-infinity, 410, 420},
         "Spectrum to add has wavelength -inf at sample 0, which is not finite."},
        {{400, 410, infinity},
         "Spectrum to add has wavelength inf at sample 2, which is not finite."},
        {{600, 500, 400},
         "Spectrum to add has wavelength 500 at sample 1, which is below the 600 "
         "before it."},
    };
    for (const Case& c : cases) {
        SpectraRef s = Spectra::initWithCapacity(1, 380, 780, 5);
        const std::vector<double> values(c.wavelengths.size(), 1.0);
        QZLError error;
        EXPECT_FALSE(s->addSpectrumWithArbitrarySpacing(values.data(), c.wavelengths.data(),
                                                        values.size(), &error));
        expectQZLError(error, QZLErrorSpectrumWavelength, c.description);
        EXPECT_EQ(s->numPopulatedSpectra(), 0u);
        EXPECT_EQ(rowOf(*s, 0), std::vector<double>(81, 0.0));
    }
    // Equal neighbours are allowed; NaN values pass through as they are.
    const std::vector<double> row = resampled(380, 780, 5, {1, 2, notANumber}, {400, 400, 410});
    // The samples sit at positions 4, 4 and 6. Column 4 takes the first of the equal pair, and
    // column 5 lies between 2 and NaN, so it becomes NaN.
    EXPECT_EQ(row[4], 1.0);
    EXPECT_TRUE(std::isnan(row[5]));
}

TEST(SpectraResampling, SameGridIsCopiedBitForBit) {
    std::vector<double> spectrum(81);
    for (size_t i = 0; i < spectrum.size(); ++i) {
        // Thirds of square roots fill the whole mantissa, so a detour through arithmetic would be
        // likely to change their last bits. At i = 0 the value is -1e-300, tiny but not zero.
        spectrum[i] = std::sqrt(double(i)) / 3.0 - 1e-300;
    }
    SpectraRef s = Spectra::initWithCapacity(2, 380, 780, 5);
    ASSERT_TRUE(s->addSpectrumWithEqualSpacing(spectrum.data(), 380, 780, 5));
    EXPECT_EQ(rowOf(*s, 0), spectrum);
    EXPECT_EQ(s->numPopulatedSpectra(), 1u);

    // Another maximum with the same count of samples is resampled, not
    // copied: the grid is (380, 781, 5), and the input reaches 780.
    SpectraRef t = Spectra::initWithCapacity(1, 380, 781, 5);
    ASSERT_TRUE(t->addSpectrumWithEqualSpacing(spectrum.data(), 380, 780, 5));
    // The positions are still the whole numbers 0 to 80, so interpolation has to return the
    // samples themselves, and exact equality holds on this path as well.
    EXPECT_EQ(rowOf(*t, 0), spectrum);
}

TEST(SpectraResampling, OnGridWavelengthsComeOutEqual) {
    for (const double step : {5.0, 1.0}) {
        const auto count = static_cast<size_t>(400 / step + 1);
        std::vector<double> spectrum(count), wavelengths(count);
        for (size_t i = 0; i < count; ++i) {
            wavelengths[i] = 380 + double(i) * step;
            spectrum[i] = smooth(wavelengths[i]);
        }
        // A sample that lies on a grid point must come through without rounding, hence exact
        // comparison of all 81 or 401 values.
        EXPECT_EQ(resampled(380, 780, step, spectrum, wavelengths), spectrum) << step;
    }
}

TEST(SpectraResampling, FinerInputInsideTheGrid) {
    // Grid (380, 780, 5); input from 400 to 780 in steps of 1: positions 4,
    // 4.2, …, 80.
    std::vector<double> spectrum(381);
    for (size_t i = 0; i < spectrum.size(); ++i) {
        spectrum[i] = smooth(400.0 + double(i));
    }
    SpectraRef s = Spectra::initWithCapacity(1, 380, 780, 5);
    ASSERT_TRUE(s->addSpectrumWithEqualSpacing(spectrum.data(), 400, 780, 1));
    const std::vector<double> row = rowOf(*s, 0);
    // Columns 0 to 3 stand for 380 to 395, before the input begins, and are left at zero instead
    // of being extended from the first sample.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(row[k], 0.0) << k;
    }
    EXPECT_EQ(row[4], spectrum[0]);
    for (int k = 4; k <= 80; ++k) {
        // Each grid point falls on every fifth sample, so the curve itself is expected and not a
        // chord between samples. The tolerance covers fifths such as 4.2 that are not exact in
        // binary.
        EXPECT_NEAR(row[k], smooth(380.0 + 5.0 * k), 1e-12) << k;
    }
}

TEST(SpectraResampling, WiderInputCoversTheWholeGrid) {
    // 471 samples run from 360 to 830, at positions -4 to 90. Column 0 therefore matches sample 20
    // and column 80 matches sample 420, with the rest trimmed on both sides.
    std::vector<double> spectrum(471);
    for (size_t i = 0; i < spectrum.size(); ++i) {
        spectrum[i] = smooth(360.0 + double(i));
    }
    SpectraRef s = Spectra::initWithCapacity(1, 380, 780, 5);
    ASSERT_TRUE(s->addSpectrumWithEqualSpacing(spectrum.data(), 360, 830, 1));
    const std::vector<double> row = rowOf(*s, 0);
    for (int k = 0; k <= 80; ++k) {
        EXPECT_NEAR(row[k], smooth(380.0 + 5.0 * k), 1e-12) << k;
    }
}

TEST(SpectraResampling, EndsAndSingleSamples) {
    // Input ending at position 79.5 of 81: index 79 interpolated, 80 trimmed.
    std::vector<double> row = resampled(380, 780, 5, {1, 2, 4}, {385, 770, 777.5});
    EXPECT_EQ(row[0], 0.0);
    EXPECT_EQ(row[1], 1.0);
    EXPECT_EQ(row[78], 2.0);
    // The samples sit at positions 1, 78 and 79.5. Column 79 is one step into a gap of 1.5 where
    // the value rises from 2 to 4, so it gets 2 + 2 / 1.5, about 3.33.
    EXPECT_DOUBLE_EQ(row[79], 2.0 + 2.0 * (1.0 / 1.5));
    EXPECT_EQ(row[80], 0.0);

    std::vector<double> zeros(81, 0.0);
    // A single sample has no neighbour to interpolate with, so it counts only when exactly on a
    // grid point. These lie at positions 4.5, -0.2 and 81, which gives zeros, yet the add still
    // succeeds.
    for (const double w : {402.5, 379.0, 785.0}) {
        EXPECT_EQ(resampled(380, 780, 5, {3}, {w}), zeros) << w;
    }
    std::vector<double> spike = zeros;
    spike[4] = 3.0;
    EXPECT_EQ(resampled(380, 780, 5, {3}, {400}), spike);
    spike[4] = 0.0;
    // 780 is position 80, the last column, so the upper end of the grid belongs to it.
    spike[80] = 3.0;
    EXPECT_EQ(resampled(380, 780, 5, {3}, {780}), spike);

    // Input wholly below or wholly above the grid is accepted and takes a slot of zeros; it is not
    // an error.
    EXPECT_EQ(resampled(380, 780, 5, {1, 2, 3}, {100, 200, 379}), zeros);
    EXPECT_EQ(resampled(380, 780, 5, {1, 2, 3}, {781, 800, 1e300}), zeros);
}

TEST(SpectraResampling, NeverWritesOutsideTheRow) {
    SpectraRef s = Spectra::initWithCapacity(3, 380, 780, 5);
    MatrixRef m = s->spectralData();
    std::fill_n(m->dataBuffer(), 3 * 81, -7.0);
    // Skipping slot 0 sends the add to the middle row, so the sentinel -7 in the rows on both
    // sides would show a write before or after it.
    s->setNumPopulatedSpectra(1);
    const double values[] = {1, 2, 3};
    // Positions this large do not fit an integer index, so they must be limited to the row before
    // they are used as one.
    const double wavelengths[] = {-1e300, 500, 1e300};
    ASSERT_TRUE(s->addSpectrumWithArbitrarySpacing(values, wavelengths, 3));
    EXPECT_EQ(rowOf(*s, 0), std::vector<double>(81, -7.0));
    EXPECT_EQ(rowOf(*s, 2), std::vector<double>(81, -7.0));
    EXPECT_EQ(s->numPopulatedSpectra(), 2u);

    // A matrix narrower than the grid is written only as far as it reaches.
    MatrixRef narrow = Matrix::initWithRows(2, 10);
    narrow->data()[1][0] = -7.0;
    SpectraRef t = Spectra::initWithMatrix(narrow, 380, 780, 5);
    // A matrix handed in starts as full, so the count is set to 0 to open both rows.
    t->setNumPopulatedSpectra(0);
    std::vector<double> flat(81, 1.0);
    ASSERT_TRUE(t->addSpectrumWithEqualSpacing(flat.data(), 380, 780, 5));
    ASSERT_TRUE(t->addSpectrumWithEqualSpacing(flat.data(), 370, 790, 5));
    EXPECT_EQ(valuesOf(*narrow), std::vector<double>(20, 1.0));
}

TEST(SpectraResampling, TrimmedExtrapolationTable) {
    struct Case {
        std::vector<double> values, positions, expected;
    };
    // Values at the given positions are read off at indices 0 to 7. In the second case the slope
    // is 10 and index 2 is half a step past 1.5, so it gets 15. In the last case two samples share
    // position 2: index 2 takes the first, 1, while index 3 starts from the second, 2, and gets
    // 2.5 halfway to 3.
    const Case cases[] = {
        {{10, 40}, {2, 5}, {0, 0, 10, 20, 30, 40, 0, 0}},
        {{10, 40}, {1.5, 4.5}, {0, 0, 15, 25, 35, 0, 0, 0}},
        {{10, 20, 30},
         {-1, 0, 9},
         {20, 21.111111111111111, 22.222222222222221, 23.333333333333332, 24.444444444444443,
          25.555555555555557, 26.666666666666668, 27.777777777777779}},
        {{10, 20}, {-3, -1}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {{10, 20}, {7, 9}, {0, 0, 0, 0, 0, 0, 0, 10}},
        {{5}, {3}, {0, 0, 0, 5, 0, 0, 0, 0}},
        {{1, 2, 3}, {2, 2, 4}, {0, 0, 1, 2.5, 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starting from -1 makes the expected zeros prove that the function writes every output,
        // including those outside the input's span.
        std::vector<double> out(8, -1.0);
        trimmedExtrapolation(c.values.data(), c.positions.data(), c.values.size(), out.data(), 8);
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_DOUBLE_EQ(out[k], c.expected[k]) << c.positions[0] << " k=" << k;
        }
    }
}

TEST(SpectraResampling, NonFiniteOrHugePositionsStayInsideOutput) {
    const double values[] = {1, 2};
    // Converting a double beyond the integer's range, or a NaN, is undefined in C++. 1e19 already
    // exceeds a signed 64-bit integer, so the bounds have to be limited while they are still
    // doubles.
    const double cases[][2] = {
        {-infinity, infinity},  {notANumber, notANumber}, {notANumber, 3}, {3, notANumber},
        {1e300, 2e300},         {-2e300, -1e300},         {-1e20, 1e20},   {0, 1e19},
        {-infinity, -infinity}, {infinity, infinity},     {-0.0, 7}};
    for (const auto& positions : cases) {
        double buffer[12];
        std::fill_n(buffer, 12, -9.0);
        // Output starts two elements into the buffer, leaving two guards on each side. Only the
        // guards are checked, because these positions have no agreed result.
        trimmedExtrapolation(values, positions, 2, buffer + 2, 8);
        EXPECT_EQ(buffer[0], -9.0);
        EXPECT_EQ(buffer[1], -9.0);
        EXPECT_EQ(buffer[10], -9.0);
        EXPECT_EQ(buffer[11], -9.0);
    }
    double out[8];
    const double outside[] = {1e300, 2e300};
    // Finite positions far past the end do have a defined result: all eight outputs are written as
    // zero.
    trimmedExtrapolation(values, outside, 2, out, 8);
    EXPECT_EQ(std::vector<double>(out, out + 8), std::vector<double>(8, 0.0));
}

TEST(SpectraResampling, AddsFillSlotsInOrder) {
    SpectraRef s = Spectra::initWithCapacity(3, 0, 3, 1);
    const double first[] = {1, 2, 3, 4};
    const double second[] = {5, 6, 7, 8};
    QZLError error;
    ASSERT_TRUE(s->addSpectrumWithEqualSpacing(first, 0, 3, 1, &error));
    ASSERT_TRUE(s->addSpectrumWithEqualSpacing(second, 0, 3, 1, &error));
    // A successful add leaves the error's code at 0, so one error object can serve a run of calls.
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(s->numPopulatedSpectra(), 2u);
    EXPECT_EQ(rowOf(*s, 0), std::vector<double>(first, first + 4));
    EXPECT_EQ(rowOf(*s, 1), std::vector<double>(second, second + 4));
    EXPECT_EQ(rowOf(*s, 2), std::vector<double>(4, 0.0));
}

TEST(SpectraISD, LFAndCRLFFilesReadTheSame) {
    // Both files must give the same row, so the carriage return before a line feed must not
    // disturb the count, the data token or a value.
    for (const char* name : {"lf.isd", "crlf.isd"}) {
        SpectraRef s = Spectra::initWithCapacity(2, 400, 420, 10);
        QZLError error;
        ASSERT_TRUE(s->addSpectrumFromISD(fixture(name), &error)) << name << error.description;
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(s->numPopulatedSpectra(), 1u);
        // The third column is ignored, a value that is not a number reads 0,
        // and the count stops the reading before the lines without tabs.
        EXPECT_EQ(rowOf(*s, 0), (std::vector<double>{1.5, 2.5, 0.0})) << name;
    }
}

TEST(SpectraISD, FailuresLeaveTheSpectraUnchanged) {
    struct Case {
        const char* name;
        std::string text;
        long code;
        std::string description; // "%s" stands for the file's path
    };
    // The count must be a whole number from 1 to 2147483647, on the token's own line. In
    // "no_number_crlf" the 3 on the next line must not be taken for it, and 2147483648 is one
    // beyond the limit.
    const std::string count = "Unable to retrieve a valid row count from ISD file.";
    const Case cases[] = {
        {"no_count", "Data\n400\t1\n", QZLErrorISDCountToken,
         "Unable to find wavelength count token in ISD file."},
        {"indented_count", " NumberOfDataX=1\nData\n400\t1\n", QZLErrorISDCountToken,
         "Unable to find wavelength count token in ISD file."},
        {"empty", "", QZLErrorISDCountToken, "Unable to find wavelength count token in ISD file."},
        {"zero", "NumberOfDataX=0\nData\n400\t1\n", QZLErrorISDRowCount, count},
        {"negative", "NumberOfDataX=-3\nData\n400\t1\n", QZLErrorISDRowCount, count},
        {"no_number", "NumberOfDataX=\nData\n400\t1\n", QZLErrorISDRowCount, count},
        {"no_number_crlf", "NumberOfDataX=\r\n3\r\nData\r\n400\t1\r\n", QZLErrorISDRowCount, count},
        {"word", "NumberOfDataX=three\nData\n400\t1\n", QZLErrorISDRowCount, count},
        {"beyond_int32", "NumberOfDataX=2147483648\nData\n400\t1\n", QZLErrorISDRowCount, count},
        {"beyond_long", "NumberOfDataX=99999999999999999999\nData\n400\t1\n", QZLErrorISDRowCount,
         count},
        {"data_before_count", "Data\nNumberOfDataX=1\n400\t1\n", QZLErrorISDDataToken,
         "Unable to find data begin token in ISD file."},
        {"short", "NumberOfDataX=3\nData\n400\t1\n410\t2\n", QZLErrorISDShortData,
         "ISD file \"%s\" announces 3 data lines, but only 2 follow its data begin line 2."},
        {"huge_count", "x\nNumberOfDataX=2147483647\nData\n400\t1", QZLErrorISDShortData,
         "ISD file \"%s\" announces 2147483647 data lines, but only 1 follow its data begin "
         "line 3."},
        {"missing_tab", "NumberOfDataX=2\r\nData\r\n400\t1\r\n410 2\r\n", QZLErrorISDMissingTab,
         "ISD file \"%s\": data line 4 has no tab between wavelength and value."},
        // The form of every line comes before what a line says.
        {"tab_before_order", "NumberOfDataX=3\nData\n400\t1\n300\t2\n410 2\n",
         QZLErrorISDMissingTab,
         "ISD file \"%s\": data line 5 has no tab between wavelength and value."},
        {"descending", "NumberOfDataX=3\nData\n600\t1\n500\t2\n400\t3\n",
         QZLErrorSpectrumWavelength,
         "ISD file \"%s\": data line 4 has wavelength 500, which does not exceed the 600 before "
         "it."},
        {"repeated", "NumberOfDataX=2\nData\n400\t1\n400\t2\n", QZLErrorSpectrumWavelength,
         "ISD file \"%s\": data line 4 has wavelength 400, which does not exceed the 400 before "
         "it."},
        {"nan_wavelength", "NumberOfDataX=3\nData\n400\t1\nnan\t2\n420\t3\n",
         QZLErrorSpectrumWavelength,
         "ISD file \"%s\": data line 4 has wavelength nan, which is not finite."},
        {"inf_wavelength", "NumberOfDataX=2\nData\n400\t1\ninf\t2\n", QZLErrorSpectrumWavelength,
         "ISD file \"%s\": data line 4 has wavelength inf, which is not finite."},
        {"overflowing_wavelength", "NumberOfDataX=2\nData\n400\t1\n1e999\t2\n",
         QZLErrorSpectrumWavelength,
         "ISD file \"%s\": data line 4 has wavelength inf, which is not finite."},
        {"nan_value", "NumberOfDataX=2\nData\n400\t1\n410\tnan\n", QZLErrorSpectrumValue,
         "ISD file \"%s\": data line 4 has value nan, which is not finite."},
        {"inf_value", "NumberOfDataX=2\nData\n400\t-inf\n410\t1\n", QZLErrorSpectrumValue,
         "ISD file \"%s\": data line 3 has value -inf, which is not finite."},
    };
    for (const Case& c : cases) {
        const std::string path = writeTemp(std::string(c.name) + ".isd", c.text);
        SpectraRef s = Spectra::initWithCapacity(1, 400, 420, 10);
        QZLError error;
        EXPECT_FALSE(s->addSpectrumFromISD(path, &error)) << c.name;
        std::string description = c.description;
        // Only some descriptions name the file; the others hold no "%s" and are compared as they
        // stand.
        if (const size_t at = description.find("%s"); at != std::string::npos) {
            description.replace(at, 2, path);
        }
        expectQZLError(error, c.code, description);
        // The second try omits the error object and must fail in the same way, without writing
        // through a null pointer.
        EXPECT_FALSE(s->addSpectrumFromISD(path)) << c.name;
        EXPECT_EQ(s->numPopulatedSpectra(), 0u) << c.name;
        // Several cases fail only after good data lines, so a row still at zero shows that nothing
        // is stored before the whole file has passed.
        EXPECT_EQ(rowOf(*s, 0), std::vector<double>(3, 0.0)) << c.name;
    }

    QZLError error;
    SpectraRef s = Spectra::initWithCapacity(1, 400, 420, 10);
    // A file that cannot be opened reads like an empty one, so the missing count token is what
    // gets reported.
    EXPECT_FALSE(s->addSpectrumFromISD(fixture("does_not_exist.isd"), &error));
    expectQZLError(error, QZLErrorISDCountToken,
                   "Unable to find wavelength count token in ISD file.");
    // Only the refusal is fixed for a directory, not which error it gives.
    EXPECT_FALSE(s->addSpectrumFromISD(fixture(""), &error)); // a directory

    SpectraRef full = Spectra::initWithCapacity(0, 400, 420, 10);
    // The file itself is good, as the test above shows, so the lack of slots is the only reason
    // left to refuse it.
    EXPECT_FALSE(full->addSpectrumFromISD(fixture("lf.isd"), &error));
    expectQZLError(error, QZLErrorSpectraFull, fullDescription);
}

TEST(SpectraISD, CountWithSignAndTrailingText) {
    const std::string path =
        writeTemp("signed.isd", "NumberOfDataX= +2 rows\nDatas follow\n400\t-1e-1\n420\t\t5\n");
    // The count may carry spaces, a plus sign and trailing words, and the data line only has to
    // begin with its token, as "Datas follow" does.
    SpectraRef s = Spectra::initWithCapacity(1, 400, 420, 10);
    ASSERT_TRUE(s->addSpectrumFromISD(path));
    // The value is read from the first tab on, so further tabs before it are
    // white space.
    const std::vector<double> row = rowOf(*s, 0);
    EXPECT_EQ(row[0], -0.1);
    // 410 lies halfway between the two samples, -0.1 at 400 and 5 at 420, which gives 2.45.
    EXPECT_DOUBLE_EQ(row[1], 2.45);
    EXPECT_EQ(row[2], 5.0);
}

TEST(SpectraISD, ValuesAreDecimalNumbersAndOtherTextReadsZero) {
    // Reading stops at the first character that cannot continue a decimal number, so "4,5" gives 4
    // and "1e5e" gives 100000. Hexadecimal is not accepted: "0x1p3" yields its leading 0 and not
    // 8, and with a minus sign the zero keeps the sign. "1e-400" is too small for a double and
    // becomes 0.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"  7abc", 7.0}, {"abc", 0.0},     {".5", 0.5},        {"+2.5e1x", 25.0},
        {"0x1p3", 0.0},  {"-0x1p3", -0.0}, {"1e-400", 0.0},    {"-", 0.0},
        {"4,5", 4.0},    {"", 0.0},        {"1e5e", 100000.0}, {"0X10", 0.0},
    };
    for (const auto& c : cases) {
        const std::string path =
            writeTemp("value.isd", std::string("NumberOfDataX=1\nData\n400\t") + c.text + "\n");
        // A grid from 400 to 400 has one column, and the file's only sample lies exactly on it, so
        // the parsed value arrives without interpolation.
        SpectraRef s = Spectra::initWithCapacity(1, 400, 400, 1);
        QZLError error;
        ASSERT_TRUE(s->addSpectrumFromISD(path, &error)) << c.text << ": " << error.description;
        const double read = rowOf(*s, 0)[0];
        EXPECT_EQ(read, c.value) << c.text;
        // Equality treats 0.0 and -0.0 as the same, so the sign has to be compared separately.
        EXPECT_EQ(std::signbit(read), std::signbit(c.value)) << c.text;
    }
}
