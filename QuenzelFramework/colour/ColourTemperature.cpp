// Correlated colour temperature and Duv from XYZ (against a table of the
// Planckian locus), and chromaticity from CCT and Duv.
#include "quenzel/ColourTemperature.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "colour/CIE1931Observer.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"

extern "C" QZL_EXPORT const double CIE_C2 = 1.4388e-2;
extern "C" QZL_EXPORT const double QZL_CCT_MIN = 1000.0;
extern "C" QZL_EXPORT const double QZL_CCT_MAX = 100000.0;
extern "C" QZL_EXPORT const double QZL_DUV_MAX = 0.05;

namespace {

// Ohno's table: 1 % steps from two steps below QZL_CCT_MIN to two steps
// above QZL_CCT_MAX, so that every temperature in range has a neighbour on
// either side of its nearest point.
constexpr int firstStep = -2;
constexpr int lastStep = 465;
constexpr double tableRatio = 1.01;
// Where the triangular solution gives way to the parabolic one, and the
// correction of the parabolic temperature for a 1 % table.
constexpr double triangularDuvLimit = 0.002;
constexpr double parabolicCorrection = 0.99991;
// Samples per pass over the table: the block's u, v and nearest-point rows
// stay in the first-level cache while every table point is compared.
constexpr uint64_t blockLength = 256;

struct PlanckianTable {
    std::vector<double> T;
    std::vector<double> u;
    std::vector<double> v;
};

// The Planckian locus point of temperature T in CIE 1960 (u, v), and its
// derivative in T when asked for; Planck's law without c1, which cancels in
// the chromaticity.
struct LocusPoint {
    double u, v, du, dv;
};

LocusPoint planckianLocus(double T) {
    using quenzel::detail::cie1931Observer;
    using quenzel::detail::cie1931ObserverCount;
    const double c2 = CIE_C2 * 1e9; // nm·K
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    double dX = 0.0;
    double dY = 0.0;
    double dZ = 0.0;
    for (size_t k = 0; k < cie1931ObserverCount; ++k) {
        const double nm = cie1931Observer[k].wavelength;
        const double x = c2 / (nm * T);
        const double M = std::pow(nm, -5.0) / std::expm1(x);
        // dM/dT = M · x/T · eˣ/(eˣ − 1).
        const double dM = M * (x / T) / -std::expm1(-x);
        X += M * cie1931Observer[k].xBar;
        Y += M * cie1931Observer[k].yBar;
        Z += M * cie1931Observer[k].zBar;
        dX += dM * cie1931Observer[k].xBar;
        dY += dM * cie1931Observer[k].yBar;
        dZ += dM * cie1931Observer[k].zBar;
    }
    const double s = X + 15.0 * Y + 3.0 * Z;
    const double ds = dX + 15.0 * dY + 3.0 * dZ;
    return {4.0 * X / s, 6.0 * Y / s, 4.0 * (dX * s - X * ds) / (s * s),
            6.0 * (dY * s - Y * ds) / (s * s)};
}

PlanckianTable buildTable() {
    PlanckianTable table;
    for (int i = firstStep; i <= lastStep; ++i) {
        const double T = 1000.0 * std::pow(tableRatio, i);
        const LocusPoint point = planckianLocus(T);
        table.T.push_back(T);
        table.u.push_back(point.u);
        table.v.push_back(point.v);
    }
    return table;
}

const PlanckianTable& planckianTable() {
    static const PlanckianTable table = buildTable();
    return table;
}

double squaredDistance(const PlanckianTable& table, uint64_t j, double u, double v) {
    const double du = u - table.u[j];
    const double dv = v - table.v[j];
    return du * du + dv * dv;
}

struct CCTDuv {
    double cct;
    double duv;
};

// The combined solution around nearest table point m of (u, v).
CCTDuv combinedSolution(const PlanckianTable& table, uint64_t m, double u, double v) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (m == 0 || m + 1 >= table.T.size()) {
        return {nan, nan};
    }
    const double T0 = table.T[m - 1];
    const double T1 = table.T[m];
    const double T2 = table.T[m + 1];
    const double d0Squared = squaredDistance(table, m - 1, u, v);
    const double d2Squared = squaredDistance(table, m + 1, u, v);
    const double d0 = std::sqrt(d0Squared);
    const double d1 = std::sqrt(squaredDistance(table, m, u, v));
    const double d2 = std::sqrt(d2Squared);

    // Triangular: the foot of the perpendicular on the chord m−1 … m+1.
    const double du = table.u[m + 1] - table.u[m - 1];
    const double dv = table.v[m + 1] - table.v[m - 1];
    const double l = std::sqrt(du * du + dv * dv);
    const double x = (d0Squared - d2Squared + l * l) / (2.0 * l);
    const double vTx = table.v[m - 1] + dv * (x / l);
    const double sign = v - vTx < 0.0 ? -1.0 : 1.0;
    // Rounding can leave the squared height a hair below zero on the chord.
    const double triangularDuv = std::sqrt(std::max(d0Squared - x * x, 0.0)) * sign;
    if (std::fabs(triangularDuv) < triangularDuvLimit) {
        return {T0 + (T2 - T0) * (x / l), triangularDuv};
    }

    // Parabolic: the distance as a parabola in T through the three points.
    const double X = (T2 - T1) * (T0 - T2) * (T1 - T0);
    const double a = (T0 * (d2 - d1) + T1 * (d0 - d2) + T2 * (d1 - d0)) / X;
    const double b = -(T0 * T0 * (d2 - d1) + T1 * T1 * (d0 - d2) + T2 * T2 * (d1 - d0)) / X;
    const double c =
        -(d0 * (T2 - T1) * T1 * T2 + d1 * (T0 - T2) * T0 * T2 + d2 * (T1 - T0) * T0 * T1) / X;
    const double Tx = -b / (2.0 * a);
    return {Tx * parabolicCorrection, (a * Tx * Tx + b * Tx + c) * sign};
}

} // namespace

MatrixRef QZLUtil_XYZToCCTDuv(const MatrixRef& XYZ) {
    const uint64_t rows = quenzel::detail::rowsOf(XYZ);
    if (rows != 3) {
        quenzel::detail::throwException(
            QZLMatrixDimensionException,
            "Expect XYZ to be three-dimensional; instead saw %lu dimensions.",
            quenzel::detail::ul(rows));
    }
    const uint64_t n = XYZ->numCols();
    MatrixRef result = quenzel::detail::resultMatrix(2, n);
    if (!result) {
        return nullptr;
    }
    const PlanckianTable& table = planckianTable();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double* X = XYZ->data()[0];
    const double* Y = XYZ->data()[1];
    const double* Z = XYZ->data()[2];
    double* cct = result->data()[0];
    double* duv = result->data()[1];

    double u[blockLength];
    double v[blockLength];
    double nearest[blockLength];
    // Table indices held as doubles (exact below 2^53), so that the search
    // selects in one vector type.
    double index[blockLength];
    for (uint64_t start = 0; start < n; start += blockLength) {
        const uint64_t count = std::min(blockLength, n - start);
        const double* x = X + start;
        const double* y = Y + start;
        const double* z = Z + start;
        for (uint64_t i = 0; i < count; ++i) {
            // Values near the top of the double range would overflow the
            // denominator; a power of two scales them exactly, and leaves
            // every other sample as it is.
            const double scale = std::isinf(x[i] + 15.0 * y[i] + 3.0 * z[i]) ? 0x1p-16 : 1.0;
            const double xs = x[i] * scale;
            const double ys = y[i] * scale;
            const double s = xs + 15.0 * ys + 3.0 * (z[i] * scale);
            const bool valid =
                std::isfinite(x[i]) && std::isfinite(y[i]) && std::isfinite(z[i]) && s > 0.0;
            // NaN compares with nothing, so an invalid sample keeps nearest
            // point 0, which gives NaN below.
            u[i] = valid ? 4.0 * xs / s : nan;
            v[i] = valid ? 6.0 * ys / s : nan;
            nearest[i] = std::numeric_limits<double>::infinity();
            index[i] = 0.0;
        }
        for (uint64_t j = 0; j < table.T.size(); ++j) {
            const double uj = table.u[j];
            const double vj = table.v[j];
            const double jAsDouble = static_cast<double>(j);
            for (uint64_t i = 0; i < count; ++i) {
                const double du = u[i] - uj;
                const double dv = v[i] - vj;
                const double d = du * du + dv * dv;
                // Arithmetic selects, exact for these integers, so that the
                // pass vectorises; the minimum keeps the old value for NaN.
                const double closer = d < nearest[i] ? 1.0 : 0.0;
                index[i] += (jAsDouble - index[i]) * closer;
                nearest[i] = std::min(nearest[i], d);
            }
        }
        for (uint64_t i = 0; i < count; ++i) {
            CCTDuv answer = combinedSolution(table, static_cast<uint64_t>(index[i]), u[i], v[i]);
            if (!(answer.cct >= QZL_CCT_MIN && answer.cct <= QZL_CCT_MAX)) {
                answer = {nan, nan};
            } else if (!(std::fabs(answer.duv) <= QZL_DUV_MAX)) {
                answer.cct = nan;
            }
            cct[start + i] = answer.cct;
            duv[start + i] = answer.duv;
        }
    }
    return result;
}

MatrixRef QZLUtil_CCTDuvToxy(const MatrixRef& cctDuv) {
    const uint64_t rows = quenzel::detail::rowsOf(cctDuv);
    if (rows != 2) {
        quenzel::detail::throwException(QZLMatrixDimensionException,
                                        "Expect CCT and Duv as two rows; instead saw %lu rows.",
                                        quenzel::detail::ul(rows));
    }
    const uint64_t n = cctDuv->numCols();
    const double* cct = cctDuv->data()[0];
    const double* duv = cctDuv->data()[1];
    for (uint64_t i = 0; i < n; ++i) {
        if (!(cct[i] >= QZL_CCT_MIN && cct[i] <= QZL_CCT_MAX && std::fabs(duv[i]) <= QZL_DUV_MAX)) {
            quenzel::detail::throwException(
                QZLValueRangeException,
                "Expect a CCT from 1000 K to 100000 K and |Duv| up to 0.05; instead saw %g K and "
                "%g in column %lu.",
                cct[i], duv[i], quenzel::detail::ul(i));
        }
    }
    MatrixRef result = quenzel::detail::resultMatrix(2, n);
    if (!result) {
        return nullptr;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const LocusPoint point = planckianLocus(cct[i]);
        // The unit normal that points above the locus: u falls as T rises, so
        // (dv, −du) has a positive v component.
        const double length = std::hypot(point.du, point.dv);
        const double u = point.u + duv[i] * point.dv / length;
        const double v = point.v - duv[i] * point.du / length;
        const double d = 2.0 * u - 8.0 * v + 4.0;
        result->data()[0][i] = 3.0 * u / d;
        result->data()[1][i] = 2.0 * v / d;
    }
    return result;
}
