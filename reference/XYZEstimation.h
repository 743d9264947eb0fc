// The weighted estimation written as its formula reads: the whole N × T
// weight matrix built by whole-matrix products and six element-wise passes,
// then per sample the weighted training counts, two products with inner
// dimension T, a K × K inverse and two small products. The baseline that the
// library's batched estimation is measured and tested against.
#pragma once

#include "quenzel/Matrix.h"

namespace quenzel::reference {

/// The N × T weights step by step: sums of squares, the outer product of
/// the sums, its square root, the dot products, then W / norm, ·(−1), +1,
/// +0.00001, squared, reciprocal, each over all N·T elements. Arguments must
/// be non-null with the same number of rows. No matrix when storage is
/// exhausted.
MatrixRef computeWeights(const MatrixRef& testCounts, const MatrixRef& trainingCounts);

/// The R × N estimate, or no matrix when a per-sample inverse fails or
/// storage is exhausted. Arguments must be non-null with K × N test counts,
/// K × T training counts and R × T training XYZs.
MatrixRef estimateXYZFromResponses(const MatrixRef& testCounts, const MatrixRef& trainingCounts,
                                   const MatrixRef& trainingXYZs);

} // namespace quenzel::reference
