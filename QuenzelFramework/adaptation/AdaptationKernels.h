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
/// segments 0 to 7; noSegment marks an abscissa without one.
constexpr uint64_t locusPoints = 9;
constexpr uint64_t noSegment = ~uint64_t{0};

/// How far the boxes of the polygon's segments reach beyond their ends.
constexpr double intersectionTolerance = 1e-11;
/// With coordinates of magnitude at most ordinaryLimit every term of the
/// intersection (at most 8·limit³) is finite, so its point is never a NaN.
constexpr double ordinaryLimit = 1e100;
/// The crossing tests run on groups of this many samples; a block's rows of
/// crossings hold passBlockSize + crossingGroup values for the last group's
/// padding.
constexpr size_t crossingGroup = 4;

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
    /// The locus ordinate and segment of each of the n abscissae, noSegment
    /// for those that have none (below the first point, at or past the last,
    /// NaN): linear_interpolation's values, operation for operation.
    void (*lookUpLocus)(const double* x, size_t n, double* yLocus, uint64_t* segment);
    /// The crossings of the rays from the origin to n samples (a*, b*) with
    /// every edge (`edges`: seven rows of edgeCount terms, as PolygonEdges
    /// holds them), counted, and the point of each ray's last crossing; the
    /// three out rows hold n rounded up to crossingGroup values.
    /// `ordinaryEdges`: every vertex coordinate is at most ordinaryLimit.
    void (*countCrossings)(const double* const* edges, size_t edgeCount, bool ordinaryEdges,
                           const double* a, const double* b, size_t n, double* crossings,
                           double* lastA, double* lastB);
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
