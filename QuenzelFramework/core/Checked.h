// Size arithmetic that refuses to wrap.
#pragma once

#include <climits>
#include <cstdint>

namespace quenzel::detail {

/// True when `value` fits the int that BLAS and LAPACK take for a count.
inline bool fitsInt32(uint64_t value) {
    return value <= static_cast<uint64_t>(INT_MAX);
}

/// Sets result = a × b and returns true, or returns false when the product
/// does not fit in 64 bits.
inline bool checkedMultiply(uint64_t a, uint64_t b, uint64_t& result) {
    return !__builtin_mul_overflow(a, b, &result);
}

} // namespace quenzel::detail
