// The blackbody locus: linear interpolation along it and the clipping of
// chromaticities below it onto it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "adaptation/AdaptationBlocks.h"
#include "adaptation/AdaptationKernels.h"
#include "core/MatrixAccess.h"
#include "quenzel/TandrilAdaptation.h"
#include "vectormath/VectorPasses.h"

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

using quenzel::detail::locusPoints;
constexpr uint64_t lastLocusSegment = locusPoints - 2;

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

} // namespace

void quenzel::detail::blackbodyClippingBlock(const double* x, const double* y, double* xOut,
                                             double* yOut, size_t n) {
    double yLocus[passBlockSize];
    uint64_t segment[passBlockSize];
    adaptationKernels().lookUpLocus(x, n, yLocus, segment);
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
