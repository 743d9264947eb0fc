// Numbers as the command writes them: the shortest text that reads back to
// the same double (results, messages), or a fixed number of decimals (tables
// read by people).
#pragma once

#include <cstddef>
#include <string>

namespace quenzel::cli {

/// The most characters writeShortest writes for one double
/// ("-2.2250738585072014e-308" is 24).
inline constexpr size_t kMaxShortestChars = 32;

/// Writes the shortest text that reads back to `value` to `out`, which has
/// room for kMaxShortestChars characters, and returns the end of what it
/// wrote (no terminating NUL). The text is std::to_chars's (fixed or
/// scientific, whichever is shorter, fixed on a tie), "nan" for any NaN,
/// "inf" and "-inf" for ±infinity. Throws nothing.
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
