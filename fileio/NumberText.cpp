#include "fileio/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quenzel::cli {

void appendShortest(std::string& text, double value) {
    if (std::isnan(value)) {
        // One spelling whatever the sign bit: "nan" reads back as NaN.
        text += "nan";
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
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
