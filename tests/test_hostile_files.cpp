// The three readers against hostile files: each gives its documented outcome
// and record, promptly (a FIFO is never waited on), from a process that
// cannot read other users' files; and very long lines and a million pieces
// read whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostileFiles.h"
#include "TestHelpers.h"

using quenzel::testing::HostileFile;
using quenzel::testing::HostileFiles;
using quenzel::testing::inUnprivilegedChild;
using quenzel::testing::repeated;

namespace {

// The callers fill the error with code 1 and "untouched" before they read, so finding both still
// there means the reader wrote no record.
std::string recordOf(const QZLError& error) {
    if (error.code == 1 && error.description == "untouched") {
        return "no record";
    }
    // The domain is shown only where it differs from QZLBundleIdentifier, so the expected strings
    // need not name it and a record with another domain fails the comparison.
    return (error.domain == QZLBundleIdentifier ? "" : "domain " + error.domain + ", ") +
           std::to_string(error.code) + " \"" + error.description + "\"";
}

std::string shapeOf(const MatrixRef& m) {
    return m ? std::to_string(m->numRows()) + " x " + std::to_string(m->numCols()) : "no matrix";
}

// Outcome and record go into one string, so that a single comparison of what the child process
// hands back covers both.
std::string readCSV(const std::string& path) {
    QZLError error{"untouched", 1, "untouched"};
    const MatrixRef m = Matrix::matrixWithCSV(path, 0, 0, false, &error);
    return shapeOf(m) + ", " + recordOf(error);
}

// Takes the same path through the same prefilled error as readCSV, so one table of expected
// records serves both readers.
std::string readSpectraCSV(const std::string& path) {
    QZLError error{"untouched", 1, "untouched"};
    const SpectraRef s = Spectra::spectraWithCSV(path, 0, 0, false, 0, 1, 1, &error);
    return (s ? "a Spectra" : "no Spectra") + std::string(", ") + recordOf(error);
}

// Besides the return value, this reports whether a failed read left the Spectra as it was: still
// no populated spectrum, and its values still zero.
std::string readISD(const std::string& path) {
    SpectraRef s = Spectra::initWithCapacity(1, 400, 420, 10);
    QZLError error{"untouched", 1, "untouched"};
    const bool added = s->addSpectrumFromISD(path, &error);
    // 400 to 420 in steps of 10 is three wavelengths, hence three zeros. A reader that stored part
    // of a spectrum before it failed would show up here as "changed".
    const bool unchanged = s->numPopulatedSpectra() == 0 &&
                           valuesOf(*s->spectralData()) == std::vector<double>(3, 0.0);
    return std::string(added ? "added" : "false") + (unchanged ? ", unchanged" : ", changed") +
           ", " + recordOf(error);
}

} // namespace

// Each reading runs in a child process that returns its outcome as text, and the comparison is
// made out here, where a failure can name the file by its label.
TEST(HostileFiles, ReadersGiveTheirDocumentedOutcomeAndRecord) {
    const HostileFiles files;
    const std::string countToken =
        "false, unchanged, -21 \"Unable to find wavelength count token in ISD file.\"";
    struct Expected {
        long code;       // 0: no record
        std::string why; // after "Unable to read \"<path>\": "
    };
    // Matched by position with the files of files.common, so the order here must follow the order
    // there. The last entry is a file that gives no matrix and yet no error.
    const std::vector<Expected> csvExpected = {
        {QZLErrorFileRead, "No such file or directory"},
        {QZLErrorFileRead, "is a directory"},
        {QZLErrorFileRead, "Permission denied"},
        {QZLErrorFileRead, "not a regular file"},
        {QZLErrorFileRead, "not a regular file"},
        {QZLErrorFileNotASCII, "byte 4 is not 7-bit ASCII (value 233)"},
        {0, ""},
    };
    const std::vector<HostileFile> csvFiles = files.common("csv-", "1,2\n3,4\n");
    // The loop indexes csvExpected by the position in csvFiles, so a longer file list would read
    // past its end; the test stops here instead.
    ASSERT_EQ(csvFiles.size(), csvExpected.size());
    for (size_t i = 0; i < csvFiles.size(); ++i) {
        const HostileFile& file = csvFiles[i];
        const Expected& e = csvExpected[i];
        // Written as recordOf writes it, with the description in quotes and the quoted path inside
        // them: <code> "Unable to read "<path>": is a directory".
        const std::string record = e.code == 0 ? "no record"
                                               : std::to_string(e.code) + " \"Unable to read \"" +
                                                     file.path + "\": " + e.why + "\"";
        EXPECT_EQ(inUnprivilegedChild([&] { return readCSV(file.path); }), "no matrix, " + record)
            << file.label;
        EXPECT_EQ(inUnprivilegedChild([&] { return readSpectraCSV(file.path); }),
                  "no Spectra, " + record)
            << file.label;
    }
    // The ISD reader treats every unreadable file as one without lines.
    for (const HostileFile& file : files.common("isd-", "NumberOfDataX=1\nData\n400\t1\n")) {
        EXPECT_EQ(inUnprivilegedChild([&] { return readISD(file.path); }), countToken)
            << file.label;
    }
}

TEST(HostileFiles, LongLinesAndManyPiecesReadWhole) {
    const HostileFiles files;
    const uint64_t million = 1'000'000;
    // One line of a million fields, then a million one-field lines with
    // CR LF ends (two million pieces, every second one empty).
    const std::string wide = files.write("wide.csv", repeated("2.5,", million - 1) + "7\n");
    MatrixRef row = Matrix::matrixWithCSV(wide, 0, 0, false);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->numRows(), 1u);
    ASSERT_EQ(row->numCols(), million);
    EXPECT_EQ(row->data()[0][0], 2.5);
    EXPECT_EQ(row->data()[0][million - 1], 7.0);
    // Skipping 999,999 of the million columns leaves one, which shows that the skip count reaches
    // the end of so long a line.
    MatrixRef column = Matrix::matrixWithCSV(wide, 0, million - 1, true);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->numRows(), 1u);
    EXPECT_EQ(column->numCols(), 1u);

    const std::string tall = files.write("tall.csv", repeated("-1.25\r\n", million));
    MatrixRef rows = Matrix::matrixWithCSV(tall, 0, 0, false);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->numRows(), million);
    EXPECT_EQ(rows->numCols(), 1u);
    EXPECT_EQ(rows->data()[million - 1][0], -1.25);
    // Rows to skip count pieces, blank ones included. A million lines cut at each CR and each LF
    // give 2,000,001 pieces, the last one empty after the final LF. Skipping all of them throws.
    EXPECT_QZL_THROW(Matrix::matrixWithCSV(tall, 2 * million + 1, 0, false), "RowBoundsException",
                     "Number of rows to skip greater than or equal to the number of rows in CSV.");
    // One fewer leaves only that last empty piece, which is within bounds but holds no row: a null
    // matrix, no exception.
    EXPECT_EQ(Matrix::matrixWithCSV(tall, 2 * million, 0, false), nullptr);

    // A header line of four million characters before the count.
    const std::string isd = files.write(
        "long-line.isd", repeated("x", 4 * million) + "\nNumberOfDataX=2\nData\n400\t1\n420\t3\n");
    // The file gives values at 400 and 420 only, while this grid also has 410. Its value is
    // interpolated halfway between 1 and 3, hence the 2 expected below.
    SpectraRef s = Spectra::initWithCapacity(1, 400, 420, 10);
    QZLError error;
    ASSERT_TRUE(s->addSpectrumFromISD(isd, &error)) << error.description;
    EXPECT_EQ(valuesOf(*s->spectralData()), (std::vector<double>{1, 2, 3}));
}

// 2147483647 is the largest signed 32-bit integer. It is accepted as a count and fails later, for
// want of data lines; one more is refused as a count.
TEST(HostileFiles, ISDAnnouncingTheLargestCount) {
    const HostileFiles files;
    const std::string largest =
        files.write("largest.isd", "NumberOfDataX=2147483647\nData\n400\t1\n410\t2\n");
    SpectraRef s = Spectra::initWithCapacity(1, 400, 420, 10);
    QZLError error;
    EXPECT_FALSE(s->addSpectrumFromISD(largest, &error));
    expectQZLError(error, QZLErrorISDShortData,
                   "ISD file \"" + largest +
                       "\" announces 2147483647 data lines, but only 2 follow its data begin line "
                       "2.");
    const std::string beyond =
        files.write("beyond.isd", "NumberOfDataX=2147483648\nData\n400\t1\n410\t2\n");
    // The same Spectra and error are used again, so this record must replace the first one, and
    // the populated count checked at the end covers both failed reads.
    EXPECT_FALSE(s->addSpectrumFromISD(beyond, &error));
    expectQZLError(error, QZLErrorISDRowCount,
                   "Unable to retrieve a valid row count from ISD file.");
    EXPECT_EQ(s->numPopulatedSpectra(), 0u);
}
