#include "quenzel/TandrilAdaptation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "detail/AdaptationBlocks.h"
#include "detail/MatrixAccess.h"
#include "detail/Report.h"
#include "detail/VectorPasses.h"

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
using quenzel::detail::passBlockSize;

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

void quenzel::detail::blackbodyClippingBlock(const double* x, const double* y, double* xOut,
                                             double* yOut, size_t n) {
    double yLocus[passBlockSize];
    uint64_t segment[passBlockSize];
    lookUpLocus(x, n, yLocus, segment);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t j = segment[i];
        if (j == noSegment || !(yLocus[i] > y[i])) {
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

MatrixRef blackbodyClipping(const MatrixRef& xyY) {
    if (!xyY || xyY->numRows() < 3) {
        return nullptr;
    }
    const uint64_t n = xyY->numCols();
    // Rows beyond the third stay zero.
    MatrixRef result = quenzel::detail::MatrixAccess::make(xyY->numRows(), n, xyY->numRows() > 3);
    if (!result) {
        return nullptr;
    }
    double** in = xyY->data();
    double** out = result->data();
    std::memcpy(out[2], in[2], n * sizeof(double));
    // The locus is looked up a block of samples at a time, into scratch that
    // stays in cache.
    quenzel::detail::forEachBlock(n, [&](uint64_t begin, size_t count) {
        quenzel::detail::blackbodyClippingBlock(in[0] + begin, in[1] + begin, out[0] + begin,
                                                out[1] + begin, count);
    });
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

// Four lanes of doubles and of comparison masks, in the compilers' vector
// extension: the crossing tests below run on groups of four samples, which
// plain loops do not make the compilers vectorise.
using Lanes = double __attribute__((vector_size(32)));
using Masks = int64_t __attribute__((vector_size(32)));
constexpr size_t crossingGroup = 4;

// The rays' terms of one group, each four lanes (loaded in place: a
// function taking or returning lanes would change the calling convention
// between the instruction-set variants).
struct RayLanes {
    Lanes yDrop, xRun, cross, xLow, xHigh, yLow, yHigh, unusual;
};

// With coordinates of magnitude at most ordinaryLimit every term of the
// intersection (at most 8·limit³) is finite, so its point is never a NaN.
constexpr double ordinaryLimit = 1e100;

// The crossings of the rays from the origin to n samples with every edge,
// counted, and the point of each ray's last crossing. Each crossing test is
// intersect()'s, operation for operation, on four samples at once. A ray
// whose box is apart from an edge's cannot cross it (no point lies in both
// boxes), unless the point is a NaN, which needs a coordinate beyond
// ordinaryLimit: a group of four ordinary rays all apart from an edge is
// passed over. The padding of the last group (rays to the origin) is not used.
QZL_VECTOR_CLONES void countCrossings(const double* const* edges, size_t edgeCount,
                                      bool ordinaryEdges, const double* a, const double* b,
                                      size_t n, double* crossings, double* lastA, double* lastB) {
    // The rays' own terms, as segmentOf(origin, sample) forms them.
    constexpr size_t width = passBlockSize + crossingGroup;
    double yDrop[width], xRun[width], cross[width];
    double xLow[width], xHigh[width], yLow[width], yHigh[width];
    double unusual[width];
    const size_t padded = (n + crossingGroup - 1) / crossingGroup * crossingGroup;
    for (size_t i = 0; i < padded; ++i) {
        const double sampleA = i < n ? a[i] : 0.0;
        const double sampleB = i < n ? b[i] : 0.0;
        yDrop[i] = 0.0 - sampleB;
        xRun[i] = sampleA - 0.0;
        cross[i] = 0.0 * sampleB - sampleA * 0.0;
        xLow[i] = minIgnoringNaN(0.0, sampleA) - epsilon;
        xHigh[i] = maxIgnoringNaN(0.0, sampleA) + epsilon;
        yLow[i] = minIgnoringNaN(0.0, sampleB) - epsilon;
        yHigh[i] = maxIgnoringNaN(0.0, sampleB) + epsilon;
        const bool ordinary = ordinaryEdges & (std::fabs(sampleA) <= ordinaryLimit) &
                              (std::fabs(sampleB) <= ordinaryLimit);
        unusual[i] = ordinary ? 0.0 : 1.0;
        crossings[i] = 0.0;
        lastA[i] = 0.0;
        lastB[i] = 0.0;
    }
    const Lanes zero = {0.0, 0.0, 0.0, 0.0};
    const Lanes one = {1.0, 1.0, 1.0, 1.0};
    for (size_t g = 0; g < padded; g += crossingGroup) {
        RayLanes ray;
        std::memcpy(&ray.yDrop, yDrop + g, sizeof(Lanes));
        std::memcpy(&ray.xRun, xRun + g, sizeof(Lanes));
        std::memcpy(&ray.cross, cross + g, sizeof(Lanes));
        std::memcpy(&ray.xLow, xLow + g, sizeof(Lanes));
        std::memcpy(&ray.xHigh, xHigh + g, sizeof(Lanes));
        std::memcpy(&ray.yLow, yLow + g, sizeof(Lanes));
        std::memcpy(&ray.yHigh, yHigh + g, sizeof(Lanes));
        std::memcpy(&ray.unusual, unusual + g, sizeof(Lanes));
        const Masks unusualRays = ray.unusual != zero;
        Lanes count = zero, pointA = zero, pointB = zero;
        for (size_t j = 0; j < edgeCount; ++j) {
            const double xl = edges[3][j], xh = edges[4][j], yl = edges[5][j], yh = edges[6][j];
            const Lanes qXLow = {xl, xl, xl, xl}, qXHigh = {xh, xh, xh, xh};
            const Lanes qYLow = {yl, yl, yl, yl}, qYHigh = {yh, yh, yh, yh};
            const Masks near = (((ray.xHigh < qXLow) | (qXHigh < ray.xLow) | (ray.yHigh < qYLow) |
                                 (qYHigh < ray.yLow)) == 0) |
                               unusualRays;
            const Masks pairs = near | __builtin_shufflevector(near, near, 2, 3, 0, 1);
            if ((pairs[0] | pairs[1]) == 0) {
                continue;
            }
            const double yd = edges[0][j], xr = edges[1][j], cr = edges[2][j];
            const Lanes qYDrop = {yd, yd, yd, yd}, qXRun = {xr, xr, xr, xr};
            const Lanes qCross = {cr, cr, cr, cr};
            const Lanes d = ray.yDrop * qXRun - qYDrop * ray.xRun;
            const Lanes x = (ray.xRun * qCross - qXRun * ray.cross) / d;
            const Lanes y = (ray.cross * qYDrop - qCross * ray.yDrop) / d;
            const Masks outside = (x < ray.xLow) | (x > ray.xHigh) | (x < qXLow) | (x > qXHigh) |
                                  (y < ray.yLow) | (y > ray.yHigh) | (y < qYLow) | (y > qYHigh);
            const Masks hit = (d != zero) & (outside == 0);
            count += hit ? one : zero;
            pointA = hit ? x : pointA;
            pointB = hit ? y : pointB;
        }
        std::memcpy(crossings + g, &count, sizeof count);
        std::memcpy(lastA + g, &pointA, sizeof pointA);
        std::memcpy(lastB + g, &pointB, sizeof pointB);
    }
}

} // namespace

bool segment_intersect(const double* p1, const double* p2, const double* q1, const double* q2,
                       double* out) {
    return intersect(segmentOf(p1, p2), segmentOf(q1, q2), out);
}

namespace {

constexpr size_t lineBytes = 64;

} // namespace

quenzel::detail::LineAlignedDoubles::LineAlignedDoubles(size_t count) {
    constexpr size_t perLine = lineBytes / sizeof(double);
    const size_t lines = (count + perLine - 1) / perLine;
    values_.reset(new (std::align_val_t(lineBytes), std::nothrow) double[lines * perLine]);
}

void quenzel::detail::LineAlignedDoubles::Release::operator()(double* values) const {
    ::operator delete[](values, std::align_val_t(lineBytes));
}

quenzel::detail::PolygonEdges::PolygonEdges(const MatrixRef& polygon)
    : count_(polygon && polygon->numRows() >= 2 && polygon->numCols() >= 2 ? polygon->numCols() - 1
                                                                           : 0),
      terms_(7 * count_) {
    if (count_ == 0) {
        return;
    }
    if (!terms_.data()) {
        ready_ = false;
        count_ = 0;
        return;
    }
    const double* vertexA = polygon->data()[0];
    const double* vertexB = polygon->data()[1];
    for (size_t j = 0; j <= count_; ++j) {
        ordinary_ = ordinary_ && std::fabs(vertexA[j]) <= ordinaryLimit &&
                    std::fabs(vertexB[j]) <= ordinaryLimit;
    }
    for (size_t j = 0; j < count_; ++j) {
        const double from[2] = {vertexA[j], vertexB[j]};
        const double to[2] = {vertexA[j + 1], vertexB[j + 1]};
        const Segment edge = segmentOf(from, to);
        const double terms[7] = {edge.yDrop, edge.xRun, edge.cross, edge.xLow,
                                 edge.xHigh, edge.yLow, edge.yHigh};
        for (size_t k = 0; k < 7; ++k) {
            terms_.data()[k * count_ + j] = terms[k];
        }
    }
}

size_t quenzel::detail::PolygonEdges::clip(double* a, double* b, size_t n) const {
    if (count_ == 0) {
        return n;
    }
    const double* edges[7];
    for (size_t k = 0; k < 7; ++k) {
        edges[k] = terms_.data() + k * count_;
    }
    // Room for the padding of countCrossings's last group.
    constexpr size_t width = passBlockSize + crossingGroup;
    double crossings[width], lastA[width], lastB[width];
    countCrossings(edges, count_, ordinary_, a, b, n, crossings, lastA, lastB);
    for (size_t i = 0; i < n; ++i) {
        if (crossings[i] > 1.0) {
            return i;
        }
        if (crossings[i] == 1.0) {
            a[i] = lastA[i];
            b[i] = lastB[i];
        }
    }
    return n;
}

bool polygonClipping(const MatrixRef& polygon, const MatrixRef& Lab) {
    if (!Lab || Lab->numRows() < 3) {
        return true;
    }
    const quenzel::detail::PolygonEdges edges(polygon);
    if (!edges.ready()) {
        return false; // without storage for the edges nothing can be clipped
    }
    double* a = Lab->data()[1];
    double* b = Lab->data()[2];
    const uint64_t n = Lab->numCols();
    for (uint64_t begin = 0; begin < n; begin += passBlockSize) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(passBlockSize, n - begin));
        if (edges.clip(a + begin, b + begin, count) != count) {
            return false;
        }
    }
    return true;
}

namespace {

// The adapting LUT's grid: b* from −50 and a* from −30 in steps of 2.5.
constexpr double bOffset = 50.0;
constexpr double aOffset = 30.0;
constexpr double gridStep = 2.5;
constexpr double lastRow = 54.0;
constexpr double lastCol = 28.0;

// A grid position clamped as std::max(0.0, std::min(last, position)) does.
double clampPosition(double position, double last) {
    const double below = position < last ? position : last;
    return 0.0 < below ? below : 0.0;
}

// Written as one pass without branches, so that it vectorises with gathers
// from the table. A sample whose a* or b* is not finite has no grid
// position: it reads cell (0, 0), never beyond the table, and becomes NaN.
QZL_VECTOR_CLONES void lutBlock(const double* lut, double* aRow, double* bRow, size_t n,
                                double offsetA, double offsetB) {
    for (size_t i = 0; i < n; ++i) {
        const double a = aRow[i];
        const double b = bRow[i];
        // x − x is 0 exactly when x is finite.
        const bool placed = (a - a == 0.0) & (b - b == 0.0);
        const double rho = placed ? clampPosition((b + bOffset) / gridStep, lastRow) : 0.0;
        const double gamma = placed ? clampPosition((a + aOffset) / gridStep, lastCol) : 0.0;
        const double r0 = std::floor(rho);
        const double c0 = std::floor(gamma);
        const double fr = rho - r0;
        const double fc = gamma - c0;
        const int32_t row0 = static_cast<int32_t>(r0) * static_cast<int32_t>(lutCols);
        const int32_t row1 = static_cast<int32_t>(std::ceil(rho)) * static_cast<int32_t>(lutCols);
        const int32_t col0 = static_cast<int32_t>(c0);
        const int32_t col1 = static_cast<int32_t>(std::ceil(gamma));
        const double top = lut[row0 + col1] * fc + lut[row0 + col0] * (1.0 - fc);
        const double bottom = lut[row1 + col1] * fc + lut[row1 + col0] * (1.0 - fc);
        const double v = bottom * fr + top * (1.0 - fr);
        const double f = 1.0 - v;
        aRow[i] = placed ? a * f + offsetA : std::numeric_limits<double>::quiet_NaN();
        bRow[i] = placed ? b * f + offsetB : std::numeric_limits<double>::quiet_NaN();
    }
}

} // namespace

void quenzel::detail::adaptingLUTBlock(const double* lut, double* a, double* b, size_t n,
                                       double offsetA, double offsetB) {
    lutBlock(lut, a, b, n, offsetA, offsetB);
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
    double* a = Lab->data()[1];
    double* b = Lab->data()[2];
    quenzel::detail::forEachBlock(Lab->numCols(), [&](uint64_t begin, size_t n) {
        lutBlock(adaptLUT->dataBuffer(), a + begin, b + begin, n, offsetA, offsetB);
    });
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

// The fixed factors of M⁻¹ · C⁻¹ · diag(λ) · C · M, with M = rgb2xyz and
// C = cat.
struct DisplayWhiteFactors {
    Mat3 A1; // M⁻¹ · C⁻¹
    Mat3 A2; // C · M
    Mat3 C;
    Mat3 M;
};

// A1 and A2 as LAPACK's LU inverses (dgetrf + dgetri) and BLAS's products
// (fused multiply-adds in ascending k) give them, to the bit: held as
// constants, the display white needs no BLAS work buffer, no storage and no
// set-up, so it can neither fail nor wait, and it is the same on every
// processor. A test recomputes them.
constexpr DisplayWhiteFactors displayWhite = {
    {{{0x1.44e335a362319p+1, -0x1.4b1872df37c41p+0, -0x1.4a31e1b363084p-5},
      {-0x1.2a90116ca6f8bp-3, 0x1.1dd0ab40ef33cp+0, -0x1.6dc6d48a6a6ebp-6},
      {-0x1.59efe36e11f65p-5, -0x1.255ee945dadc7p-4, 0x1.05c549423631ep+0}}},
    {{{0x1.b0ce022bff375p-2, 0x1.f72bd61cacb3fp-2, 0x1.c0bd7fa7d5f2ep-6},
      {0x1.c79b0f0f926fcp-5, 0x1.ec569d7093bbdp-1, 0x1.7be51dfc6a49cp-6},
      {0x1.5dcea7c352fb7p-6, 0x1.6701566c4852bp-4, 0x1.f61fb1762f315p-1}}},
    {{{cat[0], cat[1], cat[2]}, {cat[3], cat[4], cat[5]}, {cat[6], cat[7], cat[8]}}},
    {{{rgb2xyz[0], rgb2xyz[1], rgb2xyz[2]},
      {rgb2xyz[3], rgb2xyz[4], rgb2xyz[5]},
      {rgb2xyz[6], rgb2xyz[7], rgb2xyz[8]}}},
};

// The 3 × 3 products of each sample are written out: a BLAS call per product
// would cost more than the arithmetic. Each sum runs over k in ascending
// order, as the products are defined.
QZL_VECTOR_CLONES void displayWhiteSamples(const DisplayWhiteFactors& f, double* rowX, double* rowY,
                                           double* rowZ, size_t n) {
    const Mat3& A1 = f.A1;
    const Mat3& A2 = f.A2;
    const Mat3& C = f.C;
    const Mat3& M = f.M;
    for (size_t i = 0; i < n; ++i) {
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

} // namespace

void quenzel::detail::displayWhiteBlock(double* X, double* Y, double* Z, size_t n) {
    displayWhiteSamples(displayWhite, X, Y, Z, n);
}

void computeDisplayWhite(const MatrixRef& XYZ) {
    if (!XYZ || XYZ->numRows() < 3) {
        return;
    }
    quenzel::detail::displayWhiteBlock(XYZ->data()[0], XYZ->data()[1], XYZ->data()[2],
                                       XYZ->numCols());
}
