// Text from files and arguments on its way to a terminal, JSON or markup.
#include <gtest/gtest.h>

#include <string>

#include "fileio/UntrustedText.h"

using quenzel::cli::forTerminal;
using quenzel::cli::validUTF8;

namespace {

// One input with its two expected forms: terminal is escaped for display, while utf8 keeps control
// characters and replaces just the malformed bytes.
struct Case {
    const char* name;
    std::string input;
    std::string terminal;
    std::string utf8;
};

// Stands for one bad byte, not for one bad sequence: the cut-off pair E2 82 gives two of them.
const std::string fffd = "\xEF\xBF\xBD";

TEST(UntrustedText, IsShownAndStoredSafely) {
    // A backslash is doubled in terminal text, so an input that spells out \n can't be mistaken
    // for an escaped line break. Some literals are split because a hex escape swallows all hex
    // digits after it: \x9B followed by 2J would read as \x9B2.
    const Case cases[] = {
        {"plain", "D65 light", "D65 light", "D65 light"},
        {"UTF-8 kept", "\xC8\xB3 400\xC2\xB0", "\xC8\xB3 400\xC2\xB0", "\xC8\xB3 400\xC2\xB0"},
        {"title escape", "\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J",
         "\x1b]0;pwned\x07\x1b[2J"},
        {"forged line", "x\nquenzel: PASS\r", "x\\nquenzel: PASS\\r", "x\nquenzel: PASS\r"},
        {"tab, DEL, backslash", "a\tb\x7f\\", "a\\tb\\x7f\\\\", "a\tb\x7f\\"},
        {"stray continuation", "a\x80z", "a\\x80z", "a" + fffd + "z"},
        {"truncated", "a\xE2\x82", "a\\xe2\\x82", "a" + fffd + fffd},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", fffd + fffd + fffd + fffd},
        {"C1 CSI",
         "\xC2\x9B"
         "2J",
         "\\u{009b}2J",
         "\xC2\x9B"
         "2J"},
        {"bidi override",
         "abc\xE2\x80\xAE"
         "fed",
         "abc\\u{202e}fed",
         "abc\xE2\x80\xAE"
         "fed"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(forTerminal(c.input), c.terminal) << c.name;
        EXPECT_EQ(validUTF8(c.input), c.utf8) << c.name;
        // Nothing that reaches a terminal holds a control byte or a byte of
        // no UTF-8 sequence.
        for (const char b : forTerminal(c.input)) {
            // Where char is signed, bytes from 0x80 up are negative and would fail the comparison
            // without the cast.
            EXPECT_TRUE(static_cast<unsigned char>(b) >= 0x20 && b != 0x7f) << c.name;
        }
        // The replacement character is valid UTF-8 itself, so a second pass must change nothing.
        EXPECT_EQ(validUTF8(validUTF8(c.input)), validUTF8(c.input)) << c.name;
    }
}

} // namespace
