// The display white computed step by step with the library's matrix
// products: one BLAS product per 3 × 3 (or 3 × 1) product per sample. It is
// the reference that the written-out products of computeDisplayWhite are
// measured and checked against.
#pragma once

#include "quenzel/Matrix.h"

namespace quenzel::reference {

/// Overwrites each column of the 3 × N XYZ set with its display white, as
/// computeDisplayWhite does, through dotPreallocated for every product.
void displayWhite(Matrix& XYZ);

} // namespace quenzel::reference
