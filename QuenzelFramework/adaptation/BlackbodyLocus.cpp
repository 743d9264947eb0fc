// The blackbody locus: linear interpolation along it and the clipping of
// chromaticities below it onto it.
#include <cmath>
#include <cstring>

#include "adaptation/AdaptationBlocks.h"
#include "adaptation/AdaptationKernels.h"
#include "core/MatrixAccess.h"
#include "quenzel/TandrilAdaptation.h"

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

void quenzel::detail::blackbodyClippingBlock(const double* x, const double* y, double* xOut,
                                             double* yOut, size_t n) {
    adaptationKernels().clipToLocus(x, y, xOut, yOut, n);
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
    quenzel::detail::blackbodyClippingBlock(in[0], in[1], out[0], out[1], n);
    return result;
}
