// Matrices the library makes for results it writes in full.
#pragma once

#include <cstdint>

#include "quenzel/Matrix.h"

namespace quenzel::detail {

struct MatrixAccess {
    /// A rows × cols matrix of zeros (`zeroed`) or of unset elements, for a
    /// result whose every element its maker writes before anyone reads it:
    /// such a result is not written twice. No matrix as initWithRows.
    static MatrixRef make(uint64_t rows, uint64_t cols, bool zeroed);
};

/// A matrix for a result written in full.
inline MatrixRef resultMatrix(uint64_t rows, uint64_t cols) {
    return MatrixAccess::make(rows, cols, false);
}

} // namespace quenzel::detail
