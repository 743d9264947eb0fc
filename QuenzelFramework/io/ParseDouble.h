// Reading the leading floating-point number of a piece of text, in the
// dialect of the file format at hand: the CSV reader's (C sscanf's "%lf") or
// the ISD reader's (decimal only).
#pragma once

#include <charconv>
#include <system_error>

namespace quenzel::detail {

/// The rules a number is read by.
enum class NumberDialect {
    /// glibc's sscanf(copy, "%lf", &value), as scanDouble describes.
    scanf,
    /// strtod's decimal numbers in the "C" locale (so inf and nan too):
    /// hexadecimal is not decimal, "0x1p3" reads its leading 0 (with its
    /// sign). Overflow gives ±infinity and underflow the nearest
    /// representable value, as strtod returns them. The text [begin, end)
    /// must be followed by a NUL at `end`; reading stops at the first NUL.
    decimal,
};

/// scanDouble's counterpart in the decimal dialect (see readNumber).
const char* scanDecimal(const char* begin, const char* end, double& value) noexcept;

/// The slow half of scanDouble, for text that is not a plain decimal: hex
/// floats, inf and nan, numbers beyond the range of double, and everything
/// that does not scan. `begin` is past the leading white space.
const char* scanDoubleSlow(const char* begin, const char* end, double& value) noexcept;

/// Reads the leading number of the text [begin, end), with the result that
/// glibc's sscanf(copy, "%lf", &value) gives for a NUL-terminated copy of it
/// (so a NUL byte ends the text): leading white space is skipped, the longest
/// prefix that can start a number is taken, and the rest is ignored. That
/// includes glibc's own choices: "1e" and "0x1p" read 1, while "0x", "infin"
/// and "+" do not scan; "nan(…)" reads the plain quiet NaN with its sign.
/// Unlike sscanf it does not depend on the current locale: the decimal point
/// is always '.'. A comma, CR or LF can never be part of a number, so text
/// that goes on past a field separator reads as the field alone would.
///
/// Returns the end of the number (where strtod stops: "1e5x" and "1ex" end
/// after "1e5" and "1") and stores it in `value`; or returns nullptr and
/// leaves `value` untouched when the text does not scan. Never allocates for
/// text of up to 63 characters from the number's start.
/// Thread safety: reentrant.
inline const char* scanDouble(const char* begin, const char* end, double& value) noexcept {
    const char* p = begin;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) {
        ++p;
    }
    // Plain decimals: from_chars rounds correctly, as glibc's strtod does, so
    // both give the same double. It takes no sign, so the sign is applied
    // here, to the magnitude, as strtod applies it.
    const bool negative = p < end && *p == '-';
    const char* q = p < end && (*p == '-' || *p == '+') ? p + 1 : p;
    if (q < end && ((*q >= '0' && *q <= '9') || *q == '.')) {
        double magnitude = 0.0;
        const std::from_chars_result read = std::from_chars(q, end, magnitude);
        const bool hexPrefix =
            read.ptr == q + 1 && *q == '0' && read.ptr < end && (*read.ptr | 0x20) == 'x';
        if (read.ec == std::errc() && !hexPrefix) {
            value = negative ? -magnitude : magnitude;
            return read.ptr;
        }
    }
    return scanDoubleSlow(p, end, value);
}

/// Reads the leading number of [begin, end) after optional white space, by
/// the rules of `dialect`; whatever follows the number is ignored. Returns
/// the end of the number and stores it in `value`, or returns nullptr and
/// leaves `value` untouched when the text does not begin with one.
/// Thread safety: reentrant.
inline const char* readNumber(const char* begin, const char* end, NumberDialect dialect,
                              double& value) noexcept {
    return dialect == NumberDialect::scanf ? scanDouble(begin, end, value)
                                           : scanDecimal(begin, end, value);
}

} // namespace quenzel::detail
