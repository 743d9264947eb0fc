#include "fileio/NumberText.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace quenzel::cli {

namespace {

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                          "25262728293031323334353637383940414243444546474849"
                          "50515253545556575859606162636465666768697071727374"
                          "75767778798081828384858687888990919293949596979899";

constexpr char kZeros[] = "0.000000000000000000000000";

// The two digits of `n` (below 100).
const char* pairOf(uint64_t n) noexcept {
    return kPairs + 2 * n;
}

// The eight digits of `value` (below 10^8) at `out`, in steps that do not
// wait on each other's divisions.
void writeEight(char* out, uint32_t value) noexcept {
    const uint32_t high = value / 10000;
    const uint32_t low = value % 10000;
    std::memcpy(out, pairOf(high / 100), 2);
    std::memcpy(out + 2, pairOf(high % 100), 2);
    std::memcpy(out + 4, pairOf(low / 100), 2);
    std::memcpy(out + 6, pairOf(low % 100), 2);
}

constexpr uint64_t kPowers[] = {1ULL,
                                10ULL,
                                100ULL,
                                1000ULL,
                                10000ULL,
                                100000ULL,
                                1000000ULL,
                                10000000ULL,
                                100000000ULL,
                                1000000000ULL,
                                10000000000ULL,
                                100000000000ULL,
                                1000000000000ULL,
                                10000000000000ULL,
                                100000000000000ULL,
                                1000000000000000ULL,
                                10000000000000000ULL,
                                100000000000000000ULL,
                                1000000000000000000ULL,
                                10000000000000000000ULL};

int digitCount(uint64_t digits) noexcept {
    // log10(2) is about 1233 / 4096: the count is that estimate or one more.
    const int estimate = static_cast<int>(std::bit_width(digits) * 1233 >> 12);
    return estimate + (digits >= kPowers[estimate] ? 1 : 0);
}

} // namespace

// The shortest digits come from Dragonbox (as fmt carries it) and the
// layout is std::to_chars's, byte for byte; std::to_chars itself is slower
// and the result lines spend much of their time here.
char* writeShortest(char* out, double value) noexcept {
    if (std::isnan(value)) {
        // One spelling whatever the sign bit: "nan" reads back as NaN.
        constexpr std::string_view nan = "nan";
        return std::copy(nan.begin(), nan.end(), out);
    }
    if (!std::isfinite(value) || value == 0) {
        return std::to_chars(out, out + kShortestRoom, value).ptr;
    }
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    uint64_t digits = decimal.significand;
    int exponent = decimal.exponent;
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    const int count = digitCount(digits);
    // value = digits × 10^exponent; `point` digits stand before the point.
    const int point = count + exponent;
    const int scientificExponent = point - 1;
    const int scientificLength =
        count + (count > 1 ? 1 : 0) + 2 + (std::abs(scientificExponent) >= 100 ? 3 : 2);
    const int fixedLength = exponent >= 0 ? point : point > 0 ? count + 1 : 2 - exponent;
    const bool asFixed = fixedLength <= scientificLength;
    if (asFixed && exponent >= 0 && (exponent > 0 || digits > (uint64_t{1} << 53))) {
        // An integer beyond its shortest digits: std::to_chars writes its
        // exact value here, not the digits and zeros.
        return std::to_chars(out, out + kShortestRoom, value).ptr;
    }
    // The digits, right-aligned in the first 24 bytes; the bytes after them
    // let every copy below move a fixed 16 or 24 bytes (no call, no branch
    // on the count), what lies past the text's end being scratch.
    char text[64] = {};
    const uint64_t upper = digits / 100000000;
    writeEight(text + 16, static_cast<uint32_t>(digits % 100000000));
    writeEight(text + 8, static_cast<uint32_t>(upper % 100000000));
    writeEight(text, static_cast<uint32_t>(upper / 100000000));
    const char* first = text + 24 - count;
    *out = '-';
    out += value < 0 ? 1 : 0;
    if (asFixed) {
        if (point <= 0) {
            std::memcpy(out, kZeros, 24);
            std::memcpy(out + 2 - point, first, 24);
            return out + 2 - point + count;
        }
        if (point >= count) {
            std::memcpy(out, first, 24);
            return out + count;
        }
        // Digits on both sides of the point, at most 16 on either.
        std::memcpy(out, first, 16);
        out[point] = '.';
        std::memcpy(out + point + 1, first + point, 16);
        return out + count + 1;
    }
    out[0] = first[0];
    out[1] = '.';
    std::memcpy(out + 2, first + 1, 16);
    // "1e+20" has no point.
    char* end = out + count + (count > 1 ? 1 : 0);
    end[0] = 'e';
    end[1] = scientificExponent < 0 ? '-' : '+';
    end += 2;
    const int magnitude = std::abs(scientificExponent);
    if (magnitude >= 100) {
        *end++ = static_cast<char>('0' + magnitude / 100);
    }
    std::memcpy(end, pairOf(static_cast<uint64_t>(magnitude % 100)), 2);
    return end + 2;
}

void appendShortest(std::string& text, double value) {
    char buffer[kShortestRoom];
    text.append(buffer, writeShortest(buffer, value));
}

std::string shortest(double value) {
    std::string text;
    appendShortest(text, value);
    return text;
}

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "-";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

} // namespace quenzel::cli
