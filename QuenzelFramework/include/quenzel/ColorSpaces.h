/// \file
/// Colour-space conversions over sample sets: 3 × N matrices whose columns
/// are samples (rows X, Y, Z; L*, a*, b*; or x, y, Y).
///
/// The functions never throw and fill no error record; only rows 0 to 2 are
/// read. Non-finite values propagate under IEEE arithmetic. They keep no state
/// and may be called from any number of threads at once. Each returns a new
/// matrix, or no matrix when storage is exhausted, the argument is null or it
/// has fewer than three rows.
#pragma once

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"

/// A white point (X, Y, Z) on the scale of the samples (Y = 100 for white).
struct WhitePoint {
    double X; ///< The tristimulus value X.
    double Y; ///< The tristimulus value Y.
    double Z; ///< The tristimulus value Z.
};

QZL_BEGIN_C_DECLS

/// D65 as the library uses it: (95.05, 100.0, 108.9). Z is 108.9, not the
/// 108.88 or 108.883 of other tables.
QZL_EXPORT extern const WhitePoint D65_WhitePoint;
/// 0.008856: the rounded CIE value, not 216/24389.
QZL_EXPORT extern const double CIE_EPSILON;
/// 903.3: the rounded CIE value, not 24389/27.
QZL_EXPORT extern const double CIE_KAPPA;

/// CIELAB of an XYZ set.
/// XYZ: rows X, Y, Z (at least 3 rows; further rows are ignored), N samples
/// on the scale of `whitePoint`. normalize: scale each sample to Y = 100
/// first, so that L* = 100 up to rounding and a*, b* carry chromaticity only;
/// a sample with Y = 0 then gives non-finite values.
/// Result: a new 3 × N matrix of L*, a*, b*, with the companding
/// f(t) = t^0.3333333333333333 for t > CIE_EPSILON, else (CIE_KAPPA·t + 16)/116
/// (t = 0.008856 takes the second form).
/// No matrix when XYZ is null or has fewer than 3 rows, or storage is
/// exhausted. Throws nothing; fills no error record. Thread-safe.
QZL_EXPORT MatrixRef XYZtoLab(const MatrixRef& XYZ, bool normalize, WhitePoint whitePoint);

/// XYZ of a Lab set.
/// Lab: rows L*, a*, b* (at least 3 rows), N samples.
/// Result: a new 3 × N matrix of X, Y, Z on the scale of `whitePoint`. The
/// lightness threshold is CIE_EPSILON × CIE_KAPPA = 7.9996247999999985, not 8,
/// so just below a ratio of 0.008856 this is not the exact inverse of
/// XYZtoLab (above a ratio of 0.01 it is, up to rounding).
/// No matrix when Lab is null or has fewer than 3 rows, or storage is
/// exhausted. Throws nothing; fills no error record. Thread-safe.
QZL_EXPORT MatrixRef LabtoXYZ(const MatrixRef& Lab, WhitePoint whitePoint);

/// xyY of an XYZ set.
/// XYZ: rows X, Y, Z (at least 3 rows), N samples.
/// Result: a new matrix of the input's shape, a copy of it with rows 0 to 2
/// replaced by x = X/s, y = Y/s and Y, where s = (X + Y) + Z. Where that
/// sum of finite values overflows, all three are taken at a quarter of
/// their scale (x = (X/4)/((X/4 + Y/4) + Z/4), exact scalings), so that x
/// and y are right for values up to the largest double. No guard for s = 0
/// (0/0 gives NaN).
/// No matrix when XYZ is null or has fewer than 3 rows, or storage is
/// exhausted. Throws nothing; fills no error record. Thread-safe.
QZL_EXPORT MatrixRef XYZtoxyY(const MatrixRef& XYZ);

/// XYZ of an xyY set.
/// xyY: rows x, y, Y (at least 3 rows), N samples.
/// Result: a new matrix of the input's shape with rows X = (x/y)·Y, Y and
/// Z = ((1 − x − y)·Y)/y; rows beyond the third are 0. No guard for y = 0.
/// No matrix when xyY is null or has fewer than 3 rows, or storage is
/// exhausted. Throws nothing; fills no error record. Thread-safe.
QZL_EXPORT MatrixRef xyYtoXYZ(const MatrixRef& xyY);

QZL_END_C_DECLS
