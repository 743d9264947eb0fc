/// \file
/// CIEDE2000 and delta E plus over sample sets (3 × N Lab matrices).
/// Stateless; calls on different data may run in parallel.
#pragma once

#include <cstdint>

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"

QZL_BEGIN_C_DECLS

/// CIEDE2000 (kL = kC = kH = 1, Sharma, Wu and Dalal 2005) of corresponding
/// samples of two Lab sets (3 × N each, rows L*, a*, b*), as a new 1 × N
/// matrix; every difference is test minus reference, and swapping the sets
/// gives the same values. The arguments are not modified. A null argument
/// counts as 0 rows and 0 columns. Non-finite values give a non-finite result
/// for their sample only.
/// Throws, checking in this order:
///  MatrixAlignmentException "Test and Training data must both have the same
///    number of samples, but are %lu and %lu respectively" (test, reference
///    column counts);
///  MatrixDimensionException "Test and Training data must both have three
///    rows, but are %lu and %lu respectively" (test, reference row counts).
/// Returns no matrix when storage is exhausted. Fills no error record.
/// Thread safety: stateless; any number of calls may run at once.
QZL_EXPORT MatrixRef computeDeltaE2000(const MatrixRef& referenceLab, const MatrixRef& testLab);

/// Kernel of computeDeltaE2000 over raw blocks of 3·count doubles (the L*, a*,
/// b* rows one after another): writes ΔE00 of each sample to
/// out[0 … count − 1]. Side effect: the a* rows of both blocks are replaced by
/// a' = a*·(1 + G). Works on blocks of a few hundred samples, so its scratch
/// is a fixed 24 KiB on the stack whatever the count: no allocation. No
/// checks, no exceptions. Thread safety: calls must not share blocks.
QZL_EXPORT void _deltaE2000(double* testLab, double* referenceLab, double* out, uint64_t count);

/// Delta E plus: CIEDE2000 of each sample weighted by the hue of its (Δa*,
/// Δb*) difference (test minus reference) and its lux, as a new 1 × N matrix.
/// The weight is bilinear in this table over the hue angle of (Δa*, Δb*)
/// and the lux (clamped to 25–40 lx outside), from 0.543 to 1.0; the 360°
/// row repeats 0° for the wrap (a test checks these values against the
/// library's own):
///
/// | hue \ lux | 25 lx | 30 lx | 35 lx | 40 lx |
/// |-----------|-------|-------|-------|-------|
/// | 0° (+a*)  | 0.543 | 0.667 | 0.667 | 1.0   |
/// | 90° (+b*) | 0.755 | 0.8   | 0.8   | 1.0   |
/// | 180° (−a*)| 0.561 | 0.561 | 0.561 | 0.769 |
/// | 270° (−b*)| 0.667 | 0.667 | 0.667 | 0.667 |
/// | 360°      | 0.543 | 0.667 | 0.667 | 1.0   |
///
/// The lux are the first N values of `lux`'s first row. A non-finite a*, b*
/// difference or lux gives NaN for that sample. A null argument counts as
/// 0 rows and 0 columns.
/// Throws, checking in this order:
///  the two exceptions of computeDeltaE2000, with the same reasons;
///  MatrixAlignmentException "Lux data must have at least %lu samples, but has
///    %lu" (N, lux column count), when `lux`'s first row is shorter than N.
/// Returns no matrix when storage is exhausted. Fills no error record.
/// Thread safety: stateless; any number of calls may run at once.
QZL_EXPORT MatrixRef computeDeltaEPlus(const MatrixRef& referenceLab, const MatrixRef& testLab,
                                       const MatrixRef& lux);

/// Kernel of computeDeltaEPlus: out[i] = weight(hue of (Δa*, Δb*), lux[i]) ·
/// deltaE[i], with the weight of computeDeltaEPlus (NaN for a non-finite
/// difference or lux). Reads six arrays of `count` doubles without changing
/// them; `out` may be `deltaE`. No checks, no exceptions, no allocation.
/// Thread safety: stateless.
QZL_EXPORT void _deltaEPlus(const double* deltaE, const double* testA, const double* testB,
                            const double* referenceA, const double* referenceB, const double* lux,
                            double* out, uint64_t count);

QZL_END_C_DECLS
