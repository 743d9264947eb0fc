// blackbodyClipping with fuzzed xyY sets: a new matrix of the input's shape,
// the input unchanged, Y copied, rows beyond the third zero, samples without
// a locus segment (x < 0, x ≥ 1, NaN) and samples on or above the locus
// kept, every sample clipped as it is alone, whatever comes before it, and
// finite clipped values for finite, moderate samples.
#include <cmath>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

namespace {

// The locus ordinate at x, or NaN where the locus has no segment.
double locusAt(double x) {
    double y = std::nan("");
    uint64_t segment = 0;
    return linear_interpolation(bb_x, bb_y, 9, &x, &y, &segment, 1) ? y : std::nan("");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t shape = input.byte();
    const uint64_t rows = shape < 224 ? 3 : (shape - 224) % 6;
    const uint64_t n = input.byte() < 240 ? 1 + input.below(24) : 250 + input.below(300);
    MatrixRef xyY = Matrix::initWithRows(rows, n);
    for (uint64_t r = 0; xyY && r < rows; ++r) {
        for (uint64_t i = 0; i < n; ++i) {
            // Chromaticities mostly around the locus, on the unit square.
            const uint8_t kind = input.byte();
            xyY->data()[r][i] = kind < 160 ? 0.5 + input.ordinary(0.75) : input.value(2.0);
        }
    }
    const std::vector<double> before = snapshot(xyY);
    MatrixRef clipped;
    guarded([&] { clipped = blackbodyClipping(xyY); },
            [](const QZLException& e) { fail(__FILE__, __LINE__, "threw %s", e.name().c_str()); });
    FUZZ_CHECK(sameValues(snapshot(xyY), before), "the input was changed");
    if (rows < 3) {
        FUZZ_CHECK(clipped == nullptr, "a %lu-row set gave a result",
                   static_cast<unsigned long>(rows));
        return 0;
    }
    FUZZ_CHECK(clipped && clipped->numRows() == rows && clipped->numCols() == n,
               "result of the wrong shape");
    for (uint64_t i = 0; i < n; ++i) {
        const double x = xyY->data()[0][i];
        const double y = xyY->data()[1][i];
        const double outX = clipped->data()[0][i];
        const double outY = clipped->data()[1][i];
        FUZZ_CHECK(sameValue(clipped->data()[2][i], xyY->data()[2][i]), "Y not copied");
        for (uint64_t r = 3; r < rows; ++r) {
            FUZZ_CHECK(clipped->data()[r][i] == 0.0, "row %lu not zero",
                       static_cast<unsigned long>(r));
        }
        const double locus = locusAt(x);
        if (std::isnan(locus) || !(locus > y)) {
            FUZZ_CHECK(sameValue(outX, x) && sameValue(outY, y),
                       "sample %lu (%.17g, %.17g) on or above the locus, or without a segment, "
                       "moved to (%.17g, %.17g)",
                       static_cast<unsigned long>(i), x, y, outX, outY);
        } else if (within(y, 1e300)) {
            FUZZ_CHECK(std::isfinite(outX) && std::isfinite(outY),
                       "sample %lu (%.17g, %.17g) clipped to (%.17g, %.17g)",
                       static_cast<unsigned long>(i), x, y, outX, outY);
        }
        if (n <= 24 || i % 41 == 0 || i + 1 == n) {
            MatrixRef one = Matrix::initWithRows(3, 1);
            one->data()[0][0] = x;
            one->data()[1][0] = y;
            one->data()[2][0] = xyY->data()[2][i];
            const MatrixRef alone = blackbodyClipping(one);
            FUZZ_CHECK(sameValue(alone->data()[0][0], outX) && sameValue(alone->data()[1][0], outY),
                       "sample %lu: (%.17g, %.17g) in the set, (%.17g, %.17g) alone",
                       static_cast<unsigned long>(i), outX, outY, alone->data()[0][0],
                       alone->data()[1][0]);
        }
    }
    return 0;
}
