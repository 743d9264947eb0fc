/*
 * Finds for each column of an XYZ set the adapted display colour and gives it the sample's own
 * luminance. adaptedXYZ drives the run: the set becomes chromaticities, is moved onto the
 * blackbody locus where it lies below, and becomes Lab, where polygonClipping and applyLUT change
 * it in place. Back in XYZ, displayWhite changes it again, and the input's Y row is put in before
 * the last conversion. The conversions leave their input alone and return a new matrix.
 */
#include "reference/AdaptedXYZ.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "quenzel/ColorSpaces.h"
#include "quenzel/TandrilAdaptation.h"
#include "reference/DisplayWhite.h"

namespace quenzel::reference {

namespace {

// Where the cube root and the straight line of the Lab curve meet: at t = 0.008856 both give about
// 0.2069, so switching branches makes no visible jump.
constexpr double epsilon = 0.008856;
constexpr double kappa = 903.3;

// Rows become x, y and Y, which keeps the luminance apart in row 2. A black sample (0, 0, 0) gives
// NaN for x and y.
MatrixRef xyYOf(const Matrix& XYZ) {
    const uint64_t n = XYZ.numCols();
    std::vector<double> sum(n);
    for (uint64_t i = 0; i < n; ++i) {
        sum[i] = (XYZ.data()[0][i] + XYZ.data()[1][i]) + XYZ.data()[2][i];
    }
    MatrixRef xyY = XYZ.copy();
    for (uint64_t i = 0; i < n; ++i) {
        xyY->data()[0][i] = XYZ.data()[0][i] / sum[i];
        xyY->data()[1][i] = XYZ.data()[1][i] / sum[i];
        xyY->data()[2][i] = XYZ.data()[1][i];
    }
    return xyY;
}

// Undoes xyYOf: x = 0.25, y = 0.5, Y = 100 gives X = 50, Y = 100, Z = 50. X and Z divide by y, so
// it must not be 0.
MatrixRef XYZOf(const Matrix& xyY) {
    const uint64_t n = xyY.numCols();
    MatrixRef XYZ = Matrix::initWithRows(xyY.numRows(), n);
    for (uint64_t i = 0; i < n; ++i) {
        const double x = xyY.data()[0][i];
        const double y = xyY.data()[1][i];
        const double Y = xyY.data()[2][i];
        XYZ->data()[0][i] = (x / y) * Y;
        XYZ->data()[1][i] = Y;
        XYZ->data()[2][i] = (((1.0 - x) - y) * Y) / y;
    }
    return XYZ;
}

// XYZtoLab with normalising and D65.
MatrixRef labOf(const Matrix& XYZ) {
    const uint64_t n = XYZ.numCols();
    MatrixRef lab = Matrix::initWithRows(3, n);
    MatrixRef w = Matrix::initWithRows(3, n);
    const double white[3] = {D65_WhitePoint.X, D65_WhitePoint.Y, D65_WhitePoint.Z};
    std::vector<double> scale(n);
    for (uint64_t i = 0; i < n; ++i) {
        // Brings each sample to Y = 100, by a factor of 2 for Y = 50, so its luminance drops out
        // and the chromaticity alone shapes the Lab values. Y must not be 0.
        scale[i] = 100.0 / XYZ.data()[1][i];
    }
    for (int r = 0; r < 3; ++r) {
        for (uint64_t i = 0; i < n; ++i) {
            w->data()[r][i] = XYZ.data()[r][i] * scale[i];
        }
        for (uint64_t i = 0; i < n; ++i) {
            w->data()[r][i] /= white[r];
        }
        for (uint64_t i = 0; i < n; ++i) {
            const double t = w->data()[r][i];
            w->data()[r][i] =
                t > epsilon ? std::pow(t, 0.3333333333333333) : (kappa * t + 16.0) / 116.0;
        }
    }
    double** f = w->data();
    for (uint64_t i = 0; i < n; ++i) {
        lab->data()[0][i] = 116.0 * f[1][i] - 16.0;
        lab->data()[1][i] = 500.0 * (f[0][i] - f[1][i]);
        lab->data()[2][i] = 200.0 * (f[1][i] - f[2][i]);
    }
    return lab;
}

// LabtoXYZ with D65.
MatrixRef XYZOfLab(const Matrix& lab) {
    const uint64_t n = lab.numCols();
    MatrixRef r = Matrix::initWithRows(3, n);
    double** f = r->data();
    for (uint64_t i = 0; i < n; ++i) {
        // Row 1 comes first, since rows 0 and 2 are offsets from it. The next loop overwrites it,
        // so they cannot be computed later.
        f[1][i] = (lab.data()[0][i] + 16.0) / 116.0;
        f[0][i] = lab.data()[1][i] / 500.0 + f[1][i];
        f[2][i] = f[1][i] - lab.data()[2][i] / 200.0;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const double L = lab.data()[0][i];
        // The limit is kappa * epsilon, 903.3 * 0.008856 = 7.9996248, the L at which both branches
        // give about epsilon.
        f[1][i] = L > 7.9996247999999985 ? std::pow((L + 16.0) / 116.0, 3.0) : L / kappa;
    }
    for (int row : {0, 2}) {
        for (uint64_t i = 0; i < n; ++i) {
            const double c = std::pow(f[row][i], 3.0);
            f[row][i] = c > epsilon ? c : (116.0 * f[row][i] - 16.0) / kappa;
        }
    }
    const double white[3] = {D65_WhitePoint.X, D65_WhitePoint.Y, D65_WhitePoint.Z};
    for (int row = 0; row < 3; ++row) {
        for (uint64_t i = 0; i < n; ++i) {
            f[row][i] *= white[row];
        }
    }
    return r;
}

// (x, y) projected onto the line through locus points j and j + 1.
void project(double x, double y, uint64_t j, double& xOut, double& yOut) {
    const double xa = bb_x[j];
    const double ya = bb_y[j];
    const double dx = bb_x[j + 1] - xa;
    const double dy = bb_y[j + 1] - ya;
    // u is the signed distance from the line divided by the segment's length; moving by -u along
    // the normal (dy, -dx) lands on the foot. On the line from (0, 0) through (1, 1), the point
    // (1, 0) has u = 0.5 and lands on (0.5, 0.5).
    const double u = ((x - xa) * dy - (y - ya) * dx) / (dx * dx + dy * dy);
    xOut = x - dy * u;
    yOut = y + dx * u;
}

MatrixRef blackbodyOf(const Matrix& xyY) {
    const uint64_t n = xyY.numCols();
    MatrixRef clipped = Matrix::initWithRows(xyY.numRows(), n);
    std::vector<double> yLocus(n);
    std::vector<uint64_t> segment(n, std::numeric_limits<uint64_t>::max());
    const double* x = xyY.data()[0];
    const double* y = xyY.data()[1];
    // All samples at once; where some has no segment, each sample alone.
    if (!linear_interpolation(bb_x, bb_y, 9, x, yLocus.data(), segment.data(), n)) {
        for (uint64_t i = 0; i < n; ++i) {
            if (!linear_interpolation(bb_x, bb_y, 9, x + i, &yLocus[i], &segment[i], 1)) {
                segment[i] = std::numeric_limits<uint64_t>::max();
            }
        }
    }
    for (uint64_t i = 0; i < n; ++i) {
        clipped->data()[2][i] = xyY.data()[2][i];
        double xOut = x[i];
        double yOut = y[i];
        const uint64_t j = segment[i];
        // A sample on or above the locus, or without a segment, keeps its x and y.
        if (j != std::numeric_limits<uint64_t>::max() && yLocus[i] > y[i]) {
            project(x[i], y[i], j, xOut, yOut);
            // When the foot falls outside the segment, the original point is projected once more,
            // onto the neighbour's line, and that result stands. The limits on j keep the
            // neighbour in the table: with j = 7, project reads up to index 9.
            if (j != 0 && bb_x[j] > xOut) {
                project(x[i], y[i], j - 1, xOut, yOut);
            } else if (j <= 7 && xOut > bb_x[j + 1]) {
                project(x[i], y[i], j + 1, xOut, yOut);
            }
        }
        clipped->data()[0][i] = xOut;
        clipped->data()[1][i] = yOut;
    }
    return clipped;
}

void applyLUT(const Matrix& lut, Matrix& lab, double offsetA, double offsetB) {
    for (uint64_t i = 0; i < lab.numCols(); ++i) {
        const double a = lab.data()[1][i];
        const double b = lab.data()[2][i];
        // Table steps are 2.5 units: b from -50 to 85 spans rows 0 to 54, and a from -30 to 40
        // spans columns 0 to 28. Values outside use the border entries, which also keeps the
        // indices inside the table.
        const double rho = std::max(0.0, std::min(54.0, (b + 50.0) / 2.5));
        const double gamma = std::max(0.0, std::min(28.0, (a + 30.0) / 2.5));
        const auto r0 = static_cast<uint64_t>(std::floor(rho));
        const auto r1 = static_cast<uint64_t>(std::ceil(rho));
        const auto c0 = static_cast<uint64_t>(std::floor(gamma));
        const auto c1 = static_cast<uint64_t>(std::ceil(gamma));
        const double fr = rho - std::floor(rho);
        const double fc = gamma - std::floor(gamma);
        double** L = lut.data();
        const double top = L[r0][c1] * fc + L[r0][c0] * (1.0 - fc);
        const double bottom = L[r1][c1] * fc + L[r1][c0] * (1.0 - fc);
        // The table gives the share to take away: an entry of 0.3 leaves a factor of 0.7, so a =
        // 10 with an offset of 1 becomes 8.
        const double f = 1.0 - (bottom * fr + top * (1.0 - fr));
        lab.data()[1][i] = a * f + offsetA;
        lab.data()[2][i] = b * f + offsetB;
    }
}

} // namespace

bool polygonClipping(const Matrix& polygon, Matrix& lab) {
    const double origin[2] = {0.0, 0.0};
    const uint64_t edges = polygon.numCols() - 1;
    for (uint64_t i = 0; i < lab.numCols(); ++i) {
        const double sample[2] = {lab.data()[1][i], lab.data()[2][i]};
        uint64_t crossings = 0;
        double crossing[2] = {0.0, 0.0};
        for (uint64_t j = 0; j < edges; ++j) {
            const double from[2] = {polygon.data()[0][j], polygon.data()[1][j]};
            const double to[2] = {polygon.data()[0][j + 1], polygon.data()[1][j + 1]};
            double point[2];
            if (segment_intersect(origin, sample, from, to, point)) {
                ++crossings;
                crossing[0] = point[0];
                crossing[1] = point[1];
            }
        }
        if (crossings > 1) {
            return false;
        }
        if (crossings == 1) {
            lab.data()[1][i] = crossing[0];
            lab.data()[2][i] = crossing[1];
        }
    }
    return true;
}

MatrixRef adaptedXYZ(const Matrix& XYZ, const Matrix& polygon, const Matrix& adaptLUT,
                     double offsetA, double offsetB) {
    MatrixRef lab = labOf(*XYZOf(*blackbodyOf(*xyYOf(XYZ))));
    if (!polygonClipping(polygon, *lab)) {
        return nullptr;
    }
    applyLUT(adaptLUT, *lab, offsetA, offsetB);
    MatrixRef white = XYZOfLab(*lab);
    displayWhite(*white);
    MatrixRef whiteXyY = xyYOf(*white);
    // The scaling in labOf and displayWhite have left another luminance here. With the input's Y
    // row in place, XYZOf scales X and Z to it and keeps the chromaticity.
    std::memcpy(whiteXyY->data()[2], XYZ.data()[1], XYZ.numCols() * sizeof(double));
    return XYZOf(*whiteXyY);
}

MatrixRef blackbodyClipping(const Matrix& xyY) {
    return blackbodyOf(xyY);
}

} // namespace quenzel::reference
