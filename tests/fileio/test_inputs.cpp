// The command's inputs: samples as rows or as columns, decided by a request,
// a header naming the quantity or a label column, else the shape where one
// layout alone fits, with the refusals of each; and spectra files, with a
// wavelength column or on the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CommandTestHelpers.h"
#include "fileio/Inputs.h"

namespace {

using namespace quenzel::cli;
using quenzel::cli::testing::commandError;
using quenzel::cli::testing::Scratch;

// Runs the same two steps as a file would, parsing and then choosing the layout, so refusals from
// either step reach the tests with the same "t.csv" prefix.
Samples samplesOf(const std::string& text, const Quantity& quantity,
                  const LayoutRequest& request = {}, const ReadOptions& options = {}) {
    return samplesOfTable(parseTable(text, "t.csv", options), quantity, request);
}

std::string refusal(const std::string& text, const Quantity& quantity,
                    const LayoutRequest& request = {}, const ReadOptions& options = {}) {
    return commandError([&] { samplesOf(text, quantity, request, options); });
}

// Row r of a matrix.
std::vector<double> row(const MatrixRef& m, uint64_t r) {
    // Samples are stored with one row per component and one column per sample, so row 0 of an XYZ
    // matrix holds the X of all samples. data()[r] is a pointer to the start of row r.
    return std::vector<double>(m->data()[r], m->data()[r] + m->numCols());
}

LayoutRequest asRows() {
    LayoutRequest request;
    request.all = Layout::SamplesAsRows;
    return request;
}

LayoutRequest asColumns() {
    LayoutRequest request;
    request.all = Layout::SamplesAsColumns;
    return request;
}

TEST(Inputs, TheShapeDecidesWhereOneLayoutAloneFits) {
    // Two samples of X, Y, Z, one per line: the library's 3 x 2.
    const Samples rows = samplesOf("1,2,3\n4,5,6\n", kXYZ);
    EXPECT_EQ(rows.layout, Layout::SamplesAsRows);
    ASSERT_EQ(rows.matrix->numRows(), 3u);
    EXPECT_EQ(row(rows.matrix, 0), (std::vector<double>{1, 4}));
    EXPECT_EQ(row(rows.matrix, 2), (std::vector<double>{3, 6}));
    EXPECT_EQ(rows.lineOfSample, (std::vector<uint64_t>{1, 2}));
    // The argument counts from 0, while the text counts samples and lines from 1.
    EXPECT_EQ(rows.describe(1), "sample 2 (line 2)");

    // The same numbers as three lines of two: samples as columns, as written.
    const Samples columns = samplesOf("1,4\n2,5\n3,6\n", kXYZ);
    EXPECT_EQ(columns.layout, Layout::SamplesAsColumns);
    EXPECT_EQ(row(columns.matrix, 0), (std::vector<double>{1, 4}));
    EXPECT_EQ(row(columns.matrix, 2), (std::vector<double>{3, 6}));
    // With samples as columns a sample spreads over several lines, so there is no line to record
    // and describe() leaves it out.
    EXPECT_TRUE(columns.lineOfSample.empty());
    EXPECT_EQ(columns.describe(1), "sample 2");

    // Four channels on a line, or five lines of counts.
    EXPECT_EQ(samplesOf("1,2,3,4\n", kCounts).layout, Layout::SamplesAsRows);
    // Counts accept 4 or 5 values per sample, so five lines of one number can only be one sample
    // standing as a column.
    EXPECT_EQ(samplesOf("1\n2\n3\n4\n5\n", kCounts).layout, Layout::SamplesAsColumns);
    // One lux is one sample whatever the layout.
    EXPECT_EQ(samplesOf("250\n", kLux).matrix->numCols(), 1u);
}

TEST(Inputs, AHeaderNamingTheQuantityTakesItsColumnsByName) {
    // Three lines of three numbers would be refused as ambiguous by shape alone; the header
    // settles the layout and also the order, moving X from the file's second column to row 0.
    const Samples samples = samplesOf("Z,X,Y\n3,1,2\n6,4,5\n9,7,8\n", kXYZ);
    EXPECT_EQ(samples.layout, Layout::SamplesAsRows);
    EXPECT_TRUE(samples.hadHeader);
    EXPECT_EQ(row(samples.matrix, 0), (std::vector<double>{1, 4, 7}));
    EXPECT_EQ(row(samples.matrix, 1), (std::vector<double>{2, 5, 8}));
    EXPECT_EQ(row(samples.matrix, 2), (std::vector<double>{3, 6, 9}));

    // Numbered channels in any order are put in the order of their numbers.
    const Samples counts = samplesOf("ch2,ch1,ch4,ch3\n20,10,40,30\n", kCounts);
    EXPECT_TRUE(counts.numberedChannels);
    // The names are reordered together with the values, so name i still describes row i: ch1 stood
    // second in the file with the value 10 and is now first.
    EXPECT_EQ(counts.channelNames, (std::vector<std::string>{"ch1", "ch2", "ch3", "ch4"}));
    EXPECT_EQ(row(counts.matrix, 0), (std::vector<double>{10}));
    EXPECT_EQ(row(counts.matrix, 3), (std::vector<double>{40}));
}

TEST(Inputs, ALabelColumnMeansSamplesAsRowsAndTravelsWithThem) {
    ReadOptions options;
    options.labelNames = {"light"};
    // Again 3 x 3 numbers, with the header and the label column pointing to rows. The label column
    // is not counted among the three.
    const Samples samples =
        samplesOf("light,X,Y,Z\nA,1,2,3\nB,4,5,6\nC,7,8,9\n", kXYZ, {}, options);
    EXPECT_EQ(samples.layout, Layout::SamplesAsRows);
    EXPECT_EQ(samples.labelName, "light");
    EXPECT_EQ(samples.labels, (std::vector<std::string>{"A", "B", "C"}));
    // A request that contradicts the label column is refused instead of one silently winning over
    // the other.
    EXPECT_EQ(refusal("light,X,Y,Z\nA,1,2,3\n", kXYZ, asColumns(), options),
              "t.csv: the label column light names one sample per line; it does not fit "
              "samples as columns");
    EXPECT_EQ(refusal("light,X,Y\nA,1,2\n", kXYZ, {}, options),
              "t.csv: 1 x 2 numbers; samples as rows (one per line, as the header says) need 3 "
              "columns");
}

TEST(Inputs, ShapesThatFitNoLayoutOrBothAreRefusedNamingTheFlags) {
    LayoutRequest perInput;
    // This changes which flags the message suggests: --rows XYZ in place of --samples-as-rows. The
    // table is ambiguous either way.
    perInput.perInput = true;
    struct Case {
        const char* text;
        const Quantity* quantity;
        LayoutRequest request;
        const char* message;
    };
    // An explicit request is not overruled by the shape: 3 x 2 fits as columns, but asked for as
    // rows it is refused. Under a request for rows a bad header is faulted at its column, while
    // without one x, y, Y is reported as a whole. The reader lets an empty field through as NaN;
    // for samples it is refused here, at the position the reader noted.
    const Case cases[] = {
        {"1,2,3\n4,5,6\n7,8,9\n",
         &kXYZ,
         {},
         "t.csv: 3 x 3 numbers fit both layouts (3 values per sample); give --samples-as-rows "
         "or --samples-as-columns"},
        {"1,2,3\n4,5,6\n7,8,9\n", &kXYZ, perInput,
         "t.csv: 3 x 3 numbers fit both layouts (3 values per sample); give --rows XYZ or "
         "--columns XYZ"},
        {"1,2\n3,4\n",
         &kXYZ,
         {},
         "t.csv: 2 x 2 numbers; expected 3 values per sample (3 columns, or 3 rows)"},
        {"1,2,3\n",
         &kCounts,
         {},
         "t.csv: 1 x 3 numbers; expected 4 or 5 values per sample (4 or 5 columns, or 4 or 5 "
         "rows)"},
        {"1,2\n3,4\n5,6\n", &kXYZ, asRows(),
         "t.csv: 3 x 2 numbers; samples as rows need 3 columns"},
        {"1,2,3\n", &kXYZ, asColumns(), "t.csv: 1 x 3 numbers; samples as columns need 3 rows"},
        // The wrong file, told by its header, is not read by its shape.
        {"x,y,Y\n0.3,0.3,100\n", &kXYZ, {}, "t.csv: the header names x, y, Y; expected X, Y, Z"},
        {"X,Y,Q\n1,2,3\n", &kXYZ, asRows(),
         "t.csv:1:3: unknown column 'Q'; expected X, Y, Z in any order"},
        {"X,Y,X\n1,2,3\n", &kXYZ, asRows(),
         "t.csv:1:3: column 'X' repeats column 1 ('X'); expected X, Y, Z in any order"},
        {"1,,3\n", &kXYZ, {}, "t.csv:1:2: '' is not a number (empty field)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.text, *c.quantity, c.request), c.message) << c.text;
    }
}

TEST(Inputs, ARequestForOneInputOverridesTheGlobalLayout) {
    LayoutRequest request;
    request.all = Layout::SamplesAsColumns;
    // Inputs are listed by name, and those not listed fall back to all. Hence XYZ becomes rows
    // while lux keeps columns.
    request.rows = {"XYZ"};
    EXPECT_EQ(request.forInput("XYZ"), Layout::SamplesAsRows);
    EXPECT_EQ(request.forInput("lux"), Layout::SamplesAsColumns);
    // 3 x 3 is ambiguous alone; the request settles it.
    EXPECT_EQ(samplesOf("1,2,3\n4,5,6\n7,8,9\n", kXYZ, request).layout, Layout::SamplesAsRows);
}

TEST(Inputs, TheFirstLinesSettleAStreamAsRowsOnlyWhenNoLaterLineCouldChangeIt) {
    const auto firstLines = [](const std::string& text) { return parseTable(text, "t.csv", {}); };
    // Four lines of three could still become three lines of N as columns.
    EXPECT_FALSE(settlesAsRows(firstLines("1,2,3\n4,5,6\n7,8,9\n"), kXYZ, {}));
    // Samples as columns need exactly three lines, so the fourth line rules them out. After three
    // lines the input could still end there as 3 x 3, which fits both layouts.
    EXPECT_TRUE(settlesAsRows(firstLines("1,2,3\n4,5,6\n7,8,9\n1,2,3\n"), kXYZ, {}));
    EXPECT_TRUE(settlesAsRows(firstLines("X,Y,Z\n1,2,3\n"), kXYZ, {}));
    EXPECT_TRUE(settlesAsRows(firstLines("1,2,3\n"), kXYZ, asRows()));
    // Known to be columns is still false: a sample is then complete only when the last line has
    // been read, so nothing can be handed on early.
    EXPECT_FALSE(settlesAsRows(firstLines("1,2,3\n"), kXYZ, asColumns()));
    // An error is no settlement: the whole input is read and refused.
    EXPECT_FALSE(settlesAsRows(firstLines("1,2\n"), kXYZ, {}));
}

// Spectra files on the grid 400, 405, 410 nm.
class SpectraFiles : public ::testing::Test {
  protected:
    // Three wavelengths, (410 - 400) / 5 + 1, so a spectrum on the grid has three values and 3 x 3
    // is the ambiguous shape in these tests.
    const Grid grid{400, 410, 5};
    Scratch scratch;

    // Writes over the same s.csv on each call and refills names and coverage, so these two
    // describe the latest read only.
    SpectraRef read(const std::string& content, Layout layout = Layout::Unknown,
                    const ReadOptions& options = {}) {
        return readSpectraFile(scratch.write("s.csv", content), grid, layout, options, &names,
                               &coverage);
    }
    std::string refusal(const std::string& content, Layout layout = Layout::Unknown) {
        return commandError([&] { read(content, layout); });
    }
    // "s.csv" in messages stands for the file's path.
    std::string at(const std::string& rest) const { return scratch / "s.csv" + rest; }

    // Both lists start with a stale entry, so a reader that appended instead of replacing would
    // fail the checks on names and sizes.
    std::vector<std::string> names{"left over"};
    std::vector<SpectrumCoverage> coverage{{"left over", 0, 0, 0}};
};

std::vector<double> spectrum(const SpectraRef& spectra, uint64_t s) {
    const MatrixRef data = spectra->spectralData();
    // Spectra lie the other way round from samples: one row per spectrum and one column per
    // wavelength.
    return std::vector<double>(data->data()[s], data->data()[s] + data->numCols());
}

TEST_F(SpectraFiles, AWavelengthColumnGivesASpectrumPerOtherColumnWithItsCoverage) {
    // The last line ends in a comma, so "light" has no value at 410. With a wavelength column that
    // is allowed, whereas a spectrum on the grid is refused for an empty field.
    const SpectraRef spectra = read("nm,A,light\n400,1,4\n405,2,5\n410,3,\n");
    ASSERT_EQ(spectra->numPopulatedSpectra(), 2u);
    EXPECT_EQ(spectrum(spectra, 0), (std::vector<double>{1, 2, 3}));
    // "light" is a spectrum's name here, not a label column.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "light"}));
    ASSERT_EQ(coverage.size(), 2u);
    EXPECT_EQ(coverage[0].what, at(" (A)"));
    EXPECT_EQ(coverage[0].first, 400);
    EXPECT_EQ(coverage[0].last, 410);
    // The empty field is a missing value: the second spectrum ends at 405.
    EXPECT_EQ(coverage[1].last, 405);

    // The wavelength column may stand anywhere and be named in several ways.
    for (const char* name : {"Wavelength (nm)", "lambda", "wl_nm", "NM"}) {
        // The wavelength column stands second here. Were its name not recognised, the 3 x 2
        // numbers would still fit the grid as columns and yield two spectra, which is why the
        // names are checked and not just the absence of an error.
        read(std::string("A,") + name + "\n1,400\n2,405\n3,410\n");
        EXPECT_EQ(names, (std::vector<std::string>{"A"})) << name;
    }
}

TEST_F(SpectraFiles, SpectraOnTheGridAreOnePerLineOrOnePerColumn) {
    // Two lines of three fit the grid only as one spectrum per line, since the other layout needs
    // three lines.
    const SpectraRef perLine = read("1,2,3\n4,5,6\n");
    ASSERT_EQ(perLine->numPopulatedSpectra(), 2u);
    EXPECT_EQ(spectrum(perLine, 1), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(names, (std::vector<std::string>{"spectrum 1", "spectrum 2"}));
    // Tells names the reader numbered itself from names a header gave, so that callers can treat
    // the two differently.
    EXPECT_TRUE(isMadeUpSpectrumName(names[0]));
    ASSERT_EQ(coverage.size(), 2u);
    EXPECT_EQ(coverage[1].what, at(" (spectrum 2)"));
    // Without a wavelength column the values are taken to lie on the grid, so the coverage runs to
    // its last wavelength.
    EXPECT_EQ(coverage[1].last, 410);

    const SpectraRef perColumn = read("A,B\n1,4\n2,5\n3,6\n");
    ASSERT_EQ(perColumn->numPopulatedSpectra(), 2u);
    EXPECT_EQ(spectrum(perColumn, 1), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(isMadeUpSpectrumName(names[0]));

    // 3 x 3 fits both: a flag decides.
    EXPECT_EQ(spectrum(read("1,2,3\n4,5,6\n7,8,9\n", Layout::SamplesAsColumns), 0),
              (std::vector<double>{1, 4, 7}));
    EXPECT_EQ(spectrum(read("1,2,3\n4,5,6\n7,8,9\n", Layout::SamplesAsRows), 0),
              (std::vector<double>{1, 2, 3}));
}

TEST_F(SpectraFiles, EachRefusalNamesTheFileAndWhereItIsWrong) {
    struct Case {
        const char* content;
        Layout layout;
        std::string message;
    };
    // Wavelengths have to ascend strictly, so a second 400 is refused. An empty wavelength is
    // reported as nan, because unlike a value it cannot be missing. A written nan and an empty
    // field both read as NaN but get different messages, "'nan'" and "''", so that users can find
    // what they typed.
    const Case cases[] = {
        {"nm,A\n400,1\n405,2\n", Layout::SamplesAsRows,
         ": a wavelength column means one wavelength per line; it does not fit "
         "--samples-as-rows"},
        {"nm\n400\n405\n", Layout::Unknown, ": a wavelength column and no spectra"},
        {"nm,A\n400,1\n400,2\n", Layout::Unknown, ":3:1: wavelength 400 does not ascend"},
        {"nm,A\n400,1\n,2\n410,3\n", Layout::Unknown, ":3:1: wavelength nan is not finite"},
        {"nm,A\n400,1\n405,inf\n", Layout::Unknown, ":3:2: 'inf': a spectrum needs finite values"},
        {"1,nan,3\n", Layout::Unknown, ":1:2: 'nan': a spectrum needs finite values"},
        {"1,,3\n", Layout::Unknown, ":1:2: '' is not a number (empty field)"},
        {"1,2,3\n4,5,6\n7,8,9\n", Layout::Unknown,
         ": 3 x 3 numbers fit both one spectrum per line and one wavelength per line; give "
         "--samples-as-rows or --samples-as-columns"},
        {"1,2\n3,4\n", Layout::Unknown,
         ": 2 x 2 numbers; expected the 3 wavelengths of the grid in every line (one spectrum "
         "per line), or a header naming a wavelength column"},
        {"1,2,3\n4,5,6\n", Layout::SamplesAsColumns,
         ": 2 x 3 numbers; expected the 3 wavelengths of the grid as lines (one wavelength per "
         "line), or a header naming a wavelength column"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.content, c.layout), at(c.message)) << c.content;
    }
}

} // namespace
