// The colour conversions one block of samples at a time, for computations
// that chain them block by block (delta E plus from XYZ, the adaptation
// pipeline) and so keep their intermediates in cache instead of in whole
// sample sets. Each gives the same bits as the conversion of ColorSpaces.h
// over the whole set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenzel/ColorSpaces.h"

namespace quenzel::detail {

/// Rows 0 to 2 of a sample set, from some sample on: X, Y, Z or L*, a*, b*.
template <class T> struct BasicComponents { T* row[3]; };
using Components = BasicComponents<double>;
using ConstComponents = BasicComponents<const double>;

inline Components componentsOf(const Matrix& set, uint64_t begin) {
    double** rows = set.data();
    return {{rows[0] + begin, rows[1] + begin, rows[2] + begin}};
}

/// Doubles of scratch per sample that the XYZtoLab and LabtoXYZ kernels
/// (ColourKernels.h) need.
inline constexpr size_t conversionWorkPerSample = 6;

/// The CIE's ε and κ as the conversions use them, rounded as published, and
/// their double product (not 8): the threshold of L* between the branches.
constexpr double epsilon = 0.008856;
constexpr double kappa = 903.3;
constexpr double lightnessThreshold = 7.9996247999999985;
static_assert(epsilon * kappa == lightnessThreshold);

/// XYZtoxyY and xyYtoXYZ of rows 0 to 2 of n samples; in and out are
/// different arrays.
void XYZtoxyYBlock(Components in, Components out, size_t n);
void xyYtoXYZBlock(Components in, Components out, size_t n);

} // namespace quenzel::detail
