// The command's CSV reader: the header and label column it recognises, the
// line ends, marks and quotes it is lenient about, and each refusal naming
// the file, the line and the column at fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CommandTestHelpers.h"
#include "fileio/CSVReader.h"

namespace {

using namespace quenzel::cli;
using quenzel::cli::testing::commandError;
using quenzel::cli::testing::Scratch;

// The fixed name "t.csv" becomes the prefix of the messages, which lets the tests compare whole
// texts without touching the disk.
Table parse(const std::string& text, const ReadOptions& options = {}) {
    return parseTable(text, "t.csv", options);
}

// Text that parses without a refusal comes back as "(no error)", so an input wrongly accepted
// fails the comparison instead of passing unnoticed.
std::string refusal(const std::string& text, const ReadOptions& options = {}) {
    return commandError([&] { parse(text, options); });
}

TEST(CSVReader, AFirstLineWithoutNumbersIsTheHeader) {
    const Table table = parse("X, Y ,Z\n1,2,3\n4,5,6\n");
    EXPECT_EQ(table.header, (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(table.headerLine, 1u);
    EXPECT_EQ(table.rows, 2u);
    EXPECT_EQ(table.cols, 3u);
    EXPECT_EQ(table.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(table.lineOfRow, (std::vector<uint64_t>{2, 3}));

    // One number, or one empty field, makes the first line data.
    const Table data = parse("1,2\n");
    EXPECT_TRUE(data.header.empty());
    // Lines count from 1, which leaves 0 free to mean that there is no header.
    EXPECT_EQ(data.headerLine, 0u);
    EXPECT_EQ(refusal("X,\n1,2\n"), "t.csv:1:1: 'X' is not a number");
    EXPECT_EQ(refusal("X,1\n1,2\n"), "t.csv:1:1: 'X' is not a number");
}

TEST(CSVReader, LineEndsMarksQuotesAndTrailingBlankLinesAreTakenAsUsersWriteThem) {
    const std::vector<double> expected{1.5, -2, 3e-3, 4, 5, 6};
    // The byte-order mark is a literal of its own because a hex escape takes in all hex digits
    // that follow: "\xBF1" would be read as one escape. That text also ends without a line end,
    // and the one after it ends in lines of blanks and tabs that must not count as rows.
    const char* texts[] = {
        "1.5,-2,3e-3\n4,5,6\n",
        "1.5,-2,3e-3\r\n4,5,6\r\n",
        "\xEF\xBB\xBF"
        "1.5,-2,3e-3\n4,5,6",
        "1.5,-2,3e-3\n4,5,6\n\n  \n\t\n",
        "\"1.5\", \"-2\" ,+3e-3\n4,5,6\n",
    };
    for (const char* text : texts) {
        const Table table = parse(text);
        EXPECT_EQ(table.values, expected) << text;
        EXPECT_EQ(table.rows, 2u) << text;
    }
    // A quoted header name keeps its comma, and "" stands for one quote.
    const Table quoted = parse("\"a,b\",\"say \"\"hi\"\"\"\n1,2\n");
    EXPECT_EQ(quoted.header, (std::vector<std::string>{"a,b", "say \"hi\""}));
}

TEST(CSVReader, EachRefusalNamesTheFileTheLineAndTheColumn) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"1,2,3\n4,x5,6\n", "t.csv:2:2: 'x5' is not a number"},
        {"1,2,3\n4,5.0.1,6\n", "t.csv:2:2: '5.0.1' is not a number"},
        // Tabs are no separator: the field is named before the line's length.
        {"1,2,3\n4\t5\t6\n", "t.csv:2:1: '4\t5\t6' is not a number"},
        {"1,2\n1e400,2\n", "t.csv:2:1: '1e400' is beyond the range of doubles (magnitude at most "
                           "1.7976931348623157e308)"},
        {"1,2,3\n4,5\n", "t.csv:2: 2 fields, expected 3 as on line 1"},
        {"X,Y\n1,2\n3,4,5\n", "t.csv:3: 3 fields, expected 2 as on line 2"},
        {"1,2\n\n3,4\n", "t.csv:2: empty line"},
        {"X,Y,Z\n", "t.csv: no data after the header line"},
        {"\n\n", "t.csv: no data"},
        {"1,\"2\"5\n", "t.csv:1:2: '\"2\"5': text after the closing quote"},
        {"1,\"2\n", "t.csv:1:2: '\"2': a quoted field without its closing quote"},
        {"1,2\"5\n", "t.csv:1:2: '2\"5': a double quote inside a field that is not quoted"},
        {"1,+-2\n", "t.csv:1:2: '+-2' is not a number"},
        // Semicolons as separators (a locale with a decimal comma) are named.
        {"X;Y;Z\n1;2;3\n", "t.csv:2:1: '1;2;3' is not a number; the file seems to use ';' as "
                           "its separator, the command reads ','"},
        {"1,5;2,5;3\n", "t.csv:1:2: '5;2' is not a number; the file seems to use ';' as its "
                        "separator, the command reads ','"},
        {"1;2;3\n", "t.csv: no data after the header line; the file seems to use ';' as its "
                    "separator, the command reads ','"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.text), c.message) << c.text;
    }
    // One byte over the limit. The field consists of digits and would also be far beyond the range
    // of doubles, so the message shows that the length is tested before the number.
    EXPECT_EQ(refusal("1," + std::string(kMaxFieldBytes + 1, '1') + "\n"),
              "t.csv:1:2: a field longer than 4096 bytes");
}

TEST(CSVReader, EmptyFieldsReadAsNaNAndTheFirstIsNoted) {
    // The comma at the end of "400,1," opens a third, empty field, so the row still has three
    // columns and is not refused as short.
    const Table table = parse("nm,A,B\n400,1,\n410,,2\n");
    ASSERT_EQ(table.values.size(), 6u);
    EXPECT_TRUE(std::isnan(table.at(0, 2)));
    EXPECT_TRUE(std::isnan(table.at(1, 1)));
    // The position counts lines and columns from 1 as in the messages, while at(0, 2) counts from
    // 0. The second gap, at 3:2, does not replace the first.
    EXPECT_EQ(table.firstEmpty, "t.csv:2:3");
    EXPECT_TRUE(parse("1,2\n").firstEmpty.empty());
}

TEST(CSVReader, SkippedLinesAndColumnsKeepTheFilesNumbering) {
    ReadOptions options;
    options.skipRows = 2;
    options.skipCols = 1;
    const Table table = parse("instrument log\n# 2024\nid,X,Y\nr1,1,2\nr2,3,4\n", options);
    EXPECT_EQ(table.header, (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(table.headerLine, 3u);
    EXPECT_EQ(table.values, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(table.lineOfRow, (std::vector<uint64_t>{4, 5}));
    // With one column skipped, data column 0 is the file's column 2, which is the number a user
    // sees in a spreadsheet. The refusal below relies on the same shift: x is data column 1 and is
    // reported as column 3.
    EXPECT_EQ(table.fileColumn(0), 2u);
    EXPECT_EQ(refusal("instrument log\n# 2024\nid,X,Y\nr1,1,2\nr2,3,x\n", options),
              "t.csv:5:3: 'x' is not a number");

    options.skipRows = 0;
    options.skipCols = 2;
    // At least one column has to remain, so a line with exactly as many fields as are skipped is
    // already refused.
    EXPECT_EQ(refusal("1,2\n", options), "t.csv:1: 2 fields, not more than --skip-cols 2");
    // This text changes the wording of the message only; the number of columns skipped is still
    // skipCols.
    options.skipColsText = "--skip-cols counts=2";
    EXPECT_EQ(refusal("1,2\n", options), "t.csv:1: 2 fields, not more than --skip-cols counts=2");
}

TEST(CSVReader, ALabelColumnIsTextBesideTheNumbersAndKeepsTheColumnsApart) {
    ReadOptions options;
    options.labelNames = {"light", "name"};
    const Table table = parse("X,Light,Y,Z\n1,A,2,3\n4,\"D65, daylight\",5,6\n", options);
    // The label is found regardless of letter case but reported as the header spells it.
    EXPECT_EQ(table.labelName, "Light");
    EXPECT_EQ(table.labelColumn, 2u);
    EXPECT_EQ(table.labels, (std::vector<std::string>{"A", "D65, daylight"}));
    // The label column is taken out of the header and the values alike, so data columns stay
    // contiguous and code that reads numbers needs no special case for it.
    EXPECT_EQ(table.header, (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(table.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Data column 1 (Y) is the file's third column: the label stands before it.
    EXPECT_EQ(table.fileColumn(0), 1u);
    EXPECT_EQ(table.fileColumn(1), 3u);
    EXPECT_EQ(refusal("X,Light,Y,Z\n1,A,x,3\n", options), "t.csv:2:3: 'x' is not a number");

    // Without this flag a missing label column is no error. The three refusals below cover a
    // header that lacks the name, a file without a header, and a label column with no numbers
    // beside it; the first name in labelNames is the one quoted.
    options.labelRequired = true;
    EXPECT_EQ(refusal("X,Y,Z\n1,2,3\n", options),
              "t.csv: no label column light in the header line");
    EXPECT_EQ(refusal("1,2,3\n", options), "t.csv: no label column light (no header line)");
    EXPECT_EQ(refusal("light\nA\n", options), "t.csv: no numbers beside the label column light");
}

TEST(CSVReader, NumbersAreWholeNumbersOrNothing) {
    struct Case {
        const char* text;
        bool number;
        double value;
    };
    // Too small is accepted and too large is not: 1e-400 rounds to 0 and 1e-320 stays a subnormal,
    // but 1e400 has no finite double. Spaces around a number are dropped, a tab is not.
    const Case cases[] = {
        {"1.5", true, 1.5},  {"  -2 ", true, -2}, {"+3", true, 3},    {"1e-320", true, 1e-320},
        {"1e-400", true, 0}, {"1e400", false, 0}, {"1.5x", false, 0}, {"", false, 0},
        {"+", false, 0},     {"+-1", false, 0},   {"0x10", false, 0}, {"1,5", false, 0},
        {"\t1", false, 0},
    };
    for (const Case& c : cases) {
        // The start value matches no expected result, so a number reported as read but never
        // stored is noticed, even where the result is 0.
        double value = -99;
        EXPECT_EQ(parseNumber(c.text, value), c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    double value = 0;
    // NaN and infinities pass as numbers here, so a caller that needs finite values has to test
    // for them itself.
    EXPECT_TRUE(parseNumber("nan", value));
    EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(parseNumber("-inf", value));
    EXPECT_TRUE(std::isinf(value) && value < 0);
}

// Rows after the first are read in one pass when they are plain numbers and
// commas, else field by field; a field reads to the same number, or the same
// refusal, either way (the padded field takes the field-by-field path).
TEST(CSVReader, APlainRowReadsAsTheSameFieldsWithSpacesAroundThem) {
    // Several entries sit on rounding edges. Half the smallest subnormal lies between
    // 2.4703282292062327e-324 and 2.4703282292062328e-324, so the first rounds to 0 and the second
    // to 5e-324. 9007199254740993 is 2^53 + 1, a tie that goes to the even neighbour
    // 9007199254740992.
    const char* fields[] = {"1.5",
                            "-0",
                            "224.62128021750553",
                            "5e-324",
                            "1e-320",
                            "1e-400",
                            "1e400",
                            "-1e400",
                            "nan",
                            "-nan",
                            "inf",
                            "-inf",
                            "infinity",
                            "nan(1)",
                            ".5",
                            "5.",
                            "-.5e3",
                            "1e",
                            "1e+",
                            "0x10",
                            "+3",
                            "-",
                            "1_0",
                            "1.5x",
                            "1.7976931348623157e308",
                            "2.4703282292062328e-324",
                            "2.4703282292062327e-324",
                            "-1e-400",
                            "0.1000000000000000055511151231257827",
                            "9007199254740993",
                            "1e-",
                            "--1",
                            "1e5e5",
                            "1.5.5",
                            "12345678901234567890123"};
    for (const char* field : fields) {
        // The row 1,1 comes first because the one-pass reading starts after the first row. The
        // field then stands once at the start of a row and once at the end, where a comma and a
        // line end follow it.
        const std::string plain = std::string("1,1\n") + field + ",2\n3," + field + "\n";
        const std::string padded = std::string("1,1\n ") + field + " ,2\n3, " + field + "\n";
        const std::string plainError = commandError([&] { parse(plain); });
        // The messages have to agree in full, so the padding must show neither in the quoted field
        // nor in the column number.
        EXPECT_EQ(plainError, commandError([&] { parse(padded); })) << field;
        if (plainError == "(no error)") {
            const std::vector<double> a = parse(plain).values;
            const std::vector<double> b = parse(padded).values;
            // This has to stop the test on a difference, since the comparison below reads a.size()
            // values from both vectors.
            ASSERT_EQ(a.size(), b.size()) << field;
            // Bytes are compared because == would fail for two equal NaNs and would hide the
            // difference between -0 and 0.
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << field;
        }
    }
    // Lengths, empty fields and quotes on plain-looking rows.
    EXPECT_EQ(refusal("1,2\n3,4,\n"), "t.csv:2: 3 fields, expected 2 as on line 1");
    EXPECT_EQ(refusal("1,2\n3,4\n5\n"), "t.csv:3: 1 fields, expected 2 as on line 2");
    const Table table = parse("1,2\n3,\n\"4\",5\n");
    EXPECT_EQ(table.firstEmpty, "t.csv:2:2");
    EXPECT_EQ(table.at(2, 0), 4);
}

TEST(CSVReader, FilesThatCannotBeReadAreNamedWithTheSystemsReason) {
    const Scratch scratch;
    EXPECT_EQ(commandError([&] { readTable(scratch / "missing.csv", {}); }),
              scratch / "missing.csv" + ": No such file or directory");
    // Joining an empty name gives the scratch directory itself, a path that exists but cannot be
    // read as a file.
    EXPECT_EQ(commandError([&] { readTable(scratch / "", {}); }),
              scratch / "" + ": Is a directory");
    EXPECT_EQ(commandError([&] { readTable("", {}); }), "an empty file name");
    // The length is passed because the text holds a NUL that would end a C string early: 4 bytes
    // for the first line, then 3, the comma, the NUL, 4 and the line end make 9. The literal is
    // split so that "\0" and the digit 4 are not read as one octal escape.
    const std::string binary = scratch.write("utf16.csv", std::string("1,2\n3,\0"
                                                                      "4\n",
                                                                      9));
    EXPECT_EQ(commandError([&] { readTable(binary, {}); }),
              binary + ":2: a NUL byte; not CSV text");
    const std::string good = scratch.write("good.csv", "X,Y\n1,2\n");
    const Table table = readTable(good, {});
    EXPECT_EQ(table.source, good);
    EXPECT_EQ(table.values, (std::vector<double>{1, 2}));
}

} // namespace
