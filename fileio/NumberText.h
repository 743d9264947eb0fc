// Numbers as the command writes them: the shortest text that reads back to
// the same double (results, messages), or a fixed number of decimals (tables
// read by people).
#pragma once

#include <string>

namespace quenzel::cli {

/// Appends the shortest text that reads back to `value` ("nan" for any NaN,
/// "inf" and "-inf" for ±infinity) to `text`.
void appendShortest(std::string& text, double value);

/// The shortest text that reads back to the same double, as appendShortest
/// writes it.
std::string shortest(double value);

/// `value` with `decimals` digits after the point, for tables read by
/// people; "-" when it is not finite.
std::string fixed(double value, int decimals);

} // namespace quenzel::cli
