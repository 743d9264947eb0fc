// CIEDE2000 and delta E plus over sample sets (3 × N Lab matrices).
// Stateless; calls on different data may run in parallel.
#pragma once

#include <cstdint>

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"

QZL_BEGIN_C_DECLS

/// CIEDE2000 (kL = kC = kH = 1, Sharma, Wu and Dalal 2005) of corresponding
/// samples of two 3 × N Lab sets, as a new 1 × N matrix. The arguments are
/// not modified. A null argument counts as 0 rows and 0 columns.
/// Throws, checking in this order:
///  MatrixAlignmentException "Test and Training data must both have the same
///    number of samples, but are %lu and %lu respectively" (test, reference);
///  MatrixDimensionException "Test and Training data must both have three
///    rows, but are %lu and %lu respectively" (test, reference).
/// Returns no matrix when storage is exhausted.
QZL_EXPORT MatrixRef computeDeltaE2000(const MatrixRef& referenceLab, const MatrixRef& testLab);

/// Kernel of computeDeltaE2000 over raw blocks of 3·N doubles (the L*, a*, b*
/// rows one after another): writes ΔE00 of each sample to out[0 … N − 1].
/// Side effect: the a* rows of both blocks are replaced by a'. No checks.
QZL_EXPORT void _deltaE2000(double* testLab, double* referenceLab, double* out, uint64_t count);

/// Delta E plus: CIEDE2000 of each sample weighted by the hue of its (Δa*,
/// Δb*) difference and its lux (first row of `lux`), as a new 1 × N matrix.
/// Throws as computeDeltaE2000. The lux matrix is not examined: its first row
/// must hold at least N values. A non-finite hue angle or lux gives NaN for
/// that sample.
QZL_EXPORT MatrixRef computeDeltaEPlus(const MatrixRef& referenceLab, const MatrixRef& testLab,
                                       const MatrixRef& lux);

/// Kernel of computeDeltaEPlus: out[i] = weight(hue of Δ(a*, b*), lux[i]) ·
/// deltaE[i], the weight bilinear in the 5 × 4 hue-by-lux table. Reads six
/// arrays of `count` doubles without changing them. No checks.
QZL_EXPORT void _deltaEPlus(const double* deltaE, const double* testA, const double* testB,
                            const double* referenceA, const double* referenceB, const double* lux,
                            double* out, uint64_t count);

QZL_END_C_DECLS
