// The weighted estimation written as its formula reads: the whole N × T
// weight matrix from computeWeights, then per sample the weighted training
// counts, two products with inner dimension T, a K × K inverse and two small
// products. The baseline that the library's batched estimation is measured
// and tested against.
#pragma once

#include "quenzel/Matrix.h"

/// The R × N estimate, or no matrix when a per-sample inverse fails or
/// storage is exhausted. Arguments must be non-null with K × N test counts,
/// K × T training counts and R × T training XYZs.
MatrixRef literalEstimateXYZFromResponses(const MatrixRef& testCounts,
                                          const MatrixRef& trainingCounts,
                                          const MatrixRef& trainingXYZs);
