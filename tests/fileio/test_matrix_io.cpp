// Writing results: CSV in either layout (a header quoted where a name holds
// a comma, labels beside the samples), the JSON document (NaN as null,
// infinities apart, a summary per column), the figures of a summary, and
// numbers as the shortest text that reads back to them.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CommandTestHelpers.h"
#include "fileio/CSVReader.h"
#include "fileio/MatrixIO.h"
#include "fileio/NumberText.h"

namespace {

using namespace quenzel::cli;
using quenzel::cli::testing::contentOf;
using quenzel::cli::testing::Scratch;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 2 quantities × 3 samples, row-major.
MatrixRef twoByThree(const std::vector<double>& values) {
    // Element q * 3 + s is quantity q of sample s, so {1, 2, 3, 4, 5, 6} makes the second sample 2
    // and 5.
    return Matrix::matrixWithPointer(values.data(), 2, 3);
}

// Works on a copy of the options, so a caller sets the format or header and never a path. The file
// is read back before scratch goes out of scope, since the return value is built first.
std::string written(const Result& result, const OutputOptions& options = {}) {
    const Scratch scratch;
    OutputOptions to = options;
    to.path = scratch / "out";
    writeResult(result, to);
    return contentOf(to.path);
}

TEST(MatrixIO, NumbersAreTheShortestTextThatReadsBackToThem) {
    // The smallest subnormal and the largest double mark both ends of the finite range, and 1.0 /
    // 3 needs many digits to read back.
    const double values[] = {0.1, 1.0 / 3, -2.5e-300, 5e-324, 1.7976931348623157e308, 100, -0.0};
    for (const double value : values) {
        double back = 0;
        ASSERT_TRUE(parseNumber(shortest(value), back)) << shortest(value);
        EXPECT_EQ(back, value) << shortest(value);
        // -0.0 equals 0.0, so the comparison above can't see a lost sign.
        EXPECT_EQ(std::signbit(back), std::signbit(value)) << shortest(value);
    }
    EXPECT_EQ(shortest(0.1), "0.1");
    EXPECT_EQ(shortest(100), "100");
    // One spelling for NaN whatever its sign bit; the reader takes all three.
    EXPECT_EQ(shortest(kNaN), "nan");
    EXPECT_EQ(shortest(-kNaN), "nan");
    EXPECT_EQ(shortest(kInf), "inf");
    EXPECT_EQ(shortest(-kInf), "-inf");
    // Unlike shortest, fixed rounds to a given number of decimals and shows a dash for the NaN and
    // the infinity below.
    EXPECT_EQ(fixed(2.345678, 2), "2.35");
    EXPECT_EQ(fixed(kNaN, 2), "-");
    EXPECT_EQ(fixed(-kInf, 1), "-");
}

// The command's results were std::to_chars's text before the faster writer;
// files and scripts compare them byte for byte, so it stays the reference.
TEST(MatrixIO, ShortestTextIsStdToCharsTextByteForByte) {
    // Reports a mismatch itself and also returns the outcome, so that the loops below can count.
    // The value is printed as hexfloat because that shows its exact bits, whichever decimal text
    // is wrong.
    const auto expectSame = [](double value) {
        char ours[kShortestRoom];
        // The longest shortest-form text of a double has 24 characters, as in
        // -1.7976931348623157e+308, so to_chars can't run out of room here.
        char theirs[64];
        // The second argument bounds the string, so the buffer needs no terminating zero.
        const std::string written(ours, writeShortest(ours, value));
        const std::string reference(theirs, std::to_chars(theirs, theirs + 64, value).ptr);
        EXPECT_EQ(written, reference) << std::hexfloat << value;
        return written == reference;
    };
    // to_chars picks the shorter of fixed and scientific form, and fixed on a tie: 0.001 stays as
    // it is (1e-03 is as long), while 1e-4 becomes 1e-04 because 0.0001 is longer. Several values
    // sit around that switch. Others sit at the border between subnormal and normal numbers, near
    // 2.225e-308, and around 2 to the power of 53, where doubles stop holding every integer.
    const double edges[] = {0.0,
                            -0.0,
                            1,
                            -1,
                            0.1,
                            -0.1,
                            0.5,
                            1e-5,
                            1e-4,
                            0.001,
                            1.5e-4,
                            123456,
                            1e15,
                            1e16,
                            1e21,
                            1e22,
                            1e23,
                            123456700000.0,
                            1234567e5,
                            9007199254740992.0,
                            9007199254740993.0,
                            18014398509481984.0,
                            123456789012345680000.0,
                            5e-324,
                            -5e-324,
                            2.2250738585072014e-308,
                            2.2250738585072009e-308,
                            1.7976931348623157e308,
                            -1.7976931348623157e308,
                            1e100,
                            1e-100,
                            9.999999999999999e22,
                            0.30000000000000004,
                            1.0 / 3,
                            2.0 / 3,
                            224.62128021750553,
                            -0.74300476417714904,
                            5e-7,
                            1e-7,
                            12.5,
                            0.125,
                            1e99,
                            1e-99,
                            kInf,
                            -kInf};
    for (const double value : edges) {
        expectSame(value);
    }
    // Random bit patterns (every exponent, subnormals), decimals of a few
    // digits (shortest text far from 17 digits), integers, and powers of two
    // and ten with their neighbours.
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> uniform(-1000, 1000);
    // Shared by the three loops below: once ten mismatches are counted they all stop, so a broken
    // writer doesn't flood the log.
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 10; ++i) {
        const uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // The reference may spell a NaN with its sign, which this writer doesn't, so NaN is
        // checked apart at the end.
        if (std::isnan(value)) {
            continue;
        }
        // Rounds to three decimals: 224.62128 becomes 224621 and then 224.621.
        const double decimal = std::round(uniform(random) * 1000) / 1000;
        // The exponent runs from -30 to 29. The cast to int comes before the subtraction, which
        // would wrap around in unsigned arithmetic.
        const double scaled = std::round(uniform(random)) * std::pow(10.0, int(random() % 60) - 30);
        // A shift of 0 to 63 bits spreads the integers over all magnitudes instead of leaving
        // nearly all of them close to 2 to the power of 64.
        const double integer = static_cast<double>(random() >> (random() % 64));
        for (const double v : {value, uniform(random), decimal, scaled, integer}) {
            mismatches += expectSame(v) ? 0 : 1;
        }
    }
    // From the smallest subnormal to the highest power of two a double holds. Just below a normal
    // power of two the doubles lie twice as close as above it, so the range of texts that read
    // back is lopsided there.
    for (int e = -1074; e <= 1023 && mismatches < 10; ++e) {
        const double power = std::ldexp(1.0, e);
        for (const double v : {power, std::nextafter(power, 0.0), std::nextafter(power, kInf)}) {
            mismatches += expectSame(v) ? 0 : 1;
        }
    }
    // 1e-324 would round to zero, so the powers start at -323. At the top, 7.5 * 1e308 overflows
    // to infinity, which both writers must spell alike.
    for (int e = -323; e <= 308 && mismatches < 10; ++e) {
        const double power = std::pow(10.0, e);
        for (const double v : {power, std::nextafter(power, 0.0), std::nextafter(power, kInf),
                               -3 * power, 7.5 * power}) {
            mismatches += expectSame(v) ? 0 : 1;
        }
    }
    // NaN keeps its one spelling.
    char text[kShortestRoom];
    EXPECT_EQ(std::string(text, writeShortest(text, -kNaN)), "nan");
}

// A result line of many quantities goes through the writer's buffer in
// pieces: the line is the fields joined by commas all the same.
TEST(MatrixIO, LongSampleLinesAreWholeFieldsJoinedByCommas) {
    std::vector<double> values;
    std::string expected = "light,";
    for (int i = 0; i < 100; ++i) {
        // The exponent sweeps from -20 to 19, so the fields differ in length and their ends don't
        // fall at regular places in a buffer.
        values.push_back(-1.0 / (i + 3) * std::pow(10.0, i % 40 - 20));
        if (i) {
            expected += ',';
        }
        // The expected line is built from shortest, so this test is about the joining alone; the
        // digits are checked above.
        expected += shortest(values.back());
    }
    // One hundred quantities of a single sample, so sample 0 is the whole matrix.
    const MatrixRef matrix = Matrix::matrixWithPointer(values.data(), 100, 1);
    std::string text;
    const std::string label = "light";
    // The label goes in front as the first field, and the line break comes with the line.
    appendSampleLine(text, *matrix, 0, &label);
    EXPECT_EQ(text, expected + "\n");
}

TEST(MatrixIO, CSVHasOneSamplePerLineOrOneQuantityPerLine) {
    Result result;
    result.matrix = twoByThree({1, 2, 3, 0.5, kNaN, kInf});
    result.names = {"u", "v"};
    result.header = true;
    // A line takes one value from each matrix row: the first sample is 1 from u and 0.5 from v.
    EXPECT_EQ(written(result), "u,v\n1,0.5\n2,nan\n3,inf\n");

    result.layout = Layout::SamplesAsColumns;
    // Here the lines are quantities, so the header numbers the samples and the names u and v
    // aren't written.
    EXPECT_EQ(written(result), "s1,s2,s3\n1,2,3\n0.5,nan,inf\n");
    result.header = false;
    EXPECT_EQ(written(result), "1,2,3\n0.5,nan,inf\n");
    // --header asks for the header where the job does not.
    OutputOptions header;
    header.header = true;
    EXPECT_EQ(written(result, header), "s1,s2,s3\n1,2,3\n0.5,nan,inf\n");
}

TEST(MatrixIO, LabelsAndNamesThatHoldACommaOrAQuoteReadBackAsOneField) {
    Result result;
    result.matrix = twoByThree({1, 2, 3, 4, 5, 6});
    result.names = {"Clear, wide", "say \"red\""};
    result.labelName = "light";
    result.labels = {"A", "D65, daylight", "LED \"cool\""};
    result.header = true;
    const std::string text = written(result);
    // A field with a comma or a quote is put in quotes and its inner quotes are doubled; plain A
    // stays bare. The label column comes first, under labelName.
    EXPECT_EQ(text, "light,\"Clear, wide\",\"say \"\"red\"\"\"\n"
                    "A,1,4\n"
                    "\"D65, daylight\",2,5\n"
                    "\"LED \"\"cool\"\"\",3,6\n");
    ReadOptions options;
    // Naming the column makes the reader keep its text as labels instead of parsing it as numbers,
    // and leaves it out of the header.
    options.labelNames = {"light"};
    const Table back = parseTable(text, "back", options);
    EXPECT_EQ(back.header, result.names);
    EXPECT_EQ(back.labels, result.labels);
    // The table holds its values sample by sample, so they come back as 1, 4, 2, 5 and not in the
    // matrix's order.
    EXPECT_EQ(back.values, (std::vector<double>{1, 4, 2, 5, 3, 6}));

    result.layout = Layout::SamplesAsColumns;
    // With samples as columns the labels take the place of s1, s2 and s3, and labelName is left
    // out.
    EXPECT_EQ(written(result), "A,\"D65, daylight\",\"LED \"\"cool\"\"\"\n1,2,3\n4,5,6\n");
}

TEST(MatrixIO, TheJSONDocumentKeepsNaNAndInfinitiesApartAndSummarisesEachColumn) {
    Result result;
    result.job = "lab";
    result.matrix = twoByThree({1, 2, 3, kNaN, kInf, -kInf});
    result.names = {"L", "a"};
    result.summary = true;
    // The second string is JSON text already and goes into the document unquoted, between the
    // values and the summary.
    result.members = {{"white", "[95.047, 100, 108.883]"}};
    OutputOptions json;
    json.format = Format::JSON;
    // For L the 95th percentile lies at position 0.95 * 2 = 1.9 of the sorted values, so 2 + 0.9 *
    // 1 = 2.9. For a, count includes the NaN. Its infinities of both signs have no mean and
    // nothing to interpolate between, hence null, but they do have a maximum. 1e999 is valid JSON
    // that overflows to infinity in a reader using doubles.
    EXPECT_EQ(written(result, json),
              "{\"job\": \"lab\", \"columns\": [\"L\", \"a\"], \"samples\": 3, \"values\": "
              "[[1, null], [2, 1e999], [3, -1e999]], \"white\": [95.047, 100, 108.883], "
              "\"summary\": {\"L\": {\"count\": 3, \"mean\": 2, \"median\": 2, \"p95\": 2.9, "
              "\"max\": 3, \"nan_count\": 0}, \"a\": {\"count\": 3, \"mean\": null, \"median\": "
              "null, \"p95\": null, \"max\": 1e999, \"nan_count\": 1}}}\n");

    result.summary = false;
    result.members.clear();
    result.labelName = "light";
    result.labels = {"A", "B\n", "C"};
    // Labels add two members ahead of the samples, and with the summary off its key is absent
    // altogether.
    EXPECT_EQ(written(result, json),
              "{\"job\": \"lab\", \"columns\": [\"L\", \"a\"], \"label_column\": \"light\", "
              "\"labels\": [\"A\", \"B\\u000a\", \"C\"], \"samples\": 3, \"values\": [[1, null], "
              "[2, 1e999], [3, -1e999]]}\n");
}

TEST(MatrixIO, JSONStringsAreEscapedAndWellFormedWhateverTheirBytes) {
    EXPECT_EQ(jsonString("a\"b\\c\t"), "\"a\\\"b\\\\c\\u0009\"");
    // A byte that is no UTF-8 becomes U+FFFD; good UTF-8 stays as it is.
    EXPECT_EQ(jsonString("x\xff"), "\"x\xef\xbf\xbd\"");
    EXPECT_EQ(jsonString("\xc3\xa9"), "\"\xc3\xa9\"");
    EXPECT_EQ(jsonNumber(kNaN), "null");
    EXPECT_EQ(jsonNumber(-kInf), "-1e999");
    EXPECT_EQ(jsonNumber(0.25), "0.25");
}

TEST(MatrixIO, SummariesLeaveOutNaNAndInterpolateThePercentiles) {
    const double values[] = {4, kNaN, 1, 3, 2, kNaN};
    // Without NaN the sorted values are 1, 2, 3, 4. The median lies at position 0.5 * 3 = 1.5,
    // giving 2.5, and the 95th percentile at 2.85, giving 3 + 0.85 = 3.85.
    const Figures figures = summarise(values, 6);
    EXPECT_EQ(figures.nanCount, 2u);
    EXPECT_EQ(figures.mean, 2.5);
    EXPECT_EQ(figures.median, 2.5);
    EXPECT_DOUBLE_EQ(figures.p95, 3.85);
    EXPECT_EQ(figures.max, 4);

    const double none[] = {kNaN, kNaN};
    // With nothing left to count, the figures are NaN, so that no column looks as if it measured
    // zero.
    const Figures empty = summarise(none, 2);
    EXPECT_EQ(empty.nanCount, 2u);
    EXPECT_TRUE(std::isnan(empty.mean) && std::isnan(empty.median) && std::isnan(empty.p95) &&
                std::isnan(empty.max));
    const double one[] = {7};
    // A single value has no neighbour to interpolate towards and is its own percentile.
    EXPECT_EQ(summarise(one, 1).p95, 7);
}

} // namespace
