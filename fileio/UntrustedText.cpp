/*
 * Turns arbitrary bytes into text for a terminal or a document, with one strict UTF-8 decoder
 * beneath both. forTerminal and validUTF8 walk the input by the length decodeUTF8 returns; on
 * length 0 they replace a single byte and try again at the next, so each pass moves forward and
 * decoding resumes at the earliest possible place.
 */
#include "fileio/UntrustedText.h"

#include <cstdio>

namespace quenzel::cli {

// The caller must pass at < text.size(), since the first byte is read unchecked. For C3 A9 the
// lead gives length 2 and value 3, and the continuation makes (3 << 6) | 0x29 = 0xE9.
CodePoint decodeUTF8(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) {
        return {first, 1};
    }
    size_t length = 0;
    char32_t value = 0;
    // The least value that needs this length; C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t smallest = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, value = first & 0x1F, smallest = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, value = first & 0x0F, smallest = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, value = first & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check.
    if (at + length > text.size()) {
        return {0, 0};
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return {0, 0};
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0, 0};
    }
    return {value, length};
}

namespace {

// Characters that change how a terminal shows what follows them.
bool invisibleControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

} // namespace

std::string forTerminal(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    char buffer[16];
    for (size_t i = 0; i < text.size();) {
        const CodePoint c = decodeUTF8(text, i);
        if (c.length == 0) {
            std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[i]));
            safe += buffer;
            ++i;
            continue;
        }
        switch (c.value) {
        case '\n':
            safe += "\\n";
            break;
        case '\r':
            safe += "\\r";
            break;
        case '\t':
            safe += "\\t";
            break;
        // Doubled so that a literal \x1b in the input can't be mistaken for an escaped ESC byte.
        case '\\':
            safe += "\\\\";
            break;
        default:
            if (c.value < 0x20 || c.value == 0x7F) {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c.value));
                safe += buffer;
            } else if (invisibleControl(c.value)) {
                std::snprintf(buffer, sizeof buffer, "\\u{%04x}", static_cast<unsigned>(c.value));
                safe += buffer;
            } else {
                safe.append(text.substr(i, c.length));
            }
        }
        i += c.length;
    }
    return safe;
}

std::string validUTF8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const CodePoint c = decodeUTF8(text, i);
        if (c.length == 0) {
            valid += "\xEF\xBF\xBD";
            // Steps one byte, not a whole sequence: a truncated E2 82 yields two replacement
            // characters.
            ++i;
        } else {
            valid.append(text.substr(i, c.length));
            i += c.length;
        }
    }
    return valid;
}

} // namespace quenzel::cli
