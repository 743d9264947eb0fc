// The adapted-XYZ pipeline written as its steps read: every step a pass over
// whole sample sets into a new set, the conversions with the C library's pow,
// the locus looked up for all samples at once, every sample tested against
// every polygon edge with segment_intersect, and the display white with one
// BLAS product per 3 × 3 product per sample. The baseline that the library's
// blocked pipeline is measured and tested against.
#pragma once

#include "quenzel/Matrix.h"

namespace quenzel::reference {

/// computeTandrilAdaptedXYZ step by step: a new 3 × N matrix, or no matrix
/// when a sample cannot be clipped to the polygon. The arguments are as the
/// library's (a 3 × N XYZ set, a 2 × n polygon, a 55 × 29 LUT); nothing is
/// checked.
MatrixRef adaptedXYZ(const Matrix& XYZ, const Matrix& polygon, const Matrix& adaptLUT,
                     double offsetA, double offsetB);

/// blackbodyClipping as written: the locus looked up with linear_interpolation
/// for all samples at once (each alone where some has no segment), then each
/// sample below it projected. A new matrix of xyY's shape (rows beyond the
/// third stay zero).
MatrixRef blackbodyClipping(const Matrix& xyY);

/// polygonClipping as written: each sample's ray from the origin tested
/// against every edge of `polygon` (2 × n, closed) with segment_intersect, in
/// place on rows 1 and 2 of `lab`; a sample crossed once moves onto its
/// crossing. False at the first sample crossed more than once (the samples
/// before it moved, it and those after it untouched). Needs n ≥ 2 and 3 rows
/// of `lab`; nothing is checked.
bool polygonClipping(const Matrix& polygon, Matrix& lab);

} // namespace quenzel::reference
