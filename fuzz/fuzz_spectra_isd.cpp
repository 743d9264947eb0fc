// Spectra::addSpectrumFromISD against a model of the ISD format: the same
// error code (and text, where it names lines) in the documented order, or
// the same spectrum as adding the file's pairs directly; a failed add leaves
// the Spectra exactly as it was, and a successful one changes only its new
// row and count.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

namespace {

// Works out from the raw bytes what adding an ISD file must do, then holds addSpectrumFromISD to
// it. isdModel yields either an error code with its text or the wavelength and value pairs, and
// check applies that one expectation to three Spectra: one with a free slot after a filled one, a
// full one and an empty one on a small grid. For readable pairs the expected matrix comes from a
// twin Spectra with the same start, to which the pairs are added directly. The twin may refuse
// them too, and its error is then the expected one.
struct IsdExpectation {
    long code = 0; // 0: the pairs below are added
    std::string description;
    std::vector<double> wavelengths;
    std::vector<double> values;
};

// compare takes at most the characters the line has, so a line shorter than the prefix is simply
// unequal.
bool startsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The documented reading of a number: after optional white space and sign, a
// hexadecimal prefix reads 0; otherwise strtod's number, or 0 without one.
double leadingNumber(const char* text) {
    // This scan only looks for a hexadecimal prefix. strtod below starts again from the beginning
    // of the text and skips the white space itself.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    // strtod would read "0x10" as 16, where the format's reading is 0. The sign survives: "-0x10"
    // gives -0.0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        return negative ? -0.0 : 0.0;
    }
    char* end = nullptr;
    // strtod also accepts "inf" and "nan", and turns "1e999" into infinity, which is how the
    // finiteness checks in isdModel can be reached.
    const double v = std::strtod(text, &end);
    return end == text ? 0.0 : v;
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The checks run in a fixed order and the first failure decides: count line, count, data begin
// line, number of lines, tabs, then the numbers themselves. Moving one changes which error a file
// with several faults is expected to give.
IsdExpectation isdModel(const std::string& content, const std::string& path) {
    IsdExpectation out;
    std::vector<std::string> lines;
    bool ascii = true;
    for (char c : content) {
        // char may be signed, so without the cast a byte above 127 could be negative and pass. One
        // such byte leaves lines empty, and the file then fails for want of a count line.
        ascii = ascii && static_cast<unsigned char>(c) <= 127;
    }
    if (ascii && !content.empty()) {
        lines.emplace_back();
        for (char c : content) {
            if (c == '\n') {
                lines.emplace_back();
            } else {
                lines.back().push_back(c);
            }
        }
        // A newline at the very end closes the last line and starts no new one: "a\nb\n" is two
        // lines, while "a\n\n" is "a" and an empty line.
        if (content.back() == '\n') {
            lines.pop_back();
        }
    }
    size_t countLine = 0;
    while (countLine < lines.size() && !startsWith(lines[countLine], "NumberOfDataX=")) {
        ++countLine;
    }
    if (countLine == lines.size()) {
        out.code = QZLErrorISDCountToken;
        out.description = "Unable to find wavelength count token in ISD file.";
        return out;
    }
    // 14 is the length of "NumberOfDataX=", so the number starts right behind the equals sign.
    const char* countText = lines[countLine].c_str() + 14;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // condemn a good count.
    errno = 0;
    const long count = std::strtol(countText, &end, 10);
    // Text after the digits is allowed: "12abc" counts as 12. No digits, zero, a negative number
    // or one above INT32_MAX is refused.
    if (end == countText || errno == ERANGE || count <= 0 || count > INT32_MAX) {
        out.code = QZLErrorISDRowCount;
        out.description = "Unable to retrieve a valid row count from ISD file.";
        return out;
    }
    // The search starts below the count line, so a line beginning with "Data" above it does not
    // count.
    size_t dataLine = countLine + 1;
    while (dataLine < lines.size() && !startsWith(lines[dataLine], "Data")) {
        ++dataLine;
    }
    if (dataLine == lines.size()) {
        out.code = QZLErrorISDDataToken;
        out.description = "Unable to find data begin token in ISD file.";
        return out;
    }
    // dataLine is a valid index here, so the subtraction cannot wrap. With 10 lines and the begin
    // line at index 6, 3 lines are available.
    const size_t available = lines.size() - dataLine - 1;
    // Checked before the loop, which relies on it: every index up to count stays inside lines.
    // Lines beyond the announced count are ignored.
    if (available < static_cast<size_t>(count)) {
        out.code = QZLErrorISDShortData;
        out.description = "ISD file \"" + path + "\" announces " + std::to_string(count) +
                          " data lines, but only " + std::to_string(available) +
                          " follow its data begin line " + std::to_string(dataLine + 1) + ".";
        return out;
    }
    for (long r = 0; r < count; ++r) {
        const size_t index = dataLine + 1 + static_cast<size_t>(r);
        const std::string& line = lines[index];
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            out.code = QZLErrorISDMissingTab;
            out.description = "ISD file \"" + path + "\": data line " + std::to_string(index + 1) +
                              " has no tab between wavelength and value.";
            return out;
        }
        out.wavelengths.push_back(leadingNumber(line.substr(0, tab).c_str()));
        // The text starts at the tab itself, which leadingNumber skips as white space. A line that
        // ends at its tab reads as 0.
        out.values.push_back(leadingNumber(line.c_str() + tab));
    }
    // Then what the lines say: finite, strictly ascending wavelengths and
    // finite values.
    for (size_t r = 0; r < out.values.size(); ++r) {
        const std::string where =
            "ISD file \"" + path + "\": data line " + std::to_string(dataLine + 2 + r) + " has ";
        const double w = out.wavelengths[r];
        if (!std::isfinite(w)) {
            out.code = QZLErrorSpectrumWavelength;
            out.description = where + "wavelength " + formatted("%g", w) + ", which is not finite.";
        } else if (r > 0 && !(w > out.wavelengths[r - 1])) {
            // An equal wavelength is refused as well. The one before it is known to be finite,
            // since the loop returns at the first fault.
            out.code = QZLErrorSpectrumWavelength;
            out.description = where + "wavelength " + formatted("%g", w) +
                              ", which does not exceed the " +
                              formatted("%g", out.wavelengths[r - 1]) + " before it.";
        } else if (!std::isfinite(out.values[r])) {
            out.code = QZLErrorSpectrumValue;
            out.description =
                where + "value " + formatted("%g", out.values[r]) + ", which is not finite.";
        }
        if (out.code != 0) {
            return out;
        }
    }
    return out;
}

// A Spectra to add to: `capacity` slots on the grid, the first `filled` of
// them holding a recognisable pattern.
SpectraRef makeSpectra(uint64_t capacity, uint64_t filled, double fromMin, double toMax,
                       double step) {
    SpectraRef spectra = Spectra::initWithCapacity(capacity, fromMin, toMax, step);
    if (const MatrixRef matrix = spectra->spectralData()) {
        for (uint64_t i = 0; i < filled * matrix->numCols(); ++i) {
            // Quarter steps from -3 are exact in a double, so a row that was moved or overwritten
            // shows up as a plain difference.
            matrix->dataBuffer()[i] = 0.25 * static_cast<double>(i) - 3.0;
        }
    }
    // Writing into the buffer does not raise the count, so it is set by hand to match the filled
    // rows.
    spectra->setNumPopulatedSpectra(filled);
    return spectra;
}

void check(const IsdExpectation& expected, const std::string& path, uint64_t capacity,
           uint64_t filled, double fromMin, double toMax, double step) {
    SpectraRef spectra = makeSpectra(capacity, filled, fromMin, toMax, step);
    SpectraRef twin = makeSpectra(capacity, filled, fromMin, toMax, step);
    const MatrixRef matrix = spectra->spectralData();
    const std::vector<double> before = snapshot(matrix);

    QZLError error{"untouched", 1, "untouched"};
    bool added = false;
    guarded([&] { added = spectra->addSpectrumFromISD(path, &error); },
            [](const QZLException& exception) {
                fail(__FILE__, __LINE__, "addSpectrumFromISD threw %s", exception.name().c_str());
            });
    // The later snapshots read through this handle. Had the Spectra switched to another matrix,
    // they would show the old one and prove nothing.
    FUZZ_CHECK(spectra->spectralData() == matrix, "the spectra matrix was replaced");

    long expectedCode = expected.code;
    std::string expectedText = expected.description;
    std::vector<double> expectedValues = before;
    if (expectedCode == 0) {
        QZLError twinError;
        // Values go first and wavelengths second. A full Spectra is refused here, and the file's
        // add must then report the same code and text.
        if (twin->addSpectrumWithArbitrarySpacing(expected.values.data(),
                                                  expected.wavelengths.data(),
                                                  expected.values.size(), &twinError)) {
            expectedValues = snapshot(twin->spectralData());
        } else {
            expectedCode = twinError.code;
            expectedText = twinError.description;
        }
    }
    if (expectedCode != 0) {
        FUZZ_CHECK(!added && error.code == expectedCode && error.description == expectedText &&
                       error.domain == QZLBundleIdentifier,
                   "expected record %ld \"%s\", got %s with %ld \"%s\"", expectedCode,
                   expectedText.c_str(), added ? "true" : "false", error.code,
                   error.description.c_str());
        FUZZ_CHECK(spectra->numPopulatedSpectra() == filled && sameValues(snapshot(matrix), before),
                   "a failed add changed the Spectra");
        return;
    }
    FUZZ_CHECK(added && error.code == 1, "expected the spectrum to be added, got %ld \"%s\"",
               error.code, error.description.c_str());
    FUZZ_CHECK(spectra->numPopulatedSpectra() == filled + 1, "count not raised by one");
    // The whole matrix is compared, so this covers the earlier rows and any free ones as well as
    // the new row.
    FUZZ_CHECK(sameValues(snapshot(matrix), expectedValues),
               "the added spectrum differs from adding the file's pairs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string& path = MemoryFile::instance().hold(data, size);
    const IsdExpectation expected = isdModel(content, path);
    check(expected, path, 2, 1, 380.0, 780.0, 5.0); // one free slot after a filled one
    check(expected, path, 1, 1, 380.0, 780.0, 5.0); // full
    check(expected, path, 1, 0, -5.0, 5.0, 0.5);    // small wavelengths
    return 0;
}
