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

// Lanes of doubles, of comparison masks and of edge bits, in the compilers'
// vector extension, as wide as the variant's registers: the crossing tests
// run on groups of rays, which plain loops do not make the compilers
// vectorise.
constexpr size_t rayLanes = registerDoubles;
using Lanes = double __attribute__((vector_size(rayLanes * sizeof(double))));
using Masks = int64_t __attribute__((vector_size(rayLanes * sizeof(int64_t))));
using Bits = uint64_t __attribute__((vector_size(rayLanes * sizeof(uint64_t))));

// The terms of the rays from the origin to a group of samples, as
// segmentOf(origin, sample) forms them, each lane one ray; `unusual` marks
// the rays that must meet every edge (a coordinate beyond ordinaryLimit or
// not a number, or edges that are not all ordinary).
struct RayLanes {
    Lanes yDrop, xRun, cross, xLow, xHigh, yLow, yHigh;
    Masks unusual;
};

RayLanes raysTo(Lanes sampleA, Lanes sampleB, bool ordinaryEdges) {
    const Lanes zero = {};
    RayLanes ray;
    ray.yDrop = 0.0 - sampleB;
    ray.xRun = sampleA - 0.0;
    ray.cross = 0.0 * sampleB - sampleA * 0.0;
    // minIgnoringNaN(0, s) and maxIgnoringNaN(0, s), lane by lane.
    ray.xLow = (sampleA < zero ? sampleA : zero) - intersectionTolerance;
    ray.xHigh = (sampleA > zero ? sampleA : zero) + intersectionTolerance;
    ray.yLow = (sampleB < zero ? sampleB : zero) - intersectionTolerance;
    ray.yHigh = (sampleB > zero ? sampleB : zero) + intersectionTolerance;
    // |s| ≤ limit, false for a NaN.
    const Masks ordinary = (sampleA <= ordinaryLimit) & (sampleA >= -ordinaryLimit) &
                           (sampleB <= ordinaryLimit) & (sampleB >= -ordinaryLimit);
    const Masks allRays = ~Masks{};
    ray.unusual = ordinaryEdges ? ~ordinary : allRays;
    return ray;
}

// The crossings of the rays from the origin to n samples with every edge,
// counted, and the point of each ray's last crossing. Each crossing test is
// intersect()'s, operation for operation, on a group of rays at once. A ray
// whose box is apart from an edge's cannot cross it (no point lies in both
// boxes), unless the point is a NaN, which needs a coordinate beyond
// ordinaryLimit. So, 64 edges at a time: a first pass marks each ray's near
// edges (every edge for an unusual ray) as bits; the rays near none keep no
// crossing, and the others, listed in order, are tested in groups against
// the edges near any ray of the group, in the edges' order, without a branch
// on the rays' directions. Around the locus about half the rays meet no
// edge's box and the others one or two, so the list is short and its groups
// share few edges.
void countCrossings(const double* const* edges, size_t edgeCount, bool ordinaryEdges,
                    const double* a, const double* b, size_t n, double* crossings, double* lastA,
                    double* lastB) {
    for (size_t i = 0; i < n; ++i) {
        crossings[i] = 0.0;
        lastA[i] = 0.0;
        lastB[i] = 0.0;
    }
    uint64_t nearEdges[passBlockSize + rayLanes];
    size_t listed[passBlockSize];
    const Lanes one = Lanes{} + 1.0;
    for (size_t base = 0; base < edgeCount; base += 64) {
        const size_t chunk = edgeCount - base < 64 ? edgeCount - base : 64;
        const uint64_t chunkEdges = chunk == 64 ? ~uint64_t{0} : (uint64_t{1} << chunk) - 1;
        const double* const xl = edges[3] + base;
        const double* const xh = edges[4] + base;
        const double* const yl = edges[5] + base;
        const double* const yh = edges[6] + base;
        for (size_t i = 0; i < n; i += rayLanes) {
            Lanes sampleA = {}, sampleB = {};
            for (size_t l = 0; l < rayLanes && i + l < n; ++l) {
                sampleA[l] = a[i + l];
                sampleB[l] = b[i + l];
            }
            const RayLanes ray = raysTo(sampleA, sampleB, ordinaryEdges);
            Bits bits = {};
            for (size_t k = 0; k < chunk; ++k) {
                const Masks apart = (ray.xHigh < xl[k]) | (xh[k] < ray.xLow) | (ray.yHigh < yl[k]) |
                                    (yh[k] < ray.yLow);
                bits |= reinterpret_cast<Bits>(apart + 1) << k;
            }
            bits = ray.unusual ? Bits{} + chunkEdges : bits;
            std::memcpy(nearEdges + i, &bits, sizeof bits);
        }
        size_t count = 0;
        for (size_t i = 0; i < n; ++i) {
            listed[count] = i;
            count += nearEdges[i] != 0 ? 1 : 0;
        }
        for (size_t g = 0; g < count; g += rayLanes) {
            // The last group is filled up with its last ray, computed twice
            // to the same values.
            size_t ray[rayLanes];
            Lanes sampleA, sampleB, hits, pointA, pointB;
            uint64_t groupEdges = 0;
            for (size_t l = 0; l < rayLanes; ++l) {
                ray[l] = listed[g + l < count ? g + l : count - 1];
                sampleA[l] = a[ray[l]];
                sampleB[l] = b[ray[l]];
                hits[l] = crossings[ray[l]];
                pointA[l] = lastA[ray[l]];
                pointB[l] = lastB[ray[l]];
                groupEdges |= nearEdges[ray[l]];
            }
            const RayLanes r = raysTo(sampleA, sampleB, ordinaryEdges);
            for (; groupEdges != 0; groupEdges &= groupEdges - 1) {
                const size_t j = base + static_cast<size_t>(__builtin_ctzll(groupEdges));
                const double qXLow = edges[3][j], qXHigh = edges[4][j];
                const double qYLow = edges[5][j], qYHigh = edges[6][j];
                const double qYDrop = edges[0][j], qXRun = edges[1][j], qCross = edges[2][j];
                const Lanes d = r.yDrop * qXRun - qYDrop * r.xRun;
                const Lanes x = (r.xRun * qCross - qXRun * r.cross) / d;
                const Lanes y = (r.cross * qYDrop - qCross * r.yDrop) / d;
                const Masks outside = (x < r.xLow) | (x > r.xHigh) | (x < qXLow) | (x > qXHigh) |
                                      (y < r.yLow) | (y > r.yHigh) | (y < qYLow) | (y > qYHigh);
                const Masks hit = (d != 0.0) & (outside == 0);
                hits += hit ? one : Lanes{};
                pointA = hit ? x : pointA;
                pointB = hit ? y : pointB;
            }
            for (size_t l = 0; l < rayLanes; ++l) {
                crossings[ray[l]] = hits[l];
                lastA[ray[l]] = pointA[l];
                lastB[ray[l]] = pointB[l];
            }
        }
    }
}

// polygonClipping of n samples (PolygonEdges::clip): the index of the first
// sample crossed more than once, or n, with the samples before it moved onto
// their crossings.
size_t clipToPolygon(const double* const* edges, size_t edgeCount, bool ordinaryEdges, double* a,
                     double* b, size_t n) {
    double crossings[passBlockSize], lastA[passBlockSize], lastB[passBlockSize];
    countCrossings(edges, edgeCount, ordinaryEdges, a, b, n, crossings, lastA, lastB);
    // A ray crossed more than once is rare: without one the samples are
    // moved in one pass without a branch.
    bool crossedTwice = false;
    for (size_t i = 0; i < n; ++i) {
        crossedTwice |= crossings[i] > 1.0;
    }
    if (!crossedTwice) {
        for (size_t i = 0; i < n; ++i) {
            const bool once = crossings[i] == 1.0;
            a[i] = once ? lastA[i] : a[i];
            b[i] = once ? lastB[i] : b[i];
        }
        return n;
    }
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

// (x, y) projected orthogonally onto the line through locus points j and
// j + 1.
struct Projection {
    double x, y;
};
inline Projection projectOntoLocusSegment(double x, double y, int64_t j) {
    const double xa = bb_x[j];
    const double ya = bb_y[j];
    const double dx = bb_x[j + 1] - xa;
    const double dy = bb_y[j + 1] - ya;
    const double u = ((x - xa) * dy - (y - ya) * dx) / (dx * dx + dy * dy);
    return {x - dy * u, y + dx * u};
}

// blackbodyClipping of n chromaticities, without branches, a block at a
// time. The locus is looked up as linear_interpolation does, operation for
// operation, with its binary search replaced by a count of the points at or
// below each abscissa. Every sample is projected onto its segment, and then
// onto the segment that projection calls for (its own again when it stays
// within the segment's ends, which gives the same values); a sample at or
// above the locus, or without a segment, is kept as it is. The three passes
// are apart so that the compilers vectorise each, with gathers from the
// locus: in one loop they would load the second segment's points only for
// the samples clipped, and masked gathers of that form they do not emit.
void clipToLocus(const double* x, const double* y, double* xOut, double* yOut, size_t n) {
    constexpr auto points = static_cast<int64_t>(locusPoints);
    double locusY[passBlockSize];
    int64_t redo[passBlockSize];
    for (size_t begin = 0; begin < n; begin += passBlockSize) {
        const size_t count = n - begin < passBlockSize ? n - begin : passBlockSize;
        const double* const q = x + begin;
        const double* const p = y + begin;
        double* const qOut = xOut + begin;
        double* const pOut = yOut + begin;
        for (size_t i = 0; i < count; ++i) {
            int64_t below = 0;
            for (int64_t point = 0; point < points; ++point) {
                below += bb_x[point] <= q[i] ? 1 : 0;
            }
            // Segments 0 to points − 2; a sample outside them (or NaN) gets
            // the nearest, whose values are not used.
            const int64_t segment = below - 1;
            const int64_t above = segment > 0 ? segment : 0;
            const int64_t j = above < points - 2 ? above : points - 2;
            const double t = (q[i] - bb_x[j]) / (bb_x[j + 1] - bb_x[j]);
            const double yLocus = (bb_y[j + 1] - bb_y[j]) * t + bb_y[j];
            locusY[i] = j == segment ? yLocus : -__builtin_inf();
            // A projection beyond its segment's ends is redone, once, from
            // the sample itself onto the neighbouring segment.
            const Projection first = projectOntoLocusSegment(q[i], p[i], j);
            const int64_t back = ((j != 0) & (bb_x[j] > first.x)) ? 1 : 0;
            const int64_t on = ((back == 0) & (first.x > bb_x[j + 1])) ? 1 : 0;
            redo[i] = j - back + on;
        }
        for (size_t i = 0; i < count; ++i) {
            const Projection second = projectOntoLocusSegment(q[i], p[i], redo[i]);
            qOut[i] = second.x;
            pOut[i] = second.y;
        }
        for (size_t i = 0; i < count; ++i) {
            const bool clipped = locusY[i] > p[i];
            qOut[i] = clipped ? qOut[i] : q[i];
            pOut[i] = clipped ? pOut[i] : p[i];
        }
    }
}

} // namespace

extern const AdaptationKernels adaptationKernelTable = {
    clipToLocus,
    clipToPolygon,
    lutBlock,
    displayWhiteOf,
};

} // namespace quenzel::detail::QZL_KERNEL_VARIANT
