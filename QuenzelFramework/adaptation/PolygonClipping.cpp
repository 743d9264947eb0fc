// Segment intersection and the clipping of (a*, b*) samples to a polygon.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "adaptation/AdaptationBlocks.h"
#include "adaptation/AdaptationKernels.h"
#include "quenzel/TandrilAdaptation.h"
#include "vectormath/VectorPasses.h"

// Pulls (a*, b*) samples onto a polygon's boundary: a sample whose segment from the origin crosses
// one edge is replaced by the crossing, one without a crossing stays, and one with several stops
// the clipping. The constructor prepares the edge terms once, clip hands them to the kernel of the
// instruction set in use, and polygonClipping drives that over a matrix block by block. Callers
// must check ready() before clip, because after a failed allocation clip reports all samples as
// done.
void vec_cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

namespace {

using quenzel::detail::maxIgnoringNaN;
using quenzel::detail::minIgnoringNaN;
using quenzel::detail::passBlockSize;
constexpr double epsilon = quenzel::detail::intersectionTolerance;

// A segment from (x1, y1) to (x2, y2) with the terms of the intersection
// formula that depend on it alone, so that a polygon edge is prepared once.
struct Segment {
    double yDrop;                    // y1 − y2
    double xRun;                     // x2 − x1
    double cross;                    // x1·y2 − x2·y1
    double xLow, xHigh, yLow, yHigh; // bounding box widened by epsilon
};

// The segment's line is yDrop·x + xRun·y + cross = 0, which both end points satisfy.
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

// Solves the two line equations by Cramer's rule, then tests the point against both boxes. For (0,
// 0)–(4, 0) and (2, −1)–(2, 1), d = 8, x = 4·4 / 8 = 2 and y = 0: a hit. Parallel lines,
// overlapping ones included, and zero-length segments give d = 0 and no crossing.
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

} // namespace

bool segment_intersect(const double* p1, const double* p2, const double* q1, const double* q2,
                       double* out) {
    return intersect(segmentOf(p1, p2), segmentOf(q1, q2), out);
}

// Joins consecutive columns only, so the polygon is closed only if its last vertex repeats the
// first.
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
    // There is one vertex more than edges, hence ≤. A NaN fails the comparison too, and one such
    // vertex makes the kernel test all rays against every edge.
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
            // One row per term, in the order the kernel indexes: edges[0] is yDrop, edges[6] is
            // yHigh.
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
    return adaptationKernels().clipToPolygon(edges, count_, ordinary_, a, b, n);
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
        // On failure the earlier blocks, and this block's samples before the failing one, have
        // already been moved.
        if (edges.clip(a + begin, b + begin, count) != count) {
            return false;
        }
    }
    return true;
}
