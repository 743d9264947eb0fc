// The adapting LUT's shape: rows b* = −50 + 2.5·r, columns a* = −30 + 2.5·c.
#pragma once

#include <cstdint>

namespace quenzel::detail {

constexpr uint64_t adaptingLUTRows = 55;
constexpr uint64_t adaptingLUTCols = 29;
constexpr uint64_t adaptingLUTSize = adaptingLUTRows * adaptingLUTCols;

} // namespace quenzel::detail
