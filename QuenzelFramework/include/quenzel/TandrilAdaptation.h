/// \file
/// White-point adaptation: strength-dependent tables, chromaticity clipping,
/// the adapting-LUT lookup and the display white. Stateless; the tables are
/// read-only, so any number of threads may use them at once.
#pragma once

#include <cstdint>

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"

/// The constant (a*, b*) shift applied after the adapting LUT.
struct OffsetPair {
    double offsetA; ///< The shift of a*.
    double offsetB; ///< The shift of b*.
};

QZL_BEGIN_C_DECLS

/// 55 × 29 row-major LUT sources on the grid b* = −50 + 2.5·r (rows),
/// a* = −30 + 2.5·c (columns): the fraction of chroma removed at strength 0.35
/// (relaxed: values in [0, 0.774873698], zero only at the neutral cell (20, 12))
/// and 0.7 (aggressive: steps of 0.001 in [0, 0.335], zero at rows 19–20 ×
/// columns 12–13). Relaxed ≥ aggressive in every cell. Rows 0, 20 and 54 are
/// tuned data; the rows between are filled in smoothly by
/// tools/generate_tandril_tables.py.
QZL_EXPORT extern const double relaxedLUT_data[1595];
QZL_EXPORT extern const double
    aggressiveLUT_data[1595]; ///< The aggressive LUT, as relaxedLUT_data.
/// Clip polygons as n consecutive (a*, b*) pairs, closed (last = first), each
/// around the neutral point: strong (5 points, the rectangle a* ∈ [−35, 45],
/// b* ∈ [−60, 100]), old and weak (18 points each).
QZL_EXPORT extern const double poly_strong_coords[10];
QZL_EXPORT extern const double poly_old_coords[36];  ///< The old polygon, 18 points.
QZL_EXPORT extern const double poly_weak_coords[36]; ///< The weak polygon, 18 points.
/// The blackbody locus polyline in CIE 1931 xy: points 1 to 7 on the locus
/// (about 15000 K to 2250 K), point 0 the origin and point 8 at x = 1, so that
/// points 0 to 8 describe y as a function of x on [0, 1); point 9 closes the
/// outline at the origin.
QZL_EXPORT extern const double bb_x[10];
QZL_EXPORT extern const double bb_y[10]; ///< The y of the points of bb_x.

/// The adapting LUT for `strength`, a new 55 × 29 matrix: up to 0.35 the
/// relaxed table pulled towards all ones (all ones at 0), up to 0.7 a blend of
/// relaxed and aggressive, below 0.85 the aggressive table scaled down to 0,
/// from 0.85 all zeros.
/// Throws StrengthRangeException "Tandril strength must be on the interval
/// [0,1]" for a strength below 0, above 1 or not a number, before building
/// anything. Returns no matrix only when storage is exhausted. Thread-safe.
QZL_EXPORT MatrixRef generateAdaptedLUT(double strength);

/// The clip polygon for `strength`, a new 2 × n matrix (row 0 a*, row 1 b*,
/// closed): from 0.85 the strong rectangle (n = 5); above 0.35 the weak
/// polygon; from 0.2 to 0.35 the blend weak·t + old·(1 − t) with
/// t = (strength − 0.2)/0.15 (so 0.35 itself gives t = 0.9999999999999998);
/// below 0.2 the old polygon (n = 18 for all three).
/// Throws as generateAdaptedLUT. Returns no matrix only when storage is
/// exhausted. Thread-safe.
QZL_EXPORT MatrixRef generateAdaptedPolygon(double strength);

/// The offset pair for `strength`: (−4.5·s, 2.1·s) up to 0.2, beyond it
/// (−4.5·s/2 − 0.45, 2.1·s/2 + 0.21000000000000002), so (−0.0, 0.0) at 0,
/// (−0.9, 0.42000000000000004) at 0.2 and (−2.7, 1.26) at 1.
/// Throws as generateAdaptedLUT. Thread-safe.
QZL_EXPORT OffsetPair generateKSFOffset(double strength);

/// Piecewise-linear lookup in the table of n points (x[i], y[i]).
/// Writes, for each of the nq queries xq[k] in order, yq[k] = the value on the
/// segment j with x[j] ≤ xq[k] < x[j + 1] and idx[k] = j.
/// Returns true when every query was interpolated (also for nq = 0). Returns
/// false, writing nothing, when the abscissae are not strictly increasing
/// (equal neighbours or a NaN included); and false, at the first query that
/// has no segment (n < 2, below x[0], at or past x[n − 1], NaN), with the
/// outputs of the earlier queries written and the rest left as they were.
/// Checks nothing else: the arrays must hold n, n, nq, nq and nq entries.
/// Thread-safe.
QZL_EXPORT bool linear_interpolation(const double* x, const double* y, uint64_t n, const double* xq,
                                     double* yq, uint64_t* idx, uint64_t nq);

/// Moves every sample of a 3 × N xyY set (rows x, y, Y) that lies below the
/// blackbody locus (points 0 to 8 of bb_x, bb_y) orthogonally onto the line
/// of its segment; when that lands before the segment's start (or past its
/// end), the sample is projected once more, onto the segment before (or
/// after) it. Samples on or above the locus are kept. Returns a new matrix of
/// the input's shape with Y copied and rows beyond the third zero; the input
/// is not modified. A sample whose x has no locus segment (x < 0, x ≥ 1, NaN)
/// keeps its x and y, and does not affect any other sample.
/// Returns no matrix for a null input, one with fewer than 3 rows, or when
/// storage is exhausted. Throws nothing. Thread-safe.
QZL_EXPORT MatrixRef blackbodyClipping(const MatrixRef& xyY);

/// out = a × b for 3-vectors: (a₁b₂ − a₂b₁, a₂b₀ − a₀b₂, a₀b₁ − a₁b₀).
/// Thread-safe.
QZL_EXPORT void vec_cross(const double* a, const double* b, double* out);

/// Intersection of the segments p1–p2 and q1–q2 (each a pair of doubles).
/// Returns false with out = (NaN, NaN) when the lines are parallel or a
/// segment is a point (denominator exactly 0). Otherwise writes the lines'
/// intersection to out and returns whether it lies in both segments' bounding
/// boxes widened by 1e-11 (bounds included; a NaN coordinate of a box is
/// ignored, and a NaN intersection passes). Thread-safe.
QZL_EXPORT bool segment_intersect(const double* p1, const double* p2, const double* q1,
                                  const double* q2, double* out);

/// Moves, in place, every sample (a*, b*) = rows 1, 2 of the 3 × N Lab set
/// whose segment to the origin crosses one edge of the closed 2 × n polygon
/// onto that crossing; L* and samples without a crossing are kept.
/// Returns false at the first sample whose segment crosses two or more edges
/// (also one through a vertex, and any sample with a non-number a* or b*):
/// earlier samples stay moved, later ones are not visited. Returns true
/// otherwise, and without changing anything when Lab is null or has fewer
/// than 3 rows (no samples) or the polygon is null, has fewer than 2 rows or
/// fewer than 2 columns (no edges). Returns false, changing nothing, when
/// scratch storage cannot be obtained. Throws nothing. Thread-safe for
/// different Lab sets.
QZL_EXPORT bool polygonClipping(const MatrixRef& polygon, const MatrixRef& Lab);

/// Scales a*, b* (rows 1, 2) of each sample of the 3 × N Lab set in place by
/// f = 1 − v, v the LUT interpolated bilinearly at (a*, b*) on the grid of
/// relaxedLUT_data (positions clamped to the grid's edges; the scaling uses
/// the unclamped values), then adds offsetA and offsetB. L* is kept. A sample
/// whose a* or b* is not finite has no grid position and becomes NaN in both.
/// The LUT is only read.
/// Throws MatrixDimensionException "adaptLUT.numRows == 55" or then
/// "adaptLUT.numCols == 29" (the failed condition; a null LUT counts as 0
/// rows) before touching Lab. A null Lab or one with fewer than 3 rows has no
/// samples. Thread-safe for different Lab sets.
QZL_EXPORT void applyAdaptingLUT(const MatrixRef& adaptLUT, const MatrixRef& Lab, double offsetA,
                                 double offsetB);

/// Overwrites each column (X, Y, Z) of the 3 × N XYZ set with the white of a
/// display with sRGB primaries adapted by Bradford von Kries from D65 to that
/// colour's chromaticity, scaled so that its strongest channel is at full
/// drive: the output Y is at most 1, and D65 gives (0.9505, 1.0, 1.089).
/// A sample with Y = 0 gives non-finite values for itself only. The 3 × 3
/// products per sample are written out; they agree with one BLAS product
/// each to within 1e-13 relative. The fixed factors are constants: the call
/// allocates nothing and makes no BLAS call, so it works under any storage
/// limit. Nothing is done for a null set or one with fewer than 3 rows.
/// Throws nothing. Thread-safe for different sets.
QZL_EXPORT void computeDisplayWhite(const MatrixRef& XYZ);

/// The display white of each ambient sample of the 3 × N XYZ set, with the
/// ambient's own Y: the chromaticity is clipped to the blackbody locus and to
/// `polygon` in CIELAB (D65, each sample at L* = 100), its a*, b* scaled by
/// 1 − `adaptLUT` and shifted by (offsetA, offsetB), and turned into the
/// display white of computeDisplayWhite. Returns a new 3 × N matrix; the
/// arguments are only read.
/// Returns no result when the polygon clipping fails for any sample (then the
/// line "quenzel: Failed to clip to polygon." goes to standard error), for a
/// null XYZ or one with fewer than 3 rows, and when storage is exhausted.
/// Throws what applyAdaptingLUT throws for a LUT of the wrong shape.
/// Thread-safe: calls may share the polygon and the LUT.
QZL_EXPORT MatrixRef computeTandrilAdaptedXYZ(const MatrixRef& XYZ, const MatrixRef& polygon,
                                              const MatrixRef& adaptLUT, double offsetA,
                                              double offsetB);

QZL_END_C_DECLS
