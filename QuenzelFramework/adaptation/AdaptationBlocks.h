// The per-sample steps of the white-point adaptation one block of samples at
// a time, for the exported steps and for the adapted-XYZ pipeline, which
// chains them block by block with its intermediates in cache. Each gives the
// same bits as its exported step over the whole set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/LineAlignedDoubles.h"
#include "quenzel/Matrix.h"

namespace quenzel::detail {

/// blackbodyClipping of n chromaticities: x and y in, xOut and yOut out
/// (different arrays).
void blackbodyClippingBlock(const double* x, const double* y, double* xOut, double* yOut, size_t n);

/// A polygon's edges with the terms of the intersection formula that depend
/// on the edge alone, prepared once for all samples.
class PolygonEdges {
  public:
    /// The edges of a 2 × n polygon (none for a null or shorter one).
    /// ready() is false when storage for them could not be had.
    explicit PolygonEdges(const MatrixRef& polygon);
    bool ready() const { return ready_; }

    /// polygonClipping of n samples (a*, b* rows, changed in place), n at
    /// most passBlockSize: returns the index of the first sample whose line
    /// to the origin crosses the boundary more than once, or n. The samples
    /// before it are clipped; it and those after it are left as they were.
    size_t clip(double* a, double* b, size_t n) const;

  private:
    // Seven rows of count_ terms: y1 − y2, x2 − x1, x1·y2 − x2·y1, and the
    // bounding box widened by the tolerance (x low, x high, y low, y high).
    size_t count_ = 0;
    LineAlignedDoubles terms_;
    // Every vertex coordinate of magnitude at most 1e100.
    bool ordinary_ = true;
    bool ready_ = true;
};

/// applyAdaptingLUT of n samples with an adaptingLUTRows × adaptingLUTCols
/// LUT (row-major), a* and b* changed in place.
void adaptingLUTBlock(const double* lut, double* a, double* b, size_t n, double offsetA,
                      double offsetB);

/// computeTandrilAdaptedXYZ with the polygon's edges prepared and a LUT of
/// the right shape (adaptingLUTSize values, row-major) or none (null).
/// Writes the result into the 3 × N `result` and returns true; returns
/// false after writing the diagnostic line when a sample cannot be clipped
/// to the polygon. Without a LUT it runs the steps up to the clipping only,
/// leaving `result` unwritten: the caller, which knows it passed none, then
/// refuses the LUT.
bool adaptedXYZ(const Matrix& XYZ, const PolygonEdges& edges, const double* lut, double offsetA,
                double offsetB, Matrix& result);

/// computeDisplayWhite of n samples (X, Y, Z rows changed in place).
void displayWhiteBlock(double* X, double* Y, double* Z, size_t n);

} // namespace quenzel::detail
