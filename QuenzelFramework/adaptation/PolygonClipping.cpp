// Segment intersection and the clipping of (a*, b*) samples to a polygon.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "adaptation/AdaptationBlocks.h"
#include "quenzel/TandrilAdaptation.h"
#include "vectormath/VectorPasses.h"

void vec_cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

namespace {

using quenzel::detail::passBlockSize;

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
        // The edges near any of the group's rays, as bits of 64 edges at a
        // time, then those edges in order: the test runs without a branch,
        // which the rays' directions would make unpredictable.
        for (size_t base = 0; base < edgeCount; base += 64) {
            const size_t chunk = std::min<size_t>(64, edgeCount - base);
            uint64_t nearEdges = 0;
            for (size_t k = 0; k < chunk; ++k) {
                const size_t j = base + k;
                const double xl = edges[3][j], xh = edges[4][j], yl = edges[5][j], yh = edges[6][j];
                const Lanes qXLow = {xl, xl, xl, xl}, qXHigh = {xh, xh, xh, xh};
                const Lanes qYLow = {yl, yl, yl, yl}, qYHigh = {yh, yh, yh, yh};
                const Masks near = (((ray.xHigh < qXLow) | (qXHigh < ray.xLow) |
                                     (ray.yHigh < qYLow) | (qYHigh < ray.yLow)) == 0) |
                                   unusualRays;
                const Masks pairs = near | __builtin_shufflevector(near, near, 2, 3, 0, 1);
                nearEdges |= static_cast<uint64_t>((pairs[0] | pairs[1]) != 0) << k;
            }
            for (; nearEdges != 0; nearEdges &= nearEdges - 1) {
                const size_t j = base + static_cast<size_t>(__builtin_ctzll(nearEdges));
                const double xl = edges[3][j], xh = edges[4][j], yl = edges[5][j], yh = edges[6][j];
                const Lanes qXLow = {xl, xl, xl, xl}, qXHigh = {xh, xh, xh, xh};
                const Lanes qYLow = {yl, yl, yl, yl}, qYHigh = {yh, yh, yh, yh};
                const double yd = edges[0][j], xr = edges[1][j], cr = edges[2][j];
                const Lanes qYDrop = {yd, yd, yd, yd}, qXRun = {xr, xr, xr, xr};
                const Lanes qCross = {cr, cr, cr, cr};
                const Lanes d = ray.yDrop * qXRun - qYDrop * ray.xRun;
                const Lanes x = (ray.xRun * qCross - qXRun * ray.cross) / d;
                const Lanes y = (ray.cross * qYDrop - qCross * ray.yDrop) / d;
                const Masks outside = (x < ray.xLow) | (x > ray.xHigh) | (x < qXLow) |
                                      (x > qXHigh) | (y < ray.yLow) | (y > ray.yHigh) |
                                      (y < qYLow) | (y > qYHigh);
                const Masks hit = (d != zero) & (outside == 0);
                count += hit ? one : zero;
                pointA = hit ? x : pointA;
                pointB = hit ? y : pointB;
            }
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
