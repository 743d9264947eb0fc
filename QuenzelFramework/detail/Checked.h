// Size arithmetic that refuses to wrap.
#pragma once

#include <cstdint>

namespace quenzel::detail {

/// Sets result = a × b and returns true, or returns false when the product
/// does not fit in 64 bits.
inline bool checkedMultiply(uint64_t a, uint64_t b, uint64_t& result) {
    return !__builtin_mul_overflow(a, b, &result);
}

} // namespace quenzel::detail
