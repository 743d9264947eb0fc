/// \file
/// Correlated colour temperature (CCT) and Duv of XYZ sample sets, and the
/// Planckian locus they are measured against.
#pragma once

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"

QZL_BEGIN_C_DECLS

/// Colorimetry's second radiation constant c2 = 1.4388e-2 m·K: the value of
/// colorimetric practice (the one the CIE illuminants and the published CCTs,
/// A at 2856 K and D65 at 6504 K, rest on), not CODATA's 1.438776877e-2. The
/// library's Planckian locus and the command's Planckian radiators use it.
QZL_EXPORT extern const double CIE_C2;

/// The lowest correlated colour temperature the library gives: 1000 K.
QZL_EXPORT extern const double QZL_CCT_MIN;
/// The highest correlated colour temperature the library gives: 100000 K.
QZL_EXPORT extern const double QZL_CCT_MAX;
/// The largest distance from the Planckian locus at which a CCT is given:
/// |Duv| = 0.05, where CIE practice stops calling a chromaticity "white".
QZL_EXPORT extern const double QZL_DUV_MAX;

/// Correlated colour temperature and Duv of a 3 × N XYZ set by Ohno's
/// combined method (Ohno, "Practical use and calculation of CCT and Duv",
/// LEUKOS 10(1), 2014): the sample's CIE 1960 (u, v) is compared with a table
/// of the Planckian locus at temperatures 1000 K · 1.01^i, i = −2 … 465
/// (1 % steps, 980.3 K … 102.2 kK), computed from the CIE 1931 2° observer
/// (360–830 nm, 1 nm) and Planck's law with CIE_C2. The nearest table point m
/// (in (u, v); the first one on ties) and its neighbours give the triangular
/// solution; where its |Duv| is 0.002 or more, the parabolic solution through
/// the three distances replaces it, its temperature × 0.99991 (Ohno's
/// correction for a 1 % table). Against 6.9 million points built from the
/// exact Planckian locus (1000–99500 K in 0.02 % steps; |Duv| ≤ 0.05 in
/// steps of 0.0005, and of 0.00001 for |Duv| from 0.0015 to 0.002, just
/// below the switch, where the triangular solution is worst), measured by
/// reference/measure_cct_bounds.cpp, the CCT is within 0.65 K below
/// 4000 K (0.49 K below 2000 K), 1.6 K to 10000 K, 2.93 K to 20000 K and
/// 0.015 % above; Duv within 5.4e-6 from 4000 K up, 3.8e-5 from 2000 K and
/// 1.05e-4 below (the parabola's weakness just past the switch near
/// 1000 K).
/// Ohno's method rather than Robertson's: it needs no 1960s table of
/// isotemperature lines (whose 31 rounded entries limit Robertson's method to
/// a few kelvin and stop at 1667 K), its locus comes from the same observer
/// and c2 as everything else here, and it gives Duv directly, with the sign
/// of ANSI C78.377 (positive above the locus, towards green).
///
/// XYZ: rows X, Y, Z (exactly 3), N samples, on any common scale up to the
/// largest double.
/// Result: a new 2 × N matrix; row 0 the CCT in kelvin, row 1 Duv (the
/// signed distance from the locus in CIE 1960 (u, v)). Per sample:
///  - X, Y or Z not finite, or X + 15Y + 3Z not positive (0, 0, 0
///    included): NaN, NaN (no chromaticity);
///  - the nearest table point is the first or last one, or the solution lies
///    below QZL_CCT_MIN or above QZL_CCT_MAX: NaN, NaN (beyond the ends of
///    the locus, where a distance to it is no Duv);
///  - |Duv| above QZL_DUV_MAX: NaN, Duv (CCT is not defined so far from the
///    locus; the distance still says how far);
///  - otherwise CCT, Duv; QZL_CCT_MIN, QZL_CCT_MAX and |Duv| = QZL_DUV_MAX
///    themselves are inside.
/// A sample's result depends on that sample alone, bit for bit, whatever the
/// set holds or how it is split.
/// Throws MatrixDimensionException "Expect XYZ to be three-dimensional;
/// instead saw %lu dimensions." when XYZ has other than 3 rows (null counts
/// as 0). No matrix only when storage is exhausted. Thread-safe: the locus
/// table is built once, on first use, under the C++ static-initialisation
/// guard, and only read afterwards.
QZL_EXPORT MatrixRef QZLUtil_XYZToCCTDuv(const MatrixRef& XYZ);

/// The CIE 1931 chromaticity (x, y) of a correlated colour temperature and
/// Duv, the inverse of QZLUtil_XYZToCCTDuv by the same definition: the point
/// at distance Duv from the Planckian locus point of temperature CCT in CIE
/// 1960 (u, v), along the locus normal, positive above the locus (towards
/// green, ANSI C78.377). The locus point and its normal come from Planck's
/// law with CIE_C2 and the CIE 1931 2° observer (360–830 nm, 1 nm), the
/// normal from the exact derivative of the locus in T, not from a table.
/// cctDuv: 2 × N, row 0 the CCT in K within [QZL_CCT_MIN, QZL_CCT_MAX], row
/// 1 Duv within [−QZL_DUV_MAX, QZL_DUV_MAX].
/// Result: a new 2 × N matrix, rows x and y. QZLUtil_XYZToCCTDuv of the
/// result gives the CCT and Duv back within the accuracy stated for it.
/// Throws MatrixDimensionException "Expect CCT and Duv as two rows; instead
/// saw %lu rows." (null counts as 0), and ValueRangeException "Expect a CCT
/// from 1000 K to 100000 K and |Duv| up to 0.05; instead saw %g K and %g in
/// column %lu." (non-finite values included). No matrix only when storage is
/// exhausted. Thread-safe.
QZL_EXPORT MatrixRef QZLUtil_CCTDuvToxy(const MatrixRef& cctDuv);

QZL_END_C_DECLS
