// Single spectra from ISD spectrometer files.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/Report.h"
#include "io/CLocale.h"
#include "io/ParseDouble.h"
#include "io/TextFile.h"
#include "quenzel/Spectra.h"

using quenzel::detail::cLocale;
using quenzel::detail::fillError;
using quenzel::detail::ul;

namespace {

// A wavelength or value: text that does not begin with a number reads 0.
double isdNumber(const char* begin, const char* end) {
    double value = 0.0;
    quenzel::detail::readNumber(begin, end, quenzel::detail::NumberDialect::decimal, value);
    return value;
}

// The decimal integer, with optional sign, at the start of `text` after
// optional white space. False when there is none or it exceeds a long.
bool leadingLong(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = cLocale() != static_cast<locale_t>(nullptr) ? strtol_l(text, &end, 10, cLocale())
                                                        : std::strtol(text, &end, 10);
    return end != text && errno != ERANGE;
}

// Lines of a text, split at line feeds only; a carriage return stays part of
// its line. The empty remainder after a final line feed is no line. Each line
// handed out is NUL-terminated in place (its line feed is overwritten), so
// fields are read without copies.
class Lines {
  public:
    explicit Lines(std::string& text) : text_(text) {}

    // The next line, or null when there is none; `length` receives its
    // length, which an ASCII NUL inside the line does not end.
    char* next(size_t& length) {
        if (position_ >= text_.size()) {
            return nullptr;
        }
        char* line = text_.data() + position_;
        const size_t end = std::min(text_.find('\n', position_), text_.size());
        length = end - position_;
        if (end < text_.size()) {
            text_[end] = '\0';
        }
        position_ = end + 1;
        ++number_;
        return line;
    }

    // The 1-based number of the line that next() gave last.
    uint64_t number() const { return number_; }

    // How many more lines next() would give.
    uint64_t remaining() const {
        if (position_ >= text_.size()) {
            return 0;
        }
        uint64_t count = 0;
        for (size_t i = position_; i < text_.size(); ++i) {
            count += text_[i] == '\n' ? 1 : 0;
        }
        return count + (text_.back() != '\n' ? 1 : 0);
    }

  private:
    std::string& text_;
    size_t position_ = 0;
    uint64_t number_ = 0;
};

char* findLineStartingWith(Lines& lines, std::string_view prefix) {
    size_t length = 0;
    while (char* line = lines.next(length)) {
        if (std::string_view(line, length).substr(0, prefix.size()) == prefix) {
            return line;
        }
    }
    return nullptr;
}

} // namespace

bool Spectra::addSpectrumFromISD(const std::string& path, QZLError* error) {
    static constexpr std::string_view countToken = "NumberOfDataX=";
    static constexpr std::string_view dataToken = "Data";

    std::string text;
    // A file that cannot be read is a file without lines.
    if (!quenzel::detail::readASCIIFile(path, text, nullptr)) {
        text.clear();
    }
    Lines lines(text);
    const char* countLine = findLineStartingWith(lines, countToken);
    if (countLine == nullptr) {
        fillError(error, QZLErrorISDCountToken,
                  "Unable to find wavelength count token in ISD file.");
        return false;
    }
    long count = 0;
    if (!leadingLong(countLine + countToken.size(), count) || count <= 0 || count > INT32_MAX) {
        fillError(error, QZLErrorISDRowCount,
                  "Unable to retrieve a valid row count from ISD file.");
        return false;
    }
    if (findLineStartingWith(lines, dataToken) == nullptr) {
        fillError(error, QZLErrorISDDataToken, "Unable to find data begin token in ISD file.");
        return false;
    }
    // Checked before anything is allocated for the count.
    const uint64_t available = lines.remaining();
    if (available < static_cast<uint64_t>(count)) {
        fillError(error, QZLErrorISDShortData,
                  "ISD file \"%s\" announces %ld data lines, but only %lu follow its data begin "
                  "line %lu.",
                  path.c_str(), count, ul(available), ul(lines.number()));
        return false;
    }
    std::vector<double> wavelengths;
    std::vector<double> values;
    try {
        wavelengths.resize(static_cast<size_t>(count));
        values.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        fillError(error, QZLErrorOutOfMemory,
                  "Unable to obtain room for the %ld samples of \"%s\".", count, path.c_str());
        return false;
    }
    const uint64_t dataBegin = lines.number();
    for (size_t r = 0; r < values.size(); ++r) {
        size_t length = 0;
        char* line = lines.next(length);
        auto* tab = static_cast<char*>(std::memchr(line, '\t', length));
        if (tab == nullptr) {
            fillError(error, QZLErrorISDMissingTab,
                      "ISD file \"%s\": data line %lu has no tab between wavelength and value.",
                      path.c_str(), ul(lines.number()));
            return false;
        }
        // The value starts at the tab, which reading skips as white space.
        *tab = '\0';
        wavelengths[r] = isdNumber(line, tab);
        values[r] = isdNumber(tab + 1, line + length);
    }
    // The file's form is checked first, then what it says.
    for (size_t r = 0; r < values.size(); ++r) {
        const unsigned long line = ul(dataBegin + 1 + r);
        if (!std::isfinite(wavelengths[r])) {
            fillError(error, QZLErrorSpectrumWavelength,
                      "ISD file \"%s\": data line %lu has wavelength %g, which is not finite.",
                      path.c_str(), line, wavelengths[r]);
            return false;
        }
        if (r > 0 && !(wavelengths[r] > wavelengths[r - 1])) {
            fillError(error, QZLErrorSpectrumWavelength,
                      "ISD file \"%s\": data line %lu has wavelength %g, which does not exceed "
                      "the %g before it.",
                      path.c_str(), line, wavelengths[r], wavelengths[r - 1]);
            return false;
        }
        if (!std::isfinite(values[r])) {
            fillError(error, QZLErrorSpectrumValue,
                      "ISD file \"%s\": data line %lu has value %g, which is not finite.",
                      path.c_str(), line, values[r]);
            return false;
        }
    }
    QZLError addError;
    if (!addSpectrumWithArbitrarySpacing(values.data(), wavelengths.data(),
                                         static_cast<uint64_t>(count), &addError)) {
        if (error != nullptr) {
            *error = addError;
        }
        return false;
    }
    return true;
}
