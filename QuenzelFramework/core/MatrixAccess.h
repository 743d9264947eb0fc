// Matrices the library makes for results it writes in full, and the shape
// of the matrices it is given.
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

/// The rows of `matrix`, a null argument counting as 0 rows: how the entry
/// points check the shape of what they are given.
inline uint64_t rowsOf(const MatrixRef& matrix) {
    return matrix ? matrix->numRows() : 0;
}

/// The columns of `matrix`, a null argument counting as 0 columns.
inline uint64_t colsOf(const MatrixRef& matrix) {
    return matrix ? matrix->numCols() : 0;
}

/// A matrix for a result written in full.
inline MatrixRef resultMatrix(uint64_t rows, uint64_t cols) {
    return MatrixAccess::make(rows, cols, false);
}

} // namespace quenzel::detail
