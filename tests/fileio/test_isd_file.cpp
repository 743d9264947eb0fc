// The command's strict ISD reader: what it takes (a count line, a data line,
// tab-separated wavelengths and values, CRLF, a byte-order mark, further
// columns left out) and each refusal naming the file and the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandTestHelpers.h"
#include "fileio/ISDFile.h"

namespace {

using namespace quenzel::cli;
using quenzel::cli::testing::commandError;
using quenzel::cli::testing::Scratch;

TEST(ISDFile, ReadsTheCountedDataLinesAfterTheDataLine) {
    const Scratch scratch;
    // The count decides where reading stops: three lines after "Data:" are taken and "trailing
    // text" is never parsed. The byte-order mark is let through although other bytes outside ASCII
    // are refused.
    const std::string path = scratch.write(
        "lamp.isd", "\xEF\xBB\xBFInstrument=spectrometer\r\nNumberOfDataX=3\r\nUnit=W/m2/nm\r\n"
                    "Data:\r\n380\t0.125\r\n385.5\t0.25\textra\r\n391\t1e-3\r\ntrailing text\r\n");
    const MeasuredSpectrum spectrum = readISDFile(path);
    EXPECT_EQ(spectrum.wavelengths, (std::vector<double>{380, 385.5, 391}));
    EXPECT_EQ(spectrum.values, (std::vector<double>{0.125, 0.25, 1e-3}));
}

TEST(ISDFile, EachRefusalNamesTheFileAndTheLine) {
    const Scratch scratch;
    struct Case {
        const char* content;
        const char* message; // after the path
    };
    // Line numbers count from the top of the file, so with two lines before the data the first
    // data line is 3. The count has to be a whole number of at least 1, and fewer lines than it
    // promises are refused. nan and inf do read as numbers, which is why they get a message of
    // their own. For "1,393" the hint about a decimal comma is added; for "x" it is not.
    const Case cases[] = {
        {"Data:\n380\t1\n", ": no line begins with NumberOfDataX=N (is it an ISD file?)"},
        {"NumberOfDataX=0\nData:\n", ":1: 'NumberOfDataX=0': expected the number of data lines "
                                     "(1 or more)"},
        {"NumberOfDataX=2.5\nData:\n", ":1: 'NumberOfDataX=2.5': expected the number of data "
                                       "lines (1 or more)"},
        {"NumberOfDataX=2\n380\t1\n", ": no line beginning with Data after NumberOfDataX=2 (line "
                                      "1)"},
        {"NumberOfDataX=3\nData:\n380\t1\n390\t2\n",
         ": NumberOfDataX=3 (line 1) but 2 lines after the data line"},
        {"NumberOfDataX=2\nData:\n380 1\n390\t2\n",
         ":3: '380 1': expected a wavelength, a tab and a value"},
        {"NumberOfDataX=2\nData:\n380\t1,393\n390\t2\n",
         ":3: '1,393': the value is not a number (a decimal comma? ISD numbers use a decimal "
         "point)"},
        {"NumberOfDataX=2\nData:\n380\tx\n390\t2\n", ":3: 'x': the value is not a number"},
        {"NumberOfDataX=2\nData:\n380\t1\n390\tinf\n", ":4: 'inf': the value must be finite"},
        {"NumberOfDataX=2\nData:\nnan\t1\n390\t2\n", ":3: 'nan': the wavelength must be finite"},
        {"NumberOfDataX=2\nData:\n390\t1\n380\t2\n", ":4: wavelength 380 does not ascend"},
        {"Comment=caf\xc3\xa9\nNumberOfDataX=1\nData:\n380\t1\n",
         ":1: 'Comment=caf\xc3\xa9' is not ASCII text; an ISD file holds ASCII only, its values in "
         "W/m^2/nm"},
    };
    for (const Case& c : cases) {
        // The same path is written over for each case, so the expected message can be built from
        // what write() returns.
        const std::string path = scratch.write("x.isd", c.content);
        EXPECT_EQ(commandError([&] { readISDFile(path); }), path + c.message) << c.content;
    }
    // A file that cannot be opened is reported with its path and the system's reason, without a
    // line number.
    EXPECT_EQ(commandError([&] { readISDFile(scratch / "none.isd"); }),
              scratch / "none.isd" + ": No such file or directory");
}

} // namespace
