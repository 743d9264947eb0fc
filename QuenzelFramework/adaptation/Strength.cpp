// The adaptation's artefacts of a strength: the adapting LUT, the clip
// polygon and the offset pair, built from the constant tables.
#include "quenzel/TandrilAdaptation.h"

#include "adaptation/AdaptingLUTShape.h"
#include "core/Report.h"

namespace {

using quenzel::detail::adaptingLUTCols;
using quenzel::detail::adaptingLUTRows;
using quenzel::detail::adaptingLUTSize;

constexpr uint64_t strongPoints = 5;
// The two tables must keep the same count and point order, because generateAdaptedPolygon blends
// them entry by entry.
constexpr uint64_t blendPoints = 18; // the old and the weak polygon

// Written so that a NaN fails as well.
void checkStrength(double strength) {
    // Both ends pass here, while QZL_configureForTandrilStrength rejects 1 before it calls the
    // generators.
    if (!(strength >= 0.0 && strength <= 1.0)) {
        quenzel::detail::throwException(QZLStrengthRangeException,
                                        "Tandril strength must be on the interval [0,1]");
    }
}

// A polygon table of `points` (a*, b*) pairs as the 2 × points matrix the
// clipping reads.
MatrixRef polygonOf(const double* coords, uint64_t points) {
    MatrixRef pairs = Matrix::matrixWithPointer(coords, points, 2);
    return pairs ? pairs->transpose() : nullptr;
}

} // namespace

// Piecewise in the strength, with the pieces meeting at 0.35 and 0.7. A null result means that the
// matrix could not be made; QZL_configureForTandrilStrength turns it into an exception.
MatrixRef generateAdaptedLUT(double strength) {
    checkStrength(strength);
    const double s = strength;
    if (s <= 0.35) {
        MatrixRef lut =
            Matrix::matrixWithPointer(relaxedLUT_data, adaptingLUTRows, adaptingLUTCols);
        if (!lut) {
            return nullptr;
        }
        const double scale = s / 0.35;
        double* v = lut->dataBuffer();
        for (uint64_t i = 0; i < adaptingLUTSize; ++i) {
            // Scales each entry's distance from 1, so strength 0 gives all ones and 0.35 the
            // relaxed table. At 0.175 the scale is 0.5 and an entry of 0.6 becomes 0.8.
            v[i] = (v[i] + -1.0) * scale + 1.0;
        }
        return lut;
    }
    if (s <= 0.7) {
        MatrixRef lut = Matrix::initWithRows(adaptingLUTRows, adaptingLUTCols);
        if (!lut) {
            return nullptr;
        }
        // The two weights add up to 1 within rounding: at 0.525 each is 0.5, and at 0.7 only the
        // aggressive table counts.
        const double aggressiveWeight = (s - 0.35) / 0.35;
        const double relaxedWeight = (0.7 - s) / 0.35;
        double* v = lut->dataBuffer();
        for (uint64_t i = 0; i < adaptingLUTSize; ++i) {
            v[i] = aggressiveLUT_data[i] * aggressiveWeight + relaxedLUT_data[i] * relaxedWeight;
        }
        return lut;
    }
    if (s < 0.85) {
        MatrixRef lut =
            Matrix::matrixWithPointer(aggressiveLUT_data, adaptingLUTRows, adaptingLUTCols);
        if (!lut) {
            return nullptr;
        }
        // Fades the aggressive table towards 0, which the scale would reach at 0.85; at 0.775 it
        // is halved.
        const double scale = (0.85 - s) / 0.15;
        double* v = lut->dataBuffer();
        for (uint64_t i = 0; i < adaptingLUTSize; ++i) {
            v[i] *= scale;
        }
        return lut;
    }
    return Matrix::initWithRows(adaptingLUTRows, adaptingLUTCols);
}

// The tests run from the highest strength down, so each relies on the ones before it having
// failed. The switch at 0.85 is abrupt, from 18 points to 5.
MatrixRef generateAdaptedPolygon(double strength) {
    checkStrength(strength);
    const double s = strength;
    if (s >= 0.85) {
        return polygonOf(poly_strong_coords, strongPoints);
    }
    if (s > 0.35) {
        return polygonOf(poly_weak_coords, blendPoints);
    }
    if (s >= 0.2) {
        // Runs from 0, the old polygon, at 0.2 to 1, the weak one, at 0.35.
        const double t = (s - 0.2) / 0.15;
        MatrixRef pairs = Matrix::matrixWithPointer(poly_weak_coords, blendPoints, 2);
        if (!pairs) {
            return nullptr;
        }
        double* v = pairs->dataBuffer();
        for (uint64_t i = 0; i < 2 * blendPoints; ++i) {
            // Blended before the transpose, while both tables still share the pair-by-pair layout.
            v[i] = v[i] * t + poly_old_coords[i] * (1.0 - t);
        }
        return pairs->transpose();
    }
    return polygonOf(poly_old_coords, blendPoints);
}

OffsetPair generateKSFOffset(double strength) {
    checkStrength(strength);
    const double s = strength;
    if (s <= 0.2) {
        return {-4.5 * s, 2.1 * s};
    }
    // Beyond 0.2 the offsets grow at half the rate, continuing from the value at 0.2.
    constexpr double baseA = -4.5 * 0.1;
    // At 0.2 both branches give -0.9 and 0.42; at 0.6, h is 0.3 and the pair is -1.8 and 0.84.
    constexpr double baseB = 2.1 * 0.1;
    const double h = 0.5 * s;
    return {-4.5 * h + baseA, 2.1 * h + baseB};
}
