// The white-point adaptation's block kernels: one step over one block of at
// most passBlockSize samples, compiled once per kernel variant
// (vectormath/InstructionSets.h) in AdaptationKernels.cpp, with the constants
// they share with the steps around them. Every variant gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vectormath/InstructionSets.h"

namespace quenzel::detail {

/// The blackbody locus as a function of x: points 0 to 8 of bb_x and bb_y,
/// segments 0 to 7.
constexpr uint64_t locusPoints = 9;

/// How far the boxes of the polygon's segments reach beyond their ends.
constexpr double intersectionTolerance = 1e-11;
/// With coordinates of magnitude at most ordinaryLimit every term of the
/// intersection (at most 8·limit³) is finite, so its point is never a NaN.
constexpr double ordinaryLimit = 1e100;

// The smaller and larger of two coordinates, a NaN giving way to the other
// (internal, for the kernels' variants as for the rest).
namespace {
inline double minIgnoringNaN(double a, double b) {
    return (b < a || __builtin_isnan(a)) ? b : a;
}
inline double maxIgnoringNaN(double a, double b) {
    return (b > a || __builtin_isnan(a)) ? b : a;
}
} // namespace

struct AdaptationKernels {
    /// blackbodyClipping of n chromaticities (blackbodyClippingBlock): x and
    /// y in, xOut and yOut out (different arrays).
    void (*clipToLocus)(const double* x, const double* y, double* xOut, double* yOut, size_t n);
    /// polygonClipping of n samples (a*, b* rows, changed in place), n at
    /// most passBlockSize, with the polygon's edges as PolygonEdges holds
    /// them (`edges`: seven rows of edgeCount terms; `ordinaryEdges`: every
    /// vertex coordinate is at most ordinaryLimit): returns the index of the
    /// first sample whose line to the origin crosses the boundary more than
    /// once, or n. The samples before it are moved onto their crossing where
    /// they have one; it and those after it are left as they were.
    size_t (*clipToPolygon)(const double* const* edges, size_t edgeCount, bool ordinaryEdges,
                            double* a, double* b, size_t n);
    /// applyAdaptingLUT of n samples (adaptingLUTBlock).
    void (*adaptingLUT)(const double* lut, double* a, double* b, size_t n, double offsetA,
                        double offsetB);
    /// computeDisplayWhite of n samples (displayWhiteBlock).
    void (*displayWhite)(double* X, double* Y, double* Z, size_t n);
};

QZL_DECLARE_KERNEL_TABLES(AdaptationKernels, adaptationKernelTable)

/// The tables of every variant this build compiles, and the one of the
/// instruction set in use.
inline const KernelTables<AdaptationKernels>& adaptationKernelTables() {
    static constexpr KernelTables<AdaptationKernels> tables =
        QZL_KERNEL_TABLES(adaptationKernelTable);
    return tables;
}
inline const AdaptationKernels& adaptationKernels() {
    return adaptationKernelTables().current();
}

} // namespace quenzel::detail
