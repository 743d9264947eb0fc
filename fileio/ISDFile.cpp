/*
 * Reads a measured spectrum from tab-separated text in one forward pass over its lines: a line
 * giving the number of data rows, then a line that opens the data, then that many rows of
 * wavelength and value. The whole text is split and checked for ASCII first, and each later step
 * starts from the line index the previous one found. Any departure from this layout throws
 * CommandError with the bad-input status, so a returned spectrum has finite numbers, strictly
 * ascending wavelengths and as many values as wavelengths.
 */
#include "fileio/ISDFile.h"

#include <cmath>
#include <cstdint>

#include "fileio/CSVReader.h"
#include "fileio/CommandError.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

namespace {

constexpr const char* kCountToken = "NumberOfDataX=";
constexpr const char* kDataToken = "Data";

bool startsWith(const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    // A leading byte-order mark is skipped here because its bytes are above 127 and would fail the
    // ASCII check in readISDFile.
    size_t begin = text.compare(0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            // A last line without a line end is still taken, and a final line end adds no empty
            // line: "a\nb" and "a\nb\n" both give two lines, which the row count check relies on.
            end = text.size();
        }
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        begin = end + 1;
    }
    return lines;
}

// One field of a data line as a finite number, or a message naming it.
double number(const std::string& where, const std::string& field, const char* what) {
    double value = 0;
    if (!parseNumber(field, value)) {
        std::string hint;
        std::string pointed = field;
        // Only the message depends on this second try: "0,5" becomes "0.5", which parses, so the
        // hint is added, but the field is refused either way.
        for (char& c : pointed) {
            c = c == ',' ? '.' : c;
        }
        if (pointed != field && parseNumber(pointed, value)) {
            hint = " (a decimal comma? ISD numbers use a decimal point)";
        }
        throw CommandError(kBadInput,
                           where + ": '" + field + "': the " + what + " is not a number" + hint);
    }
    // parseNumber accepts "nan" and "inf", so they have to be turned away here.
    if (!std::isfinite(value)) {
        throw CommandError(kBadInput, where + ": '" + field + "': the " + what + " must be finite");
    }
    return value;
}

} // namespace

MeasuredSpectrum readISDFile(const std::string& path) {
    const std::vector<std::string> lines = splitLines(readText(path));
    const auto where = [&](size_t index) { return path + ":" + std::to_string(index + 1); };
    // Covers every line, including those after the last data row. The cast matters where char is
    // signed, as bytes above 127 would then compare as negative.
    for (size_t i = 0; i < lines.size(); ++i) {
        for (const char c : lines[i]) {
            if (static_cast<unsigned char>(c) > 127) {
                throw CommandError(kBadInput, where(i) + ": '" + lines[i] +
                                                  "' is not ASCII text; an ISD file holds "
                                                  "ASCII only, its values in W/m^2/nm");
            }
        }
    }
    size_t countLine = 0;
    while (countLine < lines.size() && !startsWith(lines[countLine], kCountToken)) {
        ++countLine;
    }
    if (countLine == lines.size()) {
        throw CommandError(kBadInput, path + ": no line begins with " + std::string(kCountToken) +
                                          "N (is it an ISD file?)");
    }
    const std::string countText = lines[countLine].substr(std::string(kCountToken).size());
    double count = 0;
    // Writing !(count >= 1) also refuses NaN, the floor comparison refuses 81.5, and the upper
    // bound refuses infinity and keeps the later cast to an integer exact.
    if (!parseNumber(countText, count) || !(count >= 1) || count != std::floor(count) ||
        count > 1e9) {
        throw CommandError(kBadInput, where(countLine) + ": '" + lines[countLine] +
                                          "': expected the number of data lines (1 or more)");
    }
    // The search starts below the count line, so an earlier line beginning with the token is
    // ignored.
    size_t dataLine = countLine + 1;
    while (dataLine < lines.size() && !startsWith(lines[dataLine], kDataToken)) {
        ++dataLine;
    }
    if (dataLine == lines.size()) {
        throw CommandError(kBadInput, path + ": no line beginning with " + std::string(kDataToken) +
                                          " after " + lines[countLine] + " (line " +
                                          std::to_string(countLine + 1) + ")");
    }
    const auto n = static_cast<uint64_t>(count);
    // dataLine is a valid index, so the subtraction cannot wrap. With 100 lines and dataLine 19,
    // 80 lines remain and a count of 81 is refused. Checking before the reserve calls bounds them
    // by the lines present, whatever count the file states; lines beyond the count are not parsed
    // as data.
    if (lines.size() - dataLine - 1 < n) {
        throw CommandError(kBadInput, path + ": " + lines[countLine] + " (line " +
                                          std::to_string(countLine + 1) + ") but " +
                                          std::to_string(lines.size() - dataLine - 1) +
                                          " lines after the data line");
    }
    MeasuredSpectrum spectrum;
    spectrum.wavelengths.reserve(n);
    spectrum.values.reserve(n);
    for (uint64_t r = 0; r < n; ++r) {
        const size_t index = dataLine + 1 + r;
        const std::string& line = lines[index];
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            throw CommandError(kBadInput, where(index) + ": '" + line +
                                              "': expected a wavelength, a tab and a value");
        }
        // Further tab-separated columns are left out, as the library's
        // reader leaves them.
        const size_t next = line.find('\t', tab + 1);
        const double nm = number(where(index), line.substr(0, tab), "wavelength");
        // For "380\t0.5\t7" the tabs are at 3 and 7, so three characters from 4 give "0.5".
        // Without a second tab `next` is npos, and substr cuts the huge length at the end of the
        // line.
        const double value = number(where(index), line.substr(tab + 1, next - tab - 1), "value");
        // Equal wavelengths are refused as well as falling ones; the first row has nothing to
        // compare with.
        if (!spectrum.wavelengths.empty() && !(nm > spectrum.wavelengths.back())) {
            throw CommandError(kBadInput,
                               where(index) + ": wavelength " + shortest(nm) + " does not ascend");
        }
        spectrum.wavelengths.push_back(nm);
        spectrum.values.push_back(value);
    }
    return spectrum;
}

} // namespace quenzel::cli
