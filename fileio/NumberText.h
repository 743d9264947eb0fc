// Numbers as the command writes them: the shortest text that reads back to
// the same double (results, messages), or a fixed number of decimals (tables
// read by people).
#pragma once

#include <cstddef>
#include <string>

namespace quenzel::cli {

/// The room writeShortest needs at `out`: it writes at most 25 characters
/// of text ("-2.2250738585072014e-308" is 24) and may use the bytes after
/// them as scratch.
inline constexpr size_t kShortestRoom = 48;

/// Writes the shortest text that reads back to `value` to `out`, which has
/// room for kShortestRoom characters, and returns the end of the text (no
/// terminating NUL). The text is std::to_chars's (fixed or scientific,
/// whichever is shorter, fixed on a tie), "nan" for any NaN, "inf" and
/// "-inf" for ±infinity. Throws nothing.
char* writeShortest(char* out, double value) noexcept;

/// Appends the shortest text that reads back to `value`, as writeShortest
/// writes it, to `text`.
void appendShortest(std::string& text, double value);

/// The shortest text that reads back to the same double, as appendShortest
/// writes it.
std::string shortest(double value);

/// `value` with `decimals` digits after the point, for tables read by
/// people; "-" when it is not finite.
std::string fixed(double value, int decimals);

} // namespace quenzel::cli
