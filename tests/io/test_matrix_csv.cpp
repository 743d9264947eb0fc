/*
 * Checks reading a matrix from CSV and writing one back, against files made in a temporary
 * directory per test. The reader splits text into pieces at every CR and every LF, so CR LF yields
 * an empty piece in between, and row skips count pieces. Field values are held to what sscanf
 * gives, bit for bit, and written text to what printf gives. Failures come in three kinds: a skip
 * count out of range throws, an unreadable or ragged file returns null and fills the error record,
 * and a file without data returns null and leaves the record alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestHelpers.h"

namespace {

const double quietNaN = std::numeric_limits<double>::quiet_NaN();

// A fresh directory per test, removed afterwards.
class MatrixCSV : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and
        // pattern holds the real name afterwards.
        std::string pattern = testing::TempDir() + "quenzel-csv-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reusing the default name replaces the earlier file, so files that must exist side by side
    // need names of their own. Binary mode keeps CR LF as given, and the temporary stream closes
    // before the path is returned, so the reader sees the whole text.
    std::string write(const std::string& text, const std::string& name = "in.csv") const {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // An empty or unopenable file gives an empty string; callers that need content check for it.
    static std::string read(const std::string& path) {
        std::ostringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }

    std::string dir_;
};

// What a reader calling sscanf per field stores for that field.
double sscanfValue(const std::string& field) {
    double value = 0.0;
    return std::sscanf(field.c_str(), "%lf", &value) == 1 ? value : quietNaN;
}

// Comparing bits tells -0.0 from 0.0 and lets a NaN equal itself, neither of which == does.
uint64_t bitsOf(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reads `fields` as the second column of a file and expects each cell to
// hold exactly the double (NaN payload and sign included) that sscanf "%lf"
// gives. The first column keeps empty fields from making empty pieces.
void expectReadsAsSscanf(const std::string& path, const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) {
        text += "0," + field + "\n";
    }
    std::ofstream(path, std::ios::binary) << text;
    QZLError error;
    MatrixRef m = Matrix::matrixWithCSV(path, 0, 0, false, &error);
    ASSERT_NE(m, nullptr) << error.description;
    // The text ends in a line break, and the empty piece after it must not count as a row.
    ASSERT_EQ(m->numRows(), fields.size());
    ASSERT_EQ(m->numCols(), 2u);
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(bitsOf(m->data()[i][1]), bitsOf(sscanfValue(fields[i])))
            << "field \"" << fields[i] << "\" read " << m->data()[i][1] << ", sscanf "
            << sscanfValue(fields[i]);
    }
}

} // namespace

// Each case gives a text, the skips and the transposition, then the shape and cells they must
// produce.
TEST_F(MatrixCSV, DialectCases) {
    struct Case {
        const char* what;
        std::string text;
        // skipRows counts pieces, not lines: a header line ending in CR LF uses up two of them,
        // though the empty one may be left to the reader to ignore.
        uint64_t skipRows, skipCols;
        bool transpose;
        uint64_t rows, cols; // 0 × 0: no matrix
        // Row by row in the resulting matrix, thus after any transposition: 1,2,3 over 4,5,6 with
        // one column skipped gives 2, 3, 5, 6, or 2, 5, 3, 6 transposed.
        std::vector<double> values;
    };
    // In the case that skips just two pieces, the text splits into a, empty, b, empty, 1,2 and
    // empty. Reading starts at b, which makes a row with one NaN; the later piece 1,2 widens the
    // matrix, and the first row is filled up with 0. So NaN marks a field that was there but held
    // no number, and zero a field that wasn't there.
    const std::vector<Case> cases = {
        {"CR LF: one header piece, then the empty piece after it is ignored",
         "h\r\n1,2\r\n3,4\r\n",
         1,
         0,
         false,
         2,
         2,
         {1, 2, 3, 4}},
        {"CR LF: two header lines take three pieces",
         "a,b\r\nc,d\r\n1,2\r\n",
         3,
         0,
         false,
         1,
         2,
         {1, 2}},
        {"CR LF: skipping only two pieces reads the second header",
         "a\r\nb\r\n1,2\r\n",
         2,
         0,
         false,
         2,
         2,
         {quietNaN, 0, 1, 2}},
        {"lone CR and no final line break", "1,2\r3,4", 0, 0, false, 2, 2, {1, 2, 3, 4}},
        {"only the empty piece remains", "1,2\n", 1, 0, false, 0, 0, {}},
        {"empty file", "", 0, 0, false, 0, 0, {}},
        {"skipCols", "1,2,3\n4,5,6\n", 0, 1, false, 2, 2, {2, 3, 5, 6}},
        {"skipCols and transpose", "1,2,3\n4,5,6\n", 0, 1, true, 2, 2, {2, 5, 3, 6}},
        {"trailing comma gives a NaN cell", "1,2,\n", 0, 0, false, 1, 3, {1, 2, quietNaN}},
        {"leading blanks and trailing text", " 1.5,2.5abc\n", 0, 0, false, 1, 2, {1.5, 2.5}},
        {"a wider piece later leaves zeros", "1\n2,3\n", 0, 0, false, 2, 2, {1, 0, 2, 3}},
        {"a wider piece later, transposed", "1\n2,3\n", 0, 0, true, 2, 2, {1, 2, 0, 3}},
        {"a piece of blanks is a row", "1\n \n2", 0, 0, false, 3, 1, {1, quietNaN, 2}},
        {"empty and blank fields",
         ",\t,x,-",
         0,
         0,
         false,
         1,
         4,
         {quietNaN, quietNaN, quietNaN, quietNaN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled beforehand to show that neither a success nor a file without data touches the
        // record.
        QZLError error{"untouched", 1, "untouched"};
        MatrixRef m =
            Matrix::matrixWithCSV(write(c.text), c.skipRows, c.skipCols, c.transpose, &error);
        EXPECT_EQ(error.domain, "untouched");
        EXPECT_EQ(error.code, 1);
        if (c.rows == 0) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->numRows(), c.rows);
        EXPECT_EQ(m->numCols(), c.cols);
        const std::vector<double> values = valuesOf(*m);
        ASSERT_EQ(values.size(), c.values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            // Bits are compared so that the NaN cells count as equal, and must be the plain quiet
            // NaN.
            EXPECT_EQ(bitsOf(values[i]), bitsOf(c.values[i])) << "cell " << i;
        }
    }
}

TEST_F(MatrixCSV, SkipCountsOutsideTheFileThrow) {
    const char* rowReason =
        "Number of rows to skip greater than or equal to the number of rows in CSV.";
    const char* colReason =
        "Number of columns to skip greater than or equal to the number of columns in CSV line.";
    // This text has two pieces, the second one empty, so skipping one is still allowed and
    // skipping two isn't.
    EXPECT_QZL_THROW(Matrix::matrixWithCSV(write("1,2\n"), 2, 0, false), "RowBoundsException",
                     rowReason);
    // An empty file counts as one empty piece, so skipping one already reaches the end.
    EXPECT_QZL_THROW(Matrix::matrixWithCSV(write(""), 1, 0, false), "RowBoundsException",
                     rowReason);
    // The largest count there is: a reader that added to it before comparing would wrap around to
    // a small number.
    EXPECT_QZL_THROW(Matrix::matrixWithCSV(write("1\r\n"), ~uint64_t{0}, 0, false),
                     "RowBoundsException", rowReason);
    // The first data piece is tested against the width so far, not the
    // width of the whole file.
    EXPECT_QZL_THROW(Matrix::matrixWithCSV(write("1\n2,3,4\n"), 0, 1, false), "ColBoundsException",
                     colReason);
    // After the empty first piece is skipped, the width is 2, and skipping 2 columns would leave
    // nothing.
    EXPECT_QZL_THROW(Matrix::matrixWithCSV(write("\n1,2\n"), 1, 2, true), "ColBoundsException",
                     colReason);
}

TEST_F(MatrixCSV, NarrowerPieceFailsWithRecord) {
    const std::string path = write("a,b,c\r\n1,2,3\r\n4,5\r\n6,7,8\r\n");
    QZLError error;
    EXPECT_EQ(Matrix::matrixWithCSV(path, 2, 1, false, &error), nullptr);
    // The message numbers pieces from 1 and counts the skipped and the empty ones: the three
    // header and data lines before the short one take pieces 1 to 4 with their empty pieces, so
    // 4,5 is piece 5. Field counts are taken before skipCols, hence 2 and 3 although one column is
    // skipped.
    expectQZLError(error, QZLErrorCSVRagged,
                   "Unable to read \"" + path +
                       "\": piece 5 has 2 fields, fewer than the 3 of an earlier piece (every CR "
                       "and every LF ends a piece).");
    EXPECT_EQ(Matrix::matrixWithCSV(write("1,2\n3\n"), 0, 0, false), nullptr);
}

TEST_F(MatrixCSV, UnreadableFilesFailWithRecord) {
    const std::string fifo = dir_ + "/fifo";
    // Nobody writes to this fifo, so a reader that simply opened it would block and hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        long code;
        std::string reason;
    };
    // Byte positions count from 0: in 1,2 then a line break then 3 and a comma, the bad byte comes
    // at 6, and 0xb5 is 181. The long file has a name of its own because write would otherwise
    // replace the file of the case before it.
    const std::vector<Case> cases = {
        {dir_ + "/missing.csv", QZLErrorFileRead, "No such file or directory"},
        {dir_, QZLErrorFileRead, "is a directory"},
        {fifo, QZLErrorFileRead, "not a regular file"},
        {write("1,2\n3,\xb5\n"), QZLErrorFileNotASCII, "byte 6 is not 7-bit ASCII (value 181)"},
        {write(std::string(200, '1') + "\xff", "long.csv"), QZLErrorFileNotASCII,
         "byte 200 is not 7-bit ASCII (value 255)"},
    };
    for (const Case& c : cases) {
        QZLError error;
        EXPECT_EQ(Matrix::matrixWithCSV(c.path, 0, 0, false, &error), nullptr);
        expectQZLError(error, c.code, "Unable to read \"" + c.path + "\": " + c.reason);
        // The record is optional; without one the failure shows in the null result alone.
        EXPECT_EQ(Matrix::matrixWithCSV(c.path, 0, 0, false), nullptr);
    }
}

TEST_F(MatrixCSV, FileThatReportsNoSizeIsReadWhole) {
    // procfs files are regular files of size 0 until read.
    const std::string path = "/proc/self/status";
    const std::string text = read(path);
    ASSERT_GT(text.size(), 0u);
    uint64_t pieces = 1 + static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    // Skipping all but the last piece leaves the empty one after the final line break, hence null
    // without an exception. A reader that believed the size of 0 would see a single piece and
    // throw here already.
    MatrixRef m = Matrix::matrixWithCSV(path, pieces - 1, 0, false);
    EXPECT_EQ(m, nullptr);
    EXPECT_QZL_THROW(Matrix::matrixWithCSV(path, pieces, 0, false), "RowBoundsException",
                     "Number of rows to skip greater than or equal to the number of rows in CSV.");
}

// These fields sit where number parsers tend to disagree. strtod, for instance, backs up to read 1
// from 1e, while scanf takes characters as it goes and can't return more than one. Fields with an
// embedded zero byte are built with an explicit length, or the literal would end there.
TEST_F(MatrixCSV, TrickyFieldsReadAsSscanf) {
    // Three hundred zeros and a 1 make 1e-301, and the exponent brings it back to 0.1. Cutting the
    // field short would lose the 1 and read 0.
    const std::string longDecimal = "0." + std::string(300, '0') + "1e300";
    const std::string longOutOfRange = "1" + std::string(400, '0');
    // One hundred f digits come to nearly 2 to the power of 400, and p-300 leaves about 2 to the
    // power of 100.
    const std::string longHex = "0x" + std::string(100, 'f') + "p-300";
    expectReadsAsSscanf(dir_ + "/tricky.csv",
                        {"1e",
                         "0x",
                         "  ",
                         "",
                         "+-1",
                         "nan(123)",
                         "nan(",
                         "-nan",
                         "NaN",
                         "na",
                         "infinity",
                         "INFINITY",
                         "infinx",
                         "infin",
                         "inf",
                         "infx",
                         "-INF",
                         "1e+",
                         "1e-",
                         "0x1p",
                         "0x1p+",
                         "0xg",
                         "-0x",
                         "0xp1",
                         "0x.p1",
                         "0x.8",
                         "0x1e",
                         "0x1.e",
                         "0x1.8p3",
                         " +0X1P-1074x",
                         ".",
                         "-.5",
                         "+.5",
                         "1.5.",
                         "e5",
                         ".e5",
                         "0.",
                         "00x1",
                         "-0",
                         "-",
                         "+",
                         "\t1",
                         "\v2",
                         "\f3",
                         "1p3",
                         "0e",
                         "1E5",
                         "1.5E+2x",
                         "1e400",
                         "-1e400",
                         "1e-400",
                         "4.9e-324",
                         "2.4e-324",
                         "2.5e-324",
                         "1.7976931348623157e308",
                         "1.7976931348623159e308",
                         "0.1000000000000000055511151231257827021181583404541015625",
                         "9007199254740993",
                         std::string("1\0"
                                     "2",
                                     3),
                         std::string(" \0"
                                     "2",
                                     3),
                         longDecimal,
                         longOutOfRange,
                         longHex});
}

TEST_F(MatrixCSV, RandomFieldsReadAsSscanf) {
    std::mt19937_64 random(20240611);
    std::vector<std::string> fields;
    // Characters that steer scanf's gathering, in random order.
    const std::string alphabet = "0123456789.eEpPxX+-naifINty() \t";
    std::uniform_int_distribution<size_t> length(1, 10);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 6000; ++i) {
        std::string field;
        for (size_t n = length(random); n > 0; --n) {
            field += alphabet[pick(random)];
        }
        fields.push_back(field);
    }
    // Numbers in every printf form, to compare the rounding.
    std::uniform_int_distribution<uint64_t> bits;
    // Taken in turn by i % 6, so each form gets 500 values.
    const char* formats[] = {"%.17g", "%.20e", "%a", "%f", "%.3g", "%.25f"};
    for (int i = 0; i < 3000; ++i) {
        double value = 0.0;
        const uint64_t b = bits(random);
        std::memcpy(&value, &b, sizeof value);
        // The longest text, %.25f of a value near 1e308, has about 336 characters and fits.
        char text[512];
        std::snprintf(text, sizeof text, formats[i % 6], value);
        fields.push_back(text);
    }
    expectReadsAsSscanf(dir_ + "/random.csv", fields);
}

// The expected file is built with printf's %f, so the values test its six decimals: tiny ones lose
// all their digits, a tiny negative one keeps its sign as -0.000000, and 1e300 is written out in
// full.
TEST_F(MatrixCSV, RoundTripThroughToCSV) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {1.23456789, -0.0000004, 1e300, -0.0, quietNaN,  -inf,
                                        2.5e-7,     0.0000005,  -7.0,  42.0, 1.0 / 3.0, 1e-320};
    MatrixRef m = makeMatrix(3, 4, values);
    const std::string path = dir_ + "/out.csv";
    QZLError error{"untouched", 1, "untouched"};
    ASSERT_TRUE(m->toCSV(path, &error));
    EXPECT_EQ(error.code, 1);

    std::string expected;
    for (size_t i = 0; i < values.size(); ++i) {
        char text[400];
        // Four columns, so every fourth value ends its line and the others are followed by a
        // comma.
        std::snprintf(text, sizeof text, (i + 1) % 4 == 0 ? "%f\n" : "%f,", values[i]);
        expected += text;
    }
    EXPECT_EQ(read(path), expected);

    MatrixRef back = Matrix::matrixWithCSV(path, 0, 0, false);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->numRows(), 3u);
    ASSERT_EQ(back->numCols(), 4u);
    for (size_t i = 0; i < values.size(); ++i) {
        char text[400];
        std::snprintf(text, sizeof text, "%f", values[i]);
        // What comes back is the printed value, not the original: 1.23456789 returns as 1.234568.
        EXPECT_EQ(bitsOf(back->dataBuffer()[i]), bitsOf(sscanfValue(text))) << text;
    }

    // A one-column matrix writes one value per line, and the file is
    // truncated first.
    MatrixRef column = makeMatrix(2, 1, {1.5, -2.0});
    // The same path again, now with far less text, so leftovers of the first file would show.
    ASSERT_TRUE(column->toCSV(path));
    EXPECT_EQ(read(path), "1.500000\n-2.000000\n");
}

TEST_F(MatrixCSV, ToCSVReportsFailures) {
    MatrixRef small = makeMatrix(1, 2, {1, 2});
    // Large enough that the writes fail before the close.
    MatrixRef large = Matrix::initWithRows(200, 200);
    ASSERT_NE(large, nullptr);
    struct Case {
        const Matrix* matrix;
        std::string path;
        std::string reason;
    };
    // On /dev/full every write fails for lack of space. Two short values can wait in a buffer
    // until the file is closed, so the small matrix tests that a failed close is reported, and the
    // large one that a failed write is.
    const std::vector<Case> cases = {
        {small.get(), "/dev/full", "No space left on device"},
        {large.get(), "/dev/full", "No space left on device"},
        {small.get(), dir_ + "/no/such/dir.csv", "No such file or directory"},
        {small.get(), dir_, "Is a directory"},
    };
    for (const Case& c : cases) {
        QZLError error;
        EXPECT_FALSE(c.matrix->toCSV(c.path, &error));
        expectQZLError(error, QZLErrorFileWrite, "Unable to write \"" + c.path + "\": " + c.reason);
        EXPECT_FALSE(c.matrix->toCSV(c.path));
    }
}
