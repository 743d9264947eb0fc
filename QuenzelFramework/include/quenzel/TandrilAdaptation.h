// White-point adaptation: strength-dependent tables, chromaticity clipping,
// the adapting-LUT lookup and the display white. Stateless; the tables are
// read-only, so any number of threads may use them at once.
#pragma once

#include <cstdint>

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"

/// The constant (a*, b*) shift applied after the adapting LUT.
struct OffsetPair {
    double offsetA;
    double offsetB;
};

QZL_BEGIN_C_DECLS

/// 55 × 29 row-major LUT sources on the grid b* = −50 + 2.5·r (rows),
/// a* = −30 + 2.5·c (columns): the fraction of chroma removed at strength 0.35
/// (relaxed) and 0.7 (aggressive).
QZL_EXPORT extern const double relaxedLUT_data[1595];
QZL_EXPORT extern const double aggressiveLUT_data[1595];
/// Clip polygons as n consecutive (a*, b*) pairs, closed (last = first).
QZL_EXPORT extern const double poly_strong_coords[10];
QZL_EXPORT extern const double poly_old_coords[36];
QZL_EXPORT extern const double poly_weak_coords[36];
/// The blackbody locus polyline in CIE 1931 xy (points 0 to 8 as a function
/// of x; point 9 closes the outline at the origin).
QZL_EXPORT extern const double bb_x[10];
QZL_EXPORT extern const double bb_y[10];

/// The adapting LUT for `strength` (0 ≤ strength ≤ 1), a new 55 × 29 matrix.
/// Throws StrengthRangeException "Tandril strength must be on the interval
/// [0,1]" for a strength outside [0, 1] or not a number.
QZL_EXPORT MatrixRef generateAdaptedLUT(double strength);
/// The clip polygon for `strength`, a new 2 × 5 (strong) or 2 × 18 matrix.
/// Throws as generateAdaptedLUT.
QZL_EXPORT MatrixRef generateAdaptedPolygon(double strength);
/// The offset pair for `strength`. Throws as generateAdaptedLUT.
QZL_EXPORT OffsetPair generateKSFOffset(double strength);

/// Piecewise-linear lookup in the table (x[0 … n − 1], y), x strictly
/// increasing: yq[k] and the segment index idx[k] for each of the nq queries.
/// Returns false (stopping at the first failing query) when x is not strictly
/// increasing, n < 2, or a query lies outside [x[0], x[n − 1]) or is NaN.
QZL_EXPORT bool linear_interpolation(const double* x, const double* y, uint64_t n,
                                     const double* xq, double* yq, uint64_t* idx, uint64_t nq);

/// Moves every sample of a 3 × N xyY set lying below the blackbody locus onto
/// it; a new matrix of the input's shape (Y copied). A sample whose x has no
/// locus segment (x < 0, x ≥ 1, NaN) keeps its x and y. Null for a null input.
QZL_EXPORT MatrixRef blackbodyClipping(const MatrixRef& xyY);

/// out = a × b for 3-vectors.
QZL_EXPORT void vec_cross(const double* a, const double* b, double* out);

/// Intersection of segments p1–p2 and q1–q2 (pairs of doubles) into out.
/// Returns false with out = (NaN, NaN) for parallel lines (D = 0); otherwise
/// writes the lines' intersection and returns whether it lies in both
/// bounding boxes widened by 1e-11.
QZL_EXPORT bool segment_intersect(const double* p1, const double* p2, const double* q1,
                                  const double* q2, double* out);

/// Moves every sample of the 3 × N Lab set whose (a*, b*) lies outside the
/// closed 2 × n polygon onto its boundary along the line to the origin, in
/// place. Returns false at the first sample whose line crosses the boundary
/// more than once (earlier samples stay moved).
QZL_EXPORT bool polygonClipping(const MatrixRef& polygon, const MatrixRef& Lab);

/// Scales a*, b* of each sample of the 3 × N Lab set in place by 1 − the LUT
/// value interpolated at (a*, b*), then adds the offsets. A sample with a
/// non-finite a* or b* becomes NaN in both. Throws MatrixDimensionException
/// "adaptLUT.numRows == 55" or "adaptLUT.numCols == 29" (the failed
/// condition) for a LUT of another shape, before touching Lab.
QZL_EXPORT void applyAdaptingLUT(const MatrixRef& adaptLUT, const MatrixRef& Lab, double offsetA,
                                 double offsetB);

/// Overwrites each column of the 3 × N XYZ set with the white of an sRGB
/// display adapted (Bradford) to that colour, scaled so its strongest channel
/// is at full drive (Y ≤ 1).
QZL_EXPORT void computeDisplayWhite(const MatrixRef& XYZ);

/// The display white of each ambient sample of the 3 × N XYZ set, with the
/// ambient's own Y: a new 3 × N matrix, or no result when the polygon
/// clipping fails (then "Failed to clip to polygon." goes to standard error).
QZL_EXPORT MatrixRef computeTandrilAdaptedXYZ(const MatrixRef& XYZ, const MatrixRef& polygon,
                                              const MatrixRef& adaptLUT, double offsetA,
                                              double offsetB);

QZL_END_C_DECLS
