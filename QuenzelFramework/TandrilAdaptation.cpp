#include "quenzel/TandrilAdaptation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "detail/Report.h"

namespace {

// The adapting LUT's grid: rows b* = −50 + 2.5·r, columns a* = −30 + 2.5·c.
constexpr uint64_t lutRows = 55;
constexpr uint64_t lutCols = 29;
constexpr uint64_t lutSize = lutRows * lutCols;

constexpr uint64_t strongPoints = 5;
constexpr uint64_t blendPoints = 18; // the old and the weak polygon

// Written so that a NaN fails as well.
void checkStrength(double strength) {
    if (!(strength >= 0.0 && strength <= 1.0)) {
        quenzel::detail::throwException("StrengthRangeException",
                                        "Tandril strength must be on the interval [0,1]");
    }
}

// A polygon table of `points` (a*, b*) pairs as the 2 × points matrix the
// clipping reads.
MatrixRef polygonOf(const double* coords, uint64_t points) {
    MatrixRef pairs = Matrix::matrixWithPointer(coords, points, 2);
    return pairs ? pairs->transpose() : nullptr;
}

} // namespace

MatrixRef generateAdaptedLUT(double strength) {
    checkStrength(strength);
    const double s = strength;
    if (s <= 0.35) {
        MatrixRef lut = Matrix::matrixWithPointer(relaxedLUT_data, lutRows, lutCols);
        if (!lut) {
            return nullptr;
        }
        const double scale = s / 0.35;
        double* v = lut->dataBuffer();
        for (uint64_t i = 0; i < lutSize; ++i) {
            v[i] = (v[i] + -1.0) * scale + 1.0;
        }
        return lut;
    }
    if (s <= 0.7) {
        MatrixRef lut = Matrix::initWithRows(lutRows, lutCols);
        if (!lut) {
            return nullptr;
        }
        const double aggressiveWeight = (s - 0.35) / 0.35;
        const double relaxedWeight = (0.7 - s) / 0.35;
        double* v = lut->dataBuffer();
        for (uint64_t i = 0; i < lutSize; ++i) {
            v[i] = aggressiveLUT_data[i] * aggressiveWeight + relaxedLUT_data[i] * relaxedWeight;
        }
        return lut;
    }
    if (s < 0.85) {
        MatrixRef lut = Matrix::matrixWithPointer(aggressiveLUT_data, lutRows, lutCols);
        if (!lut) {
            return nullptr;
        }
        const double scale = (0.85 - s) / 0.15;
        double* v = lut->dataBuffer();
        for (uint64_t i = 0; i < lutSize; ++i) {
            v[i] *= scale;
        }
        return lut;
    }
    return Matrix::initWithRows(lutRows, lutCols);
}

MatrixRef generateAdaptedPolygon(double strength) {
    checkStrength(strength);
    const double s = strength;
    if (s >= 0.85) {
        return polygonOf(poly_strong_coords, strongPoints);
    }
    if (s > 0.35) {
        return polygonOf(poly_weak_coords, blendPoints);
    }
    if (s >= 0.2) {
        const double t = (s - 0.2) / 0.15;
        MatrixRef pairs = Matrix::matrixWithPointer(poly_weak_coords, blendPoints, 2);
        if (!pairs) {
            return nullptr;
        }
        double* v = pairs->dataBuffer();
        for (uint64_t i = 0; i < 2 * blendPoints; ++i) {
            v[i] = v[i] * t + poly_old_coords[i] * (1.0 - t);
        }
        return pairs->transpose();
    }
    return polygonOf(poly_old_coords, blendPoints);
}

OffsetPair generateKSFOffset(double strength) {
    checkStrength(strength);
    const double s = strength;
    if (s <= 0.2) {
        return {-4.5 * s, 2.1 * s};
    }
    // Beyond 0.2 the offsets grow at half the rate, continuing from the value at 0.2.
    constexpr double baseA = -4.5 * 0.1;
    constexpr double baseB = 2.1 * 0.1;
    const double h = 0.5 * s;
    return {-4.5 * h + baseA, 2.1 * h + baseB};
}

bool linear_interpolation(const double* x, const double* y, uint64_t n, const double* xq,
                          double* yq, uint64_t* idx, uint64_t nq) {
    for (uint64_t i = 0; i + 1 < n; ++i) {
        if (!(x[i + 1] - x[i] > 0.0)) {
            return false;
        }
    }
    for (uint64_t k = 0; k < nq; ++k) {
        const double q = xq[k];
        if (n < 2 || x[0] > q) {
            return false;
        }
        // With strictly increasing abscissae the segment starts at the last
        // abscissa ≤ q, found by a binary search without branches; a segment
        // starting at the last abscissa (q at or past it) does not exist.
        if (std::isnan(q)) {
            return false;
        }
        const double* first = x;
        for (uint64_t length = n; length > 1;) {
            const uint64_t half = length / 2;
            first = first[half] <= q ? first + half : first;
            length -= half;
        }
        const auto j = static_cast<uint64_t>(first - x);
        if (j == n - 1) {
            return false;
        }
        const double t = (q - x[j]) / (x[j + 1] - x[j]);
        yq[k] = (y[j + 1] - y[j]) * t + y[j];
        idx[k] = j;
    }
    return true;
}

namespace {

// The locus as a function of x: points 0 to 8, segments 0 to 7.
constexpr uint64_t locusPoints = 9;
constexpr uint64_t lastLocusSegment = locusPoints - 2;
constexpr uint64_t noSegment = std::numeric_limits<uint64_t>::max();
constexpr uint64_t locusBlock = 256;

struct Chromaticity {
    double x;
    double y;
};

// (x, y) projected orthogonally onto the line through locus points j and j + 1.
Chromaticity projectOntoLocusSegment(double x, double y, uint64_t j) {
    const double xa = bb_x[j];
    const double ya = bb_y[j];
    const double dx = bb_x[j + 1] - xa;
    const double dy = bb_y[j + 1] - ya;
    const double u = ((x - xa) * dy - (y - ya) * dx) / (dx * dx + dy * dy);
    return {x - dy * u, y + dx * u};
}

// The locus ordinate and segment of each of the `count` abscissae; noSegment
// for those that have none. One lookup covers a run of samples and stops at
// the first sample without a segment, so the lookup resumes after it.
void lookUpLocus(const double* x, uint64_t count, double* yLocus, uint64_t* segment) {
    std::fill(segment, segment + count, noSegment);
    uint64_t start = 0;
    while (start < count && !linear_interpolation(bb_x, bb_y, locusPoints, x + start,
                                                  yLocus + start, segment + start, count - start)) {
        // The failing sample is the first one the lookup left unwritten.
        start = static_cast<uint64_t>(std::find(segment + start, segment + count, noSegment) -
                                      segment) +
                1;
    }
}

} // namespace

MatrixRef blackbodyClipping(const MatrixRef& xyY) {
    if (!xyY || xyY->numRows() < 3) {
        return nullptr;
    }
    const uint64_t n = xyY->numCols();
    MatrixRef result = Matrix::initWithRows(xyY->numRows(), n);
    if (!result) {
        return nullptr;
    }
    const double* x = xyY->data()[0];
    const double* y = xyY->data()[1];
    double* xOut = result->data()[0];
    double* yOut = result->data()[1];
    std::memcpy(result->data()[2], xyY->data()[2], n * sizeof(double));

    // The locus is looked up a block of samples at a time, into scratch that
    // stays in cache.
    double yLocus[locusBlock];
    uint64_t segment[locusBlock];
    for (uint64_t start = 0; start < n; start += locusBlock) {
        const uint64_t count = std::min(locusBlock, n - start);
        lookUpLocus(x + start, count, yLocus, segment);
        for (uint64_t k = 0; k < count; ++k) {
            const uint64_t i = start + k;
            const uint64_t j = segment[k];
            if (j == noSegment || !(yLocus[k] > y[i])) {
                xOut[i] = x[i];
                yOut[i] = y[i];
                continue;
            }
            Chromaticity clipped = projectOntoLocusSegment(x[i], y[i], j);
            // A projection beyond its segment's ends is redone, once, from the
            // sample itself onto the neighbouring segment.
            if (j != 0 && bb_x[j] > clipped.x) {
                clipped = projectOntoLocusSegment(x[i], y[i], j - 1);
            } else if (j <= lastLocusSegment && clipped.x > bb_x[j + 1]) {
                clipped = projectOntoLocusSegment(x[i], y[i], j + 1);
            }
            xOut[i] = clipped.x;
            yOut[i] = clipped.y;
        }
    }
    return result;
}

void vec_cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

namespace {

constexpr double epsilon = 1e-11;

// The smaller and larger of two coordinates, a NaN giving way to the other.
double minIgnoringNaN(double a, double b) {
    return (b < a || std::isnan(a)) ? b : a;
}
double maxIgnoringNaN(double a, double b) {
    return (b > a || std::isnan(a)) ? b : a;
}

// A segment from (x1, y1) to (x2, y2) with the terms of the intersection
// formula that depend on it alone, so that a polygon edge is prepared once.
struct Segment {
    double yDrop;                    // y1 − y2
    double xRun;                     // x2 − x1
    double cross;                    // x1·y2 − x2·y1
    double xLow, xHigh, yLow, yHigh; // bounding box widened by epsilon
};

Segment segmentOf(const double* p1, const double* p2) {
    const double x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1];
    return {y1 - y2,
            x2 - x1,
            x1 * y2 - x2 * y1,
            minIgnoringNaN(x1, x2) - epsilon,
            maxIgnoringNaN(x1, x2) + epsilon,
            minIgnoringNaN(y1, y2) - epsilon,
            maxIgnoringNaN(y1, y2) + epsilon};
}

bool intersect(const Segment& p, const Segment& q, double* out) {
    const double d = p.yDrop * q.xRun - q.yDrop * p.xRun;
    if (d == 0.0) {
        out[0] = std::numeric_limits<double>::quiet_NaN();
        out[1] = std::numeric_limits<double>::quiet_NaN();
        return false;
    }
    const double x = (p.xRun * q.cross - q.xRun * p.cross) / d;
    const double y = (p.cross * q.yDrop - q.cross * p.yDrop) / d;
    out[0] = x;
    out[1] = y;
    // Strict comparisons: the bounds belong to the boxes, and a NaN passes.
    return !(x < p.xLow || x > p.xHigh || x < q.xLow || x > q.xHigh || y < p.yLow || y > p.yHigh ||
             y < q.yLow || y > q.yHigh);
}

// With coordinates of magnitude at most ordinaryLimit every term of the
// intersection (at most 8·limit³) is finite, so its point is never a NaN.
constexpr double ordinaryLimit = 1e100;

bool isOrdinary(double v) {
    return std::fabs(v) <= ordinaryLimit;
}

// True when the boxes of p and q are apart in x or in y. No point then lies in
// both, so intersect is false, unless its point is a NaN, which passes every
// bound test; ordinary coordinates rule that out.
bool boxesApart(const Segment& p, const Segment& q) {
    return (p.xHigh < q.xLow) | (q.xHigh < p.xLow) | (p.yHigh < q.yLow) | (q.yHigh < p.yLow);
}

// The edges that ray crosses, counted up to 2, with the point of the last
// crossing found. With skipApart, edges whose box is apart from the ray's are
// passed over without the division of the intersection.
uint64_t countCrossings(const Segment& ray, const Segment* edges, uint64_t edgeCount,
                        bool skipApart, double* crossing) {
    uint64_t crossings = 0;
    for (uint64_t j = 0; j < edgeCount; ++j) {
        double point[2];
        if (skipApart && boxesApart(ray, edges[j])) {
            continue;
        }
        if (intersect(ray, edges[j], point)) {
            crossing[0] = point[0];
            crossing[1] = point[1];
            if (++crossings > 1) {
                return crossings;
            }
        }
    }
    return crossings;
}

} // namespace

bool segment_intersect(const double* p1, const double* p2, const double* q1, const double* q2,
                       double* out) {
    return intersect(segmentOf(p1, p2), segmentOf(q1, q2), out);
}

bool polygonClipping(const MatrixRef& polygon, const MatrixRef& Lab) {
    if (!Lab || Lab->numRows() < 3 || !polygon || polygon->numRows() < 2 ||
        polygon->numCols() < 2) {
        return true;
    }
    const uint64_t edgeCount = polygon->numCols() - 1;
    std::unique_ptr<Segment[]> edges(new (std::nothrow) Segment[edgeCount]);
    if (!edges) {
        return false; // without storage for the edges nothing can be clipped
    }
    const double* vertexA = polygon->data()[0];
    const double* vertexB = polygon->data()[1];
    bool ordinaryPolygon = isOrdinary(vertexA[edgeCount]) && isOrdinary(vertexB[edgeCount]);
    for (uint64_t j = 0; j < edgeCount; ++j) {
        const double from[2] = {vertexA[j], vertexB[j]};
        const double to[2] = {vertexA[j + 1], vertexB[j + 1]};
        edges[j] = segmentOf(from, to);
        ordinaryPolygon = ordinaryPolygon && isOrdinary(from[0]) && isOrdinary(from[1]);
    }

    static constexpr double origin[2] = {0.0, 0.0};
    double* a = Lab->data()[1];
    double* b = Lab->data()[2];
    const uint64_t n = Lab->numCols();
    for (uint64_t i = 0; i < n; ++i) {
        const double sample[2] = {a[i], b[i]};
        const Segment ray = segmentOf(origin, sample);
        const bool skipApart = ordinaryPolygon && isOrdinary(a[i]) && isOrdinary(b[i]);
        double crossing[2];
        const uint64_t crossings = countCrossings(ray, edges.get(), edgeCount, skipApart, crossing);
        if (crossings > 1) {
            return false;
        }
        if (crossings == 1) {
            a[i] = crossing[0];
            b[i] = crossing[1];
        }
    }
    return true;
}

void applyAdaptingLUT(const MatrixRef& adaptLUT, const MatrixRef& Lab, double offsetA,
                      double offsetB) {
    // A null LUT counts as 0 rows.
    if ((adaptLUT ? adaptLUT->numRows() : 0) != lutRows) {
        quenzel::detail::throwException("MatrixDimensionException", "adaptLUT.numRows == 55");
    }
    if (adaptLUT->numCols() != lutCols) {
        quenzel::detail::throwException("MatrixDimensionException", "adaptLUT.numCols == 29");
    }
    if (!Lab || Lab->numRows() < 3) {
        return;
    }
    constexpr double bOffset = 50.0;
    constexpr double aOffset = 30.0;
    constexpr double gridStep = 2.5;
    constexpr double lastRow = 54.0;
    constexpr double lastCol = 28.0;
    const double* const* lut = adaptLUT->data();
    double* aRow = Lab->data()[1];
    double* bRow = Lab->data()[2];
    const uint64_t n = Lab->numCols();
    for (uint64_t i = 0; i < n; ++i) {
        const double a = aRow[i];
        const double b = bRow[i];
        if (!std::isfinite(a) || !std::isfinite(b)) {
            // No grid position: never index the table with it.
            aRow[i] = std::numeric_limits<double>::quiet_NaN();
            bRow[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        const double rho = std::max(0.0, std::min(lastRow, (b + bOffset) / gridStep));
        const double gamma = std::max(0.0, std::min(lastCol, (a + aOffset) / gridStep));
        const double r0 = std::floor(rho);
        const double c0 = std::floor(gamma);
        const double fr = rho - r0;
        const double fc = gamma - c0;
        const double* row0 = lut[static_cast<uint64_t>(r0)];
        const double* row1 = lut[static_cast<uint64_t>(std::ceil(rho))];
        const uint64_t col0 = static_cast<uint64_t>(c0);
        const uint64_t col1 = static_cast<uint64_t>(std::ceil(gamma));
        const double top = row0[col1] * fc + row0[col0] * (1.0 - fc);
        const double bottom = row1[col1] * fc + row1[col0] * (1.0 - fc);
        const double v = bottom * fr + top * (1.0 - fr);
        const double f = 1.0 - v;
        aRow[i] = a * f + offsetA;
        bRow[i] = b * f + offsetB;
    }
}

namespace {

// Linear sRGB (D65) to XYZ, to four decimals.
constexpr double rgb2xyz[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152,
                               0.0722, 0.0193, 0.1192, 0.9505};
// Bradford cone responses of XYZ.
constexpr double cat[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                           0.0367, 0.0389, -0.0685, 1.0296};
// cat × (0.9505, 1.0, 1.089): the cone responses of the D65 white at Y = 1.
constexpr double lms_d65[3] = {0.94142795, 1.0404012, 1.08970885};

struct Mat3 {
    double m[3][3];
};

Mat3 mat3Of(const Matrix& matrix) {
    Mat3 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[r][c] = matrix.data()[r][c];
        }
    }
    return out;
}

} // namespace

void computeDisplayWhite(const MatrixRef& XYZ) {
    if (!XYZ || XYZ->numRows() < 3) {
        return;
    }
    double* rowX = XYZ->data()[0];
    double* rowY = XYZ->data()[1];
    double* rowZ = XYZ->data()[2];
    const uint64_t n = XYZ->numCols();
    MatrixRef rgbToXYZ = Matrix::matrixWithPointer(rgb2xyz, 3, 3);
    MatrixRef cone = Matrix::matrixWithPointer(cat, 3, 3);
    MatrixRef xyzToRGB = rgbToXYZ ? rgbToXYZ->copy() : nullptr;
    MatrixRef coneInverse = cone ? cone->copy() : nullptr;
    MatrixRef toRGBFromCone, toConeFromRGB;
    if (xyzToRGB && coneInverse && xyzToRGB->inverse() && coneInverse->inverse()) {
        // The fixed factors of M⁻¹ · C⁻¹ · diag(λ) · C · M, once per call.
        toRGBFromCone = xyzToRGB->dot(*coneInverse, false, false);
        toConeFromRGB = cone->dot(*rgbToXYZ, false, false);
    }
    if (!toRGBFromCone || !toConeFromRGB) {
        // Out of storage for 3 × 3 scratch: no sample may pass for a display white.
        std::fill(rowX, rowX + n, std::numeric_limits<double>::quiet_NaN());
        std::fill(rowY, rowY + n, std::numeric_limits<double>::quiet_NaN());
        std::fill(rowZ, rowZ + n, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    const Mat3 A1 = mat3Of(*toRGBFromCone);
    const Mat3 A2 = mat3Of(*toConeFromRGB);
    const Mat3 C = mat3Of(*cone);
    const Mat3 M = mat3Of(*rgbToXYZ);

    // The 3 × 3 products of each sample are written out: a BLAS call per
    // product would cost more than the arithmetic. Each sum runs over k in
    // ascending order, as the products are defined.
    for (uint64_t i = 0; i < n; ++i) {
        const double chroma[3] = {rowX[i] / rowY[i], 1.0, rowZ[i] / rowY[i]};
        double lambda[3];
        for (int k = 0; k < 3; ++k) {
            lambda[k] = (C.m[k][0] * chroma[0] + C.m[k][1] * chroma[1] + C.m[k][2] * chroma[2]) /
                        lms_d65[k];
        }
        // D = A1 · diag(λ) · A2, then normalised by its largest row sum.
        double D[3][3];
        for (int r = 0; r < 3; ++r) {
            const double t0 = A1.m[r][0] * lambda[0];
            const double t1 = A1.m[r][1] * lambda[1];
            const double t2 = A1.m[r][2] * lambda[2];
            for (int c = 0; c < 3; ++c) {
                D[r][c] = t0 * A2.m[0][c] + t1 * A2.m[1][c] + t2 * A2.m[2][c];
            }
        }
        double largest = -std::numeric_limits<double>::infinity();
        for (int r = 0; r < 3; ++r) {
            const double sum = D[r][0] + D[r][1] + D[r][2];
            largest = sum > largest ? sum : largest;
        }
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                D[r][c] /= largest;
            }
        }
        // V = (M · D) · (1, 1, 1).
        double V[3];
        for (int r = 0; r < 3; ++r) {
            double T[3];
            for (int c = 0; c < 3; ++c) {
                T[c] = M.m[r][0] * D[0][c] + M.m[r][1] * D[1][c] + M.m[r][2] * D[2][c];
            }
            V[r] = T[0] + T[1] + T[2];
        }
        rowX[i] = V[0];
        rowY[i] = V[1];
        rowZ[i] = V[2];
    }
}
