// Text that comes from files and arguments (names in headers, labels, file
// names, fields quoted in messages), made safe where the command writes it:
// a terminal or log (standard error), and JSON, HTML and SVG documents.
#pragma once

#include <string>
#include <string_view>

namespace quenzel::cli {

/// `text` as it may reach a terminal: printable ASCII and well-formed UTF-8
/// of printable characters are kept; a newline becomes \n, a carriage
/// return \r, a tab \t, a backslash \\, any other control character (C0,
/// DEL) and any byte that is not part of well-formed UTF-8 \xNN (ESC is
/// \x1b); C1 controls, line and paragraph separators and the bidirectional
/// overrides become \u{NNNN}. So a name cannot move the cursor, retitle the
/// window, forge a line or reorder what follows it.
std::string forTerminal(std::string_view text);

/// `text` as well-formed UTF-8: every byte that does not belong to a
/// well-formed sequence (a stray continuation byte, a truncated or overlong
/// sequence, a surrogate, beyond U+10FFFF) is replaced by U+FFFD, the
/// replacement character. Valid text is returned as it is.
std::string validUTF8(std::string_view text);

/// The code point of the well-formed UTF-8 sequence at text[at] and its
/// length in bytes; length 0 when the byte there starts none.
struct CodePoint {
    char32_t value;
    size_t length;
};
CodePoint decodeUTF8(std::string_view text, size_t at);

} // namespace quenzel::cli
