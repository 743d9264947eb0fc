// Numbers read from text in the C locale, whatever the process's locale.
#include "io/ParseDouble.h"

#include "io/CLocale.h"

#include <locale.h>
#include <stdlib.h>

#include <cstring>
#include <string>

namespace quenzel::detail {

namespace {

// glibc's scanf first gathers the characters that may still belong to a
// number, by the rules below, and only then converts what it gathered with
// strtod; it fails when strtod converts nothing. The gathering accepts more
// than strtod does ("1e", "0x1p"), refuses some prefixes that strtod would
// take ("0x", "infin"), and stops "nan(…)" after "nan". Everything it gathers
// is a copy of a prefix of the text, so the gathering only measures that
// prefix.
class Gatherer {
  public:
    Gatherer(const char* begin, const char* end) : begin_(begin), end_(end), p_(begin) {}

    // The length of the gathered prefix, or 0 when scanf fails while
    // gathering.
    size_t gather() {
        const bool gotSign = peek() == '-' || peek() == '+';
        if (gotSign) {
            ++p_;
            if (peek() == 0) {
                return 0;
            }
        }
        const char first = lower(peek());
        if (first == 'n') {
            return take("nan") ? length() : 0;
        }
        if (first == 'i') {
            if (!take("inf")) {
                return 0;
            }
            // After "inf", an 'i' commits scanf to the whole of "infinity".
            if (lower(peek()) == 'i' && !take("inity")) {
                return 0;
            }
            return length();
        }
        const bool hex = first == '0' && lower(peekAt(1)) == 'x';
        if (hex) {
            p_ += 2;
        }
        gatherDigits(hex);
        // A sign alone, or "0x" with nothing after it, is a failure.
        const size_t bare = (gotSign ? 1 : 0) + (hex ? 2 : 0);
        return length() == bare ? 0 : length();
    }

  private:
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHexDigit(char c) { return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'); }

    // The next character, or 0 at the end (a NUL ends the text as well).
    char peekAt(size_t offset) const {
        return offset < static_cast<size_t>(end_ - p_) ? p_[offset] : '\0';
    }
    char peek() const { return peekAt(0); }
    size_t length() const { return static_cast<size_t>(p_ - begin_); }

    // Consumes `word` ignoring case, character by character as scanf does:
    // false as soon as one does not match.
    bool take(const char* word) {
        for (; *word != '\0'; ++word, ++p_) {
            if (lower(peek()) != *word) {
                return false;
            }
        }
        return true;
    }

    void gatherDigits(bool hex) {
        const char exponent = hex ? 'p' : 'e';
        bool gotDigit = false;
        bool gotDot = false;
        bool gotExponent = false;
        for (;; ++p_) {
            const char c = peek();
            const bool exponentSign =
                gotExponent && lower(p_[-1]) == exponent && (c == '-' || c == '+');
            if (isDigit(c) || (hex && !gotExponent && isHexDigit(c))) {
                gotDigit = true;
            } else if (gotDigit && !gotExponent && lower(c) == exponent) {
                // No decimal point after the exponent.
                gotExponent = true;
                gotDot = true;
            } else if (!gotDot && c == '.') {
                gotDot = true;
            } else if (!exponentSign) {
                return;
            }
        }
    }

    const char* begin_;
    const char* end_;
    const char* p_;
};

double strtodC(const char* text, char** stop) {
    // Gathered text is plain ASCII, so only the decimal point depends on the
    // locale; the "C" locale makes it '.' whatever the caller has set.
    const locale_t c = cLocale();
    return c != static_cast<locale_t>(nullptr) ? strtod_l(text, stop, c) : strtod(text, stop);
}

} // namespace

const char* scanDoubleSlow(const char* begin, const char* end, double& value) noexcept {
    const size_t length = Gatherer(begin, end).gather();
    if (length == 0) {
        return nullptr;
    }
    // strtod needs a terminated string. Long gathered text (thousands of
    // digits) is rare enough to take a heap copy; a failed copy does not scan.
    char small[64];
    std::string large;
    char* copy = small;
    if (length >= sizeof small) {
        try {
            large.assign(begin, length);
        } catch (...) {
            return nullptr;
        }
        copy = large.data();
    } else {
        std::memcpy(small, begin, length);
        small[length] = '\0';
    }
    char* stop = nullptr;
    const double converted = strtodC(copy, &stop);
    if (stop == copy) {
        return nullptr;
    }
    value = converted;
    return begin + (stop - copy);
}

const char* scanDecimal(const char* begin, const char* /*end*/, double& value) noexcept {
    const char* p = begin;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        value = negative ? -0.0 : 0.0;
        return p + 1;
    }
    char* stop = nullptr;
    const double read = strtodC(begin, &stop);
    if (stop == begin) {
        return nullptr;
    }
    value = read;
    return stop;
}

} // namespace quenzel::detail
