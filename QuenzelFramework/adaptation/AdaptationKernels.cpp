// The white-point adaptation's block kernels (AdaptationKernels.h), compiled
// once per kernel variant: QZL_KERNEL_VARIANT names the namespace of this
// copy. Only the table has external linkage, and the code calls compiler
// built-ins rather than the standard library's inline functions, which a
// build without optimisation would emit as weak definitions shared with the
// other variants.
#include "adaptation/AdaptationKernels.h"

#include <cmath>
#include <cstring>

#include "adaptation/AdaptingLUTShape.h"
#include "quenzel/TandrilAdaptation.h"
#include "vectormath/VectorPasses.h"

namespace quenzel::detail::QZL_KERNEL_VARIANT {

namespace {

// The adapting LUT's grid: b* from −50 and a* from −30 in steps of 2.5.
constexpr double bOffset = 50.0;
constexpr double aOffset = 30.0;
constexpr double gridStep = 2.5;
constexpr double lastRow = static_cast<double>(adaptingLUTRows - 1);
constexpr double lastCol = static_cast<double>(adaptingLUTCols - 1);

// A grid position clamped as std::max(0.0, std::min(last, position)) does.
double clampPosition(double position, double last) {
    const double below = position < last ? position : last;
    return 0.0 < below ? below : 0.0;
}

// Written as one pass without branches, so that it vectorises with gathers
// from the table. A sample whose a* or b* is not finite has no grid
// position: it reads cell (0, 0), never beyond the table, and becomes NaN.
void lutBlock(const double* lut, double* aRow, double* bRow, size_t n, double offsetA,
              double offsetB) {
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
        const int32_t row0 = static_cast<int32_t>(r0) * static_cast<int32_t>(adaptingLUTCols);
        const int32_t row1 =
            static_cast<int32_t>(std::ceil(rho)) * static_cast<int32_t>(adaptingLUTCols);
        const int32_t col0 = static_cast<int32_t>(c0);
        const int32_t col1 = static_cast<int32_t>(std::ceil(gamma));
        const double top = lut[row0 + col1] * fc + lut[row0 + col0] * (1.0 - fc);
        const double bottom = lut[row1 + col1] * fc + lut[row1 + col0] * (1.0 - fc);
        const double v = bottom * fr + top * (1.0 - fr);
        const double f = 1.0 - v;
        aRow[i] = placed ? a * f + offsetA : __builtin_nan("");
        bRow[i] = placed ? b * f + offsetB : __builtin_nan("");
    }
}

// Four lanes of doubles and of comparison masks, in the compilers' vector
// extension: the crossing tests below run on groups of four samples, which
// plain loops do not make the compilers vectorise.
using Lanes = double __attribute__((vector_size(32)));
using Masks = int64_t __attribute__((vector_size(32)));

// The rays' terms of one group, each four lanes.
struct RayLanes {
    Lanes yDrop, xRun, cross, xLow, xHigh, yLow, yHigh, unusual;
};

// The crossings of the rays from the origin to n samples with every edge,
// counted, and the point of each ray's last crossing. Each crossing test is
// intersect()'s, operation for operation, on four samples at once. A ray
// whose box is apart from an edge's cannot cross it (no point lies in both
// boxes), unless the point is a NaN, which needs a coordinate beyond
// ordinaryLimit: a group of four ordinary rays all apart from an edge is
// passed over. The padding of the last group (rays to the origin) is not used.
void countCrossings(const double* const* edges, size_t edgeCount, bool ordinaryEdges,
                    const double* a, const double* b, size_t n, double* crossings, double* lastA,
                    double* lastB) {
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
        xLow[i] = minIgnoringNaN(0.0, sampleA) - intersectionTolerance;
        xHigh[i] = maxIgnoringNaN(0.0, sampleA) + intersectionTolerance;
        yLow[i] = minIgnoringNaN(0.0, sampleB) - intersectionTolerance;
        yHigh[i] = maxIgnoringNaN(0.0, sampleB) + intersectionTolerance;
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
            const size_t chunk = edgeCount - base < 64 ? edgeCount - base : 64;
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
void displayWhiteSamples(const DisplayWhiteFactors& f, double* rowX, double* rowY, double* rowZ,
                         size_t n) {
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
        double largest = -__builtin_inf();
        for (const auto& row : D) {
            const double sum = row[0] + row[1] + row[2];
            largest = sum > largest ? sum : largest;
        }
        for (auto& row : D) {
            for (double& value : row) {
                value /= largest;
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

void displayWhiteOf(double* X, double* Y, double* Z, size_t n) {
    displayWhiteSamples(displayWhite, X, Y, Z, n);
}

// The locus ordinate and segment of each of the n abscissae, noSegment for
// those that have none (below the first point, at or past the last, NaN):
// linear_interpolation's values, operation for operation, with its binary
// search replaced by a count of the points at or below each abscissa, which
// vectorises.
void lookUpLocus(const double* x, size_t n, double* yLocus, uint64_t* segment) {
    for (size_t i = 0; i < n; ++i) {
        const double q = x[i];
        uint64_t below = 0;
        for (uint64_t p = 0; p < locusPoints; ++p) {
            below += bb_x[p] <= q ? 1 : 0;
        }
        const bool inside = (below >= 1) & (below < locusPoints);
        const uint64_t j = inside ? below - 1 : 0;
        const double t = (q - bb_x[j]) / (bb_x[j + 1] - bb_x[j]);
        yLocus[i] = (bb_y[j + 1] - bb_y[j]) * t + bb_y[j];
        segment[i] = inside ? j : noSegment;
    }
}

} // namespace

extern const AdaptationKernels adaptationKernelTable = {
    lookUpLocus,
    countCrossings,
    lutBlock,
    displayWhiteOf,
};

} // namespace quenzel::detail::QZL_KERNEL_VARIANT
