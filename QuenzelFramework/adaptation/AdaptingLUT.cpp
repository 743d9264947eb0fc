// The adapting LUT: a* and b* scaled by one minus the LUT's bilinear value.
#include <cmath>
#include <limits>

#include "adaptation/AdaptationBlocks.h"
#include "adaptation/AdaptingLUTShape.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "quenzel/TandrilAdaptation.h"
#include "vectormath/VectorPasses.h"

namespace {

using quenzel::detail::adaptingLUTCols;
using quenzel::detail::adaptingLUTRows;

// The refusals of a wrong shape state the shape in their text.
static_assert(adaptingLUTRows == 55 && adaptingLUTCols == 29);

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
QZL_VECTOR_CLONES void lutBlock(const double* lut, double* aRow, double* bRow, size_t n,
                                double offsetA, double offsetB) {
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
        aRow[i] = placed ? a * f + offsetA : std::numeric_limits<double>::quiet_NaN();
        bRow[i] = placed ? b * f + offsetB : std::numeric_limits<double>::quiet_NaN();
    }
}

} // namespace

void quenzel::detail::adaptingLUTBlock(const double* lut, double* a, double* b, size_t n,
                                       double offsetA, double offsetB) {
    lutBlock(lut, a, b, n, offsetA, offsetB);
}

void applyAdaptingLUT(const MatrixRef& adaptLUT, const MatrixRef& Lab, double offsetA,
                      double offsetB) {
    // A null LUT counts as 0 rows.
    if (quenzel::detail::rowsOf(adaptLUT) != adaptingLUTRows) {
        quenzel::detail::throwException(QZLMatrixDimensionException, "adaptLUT.numRows == 55");
    }
    if (adaptLUT->numCols() != adaptingLUTCols) {
        quenzel::detail::throwException(QZLMatrixDimensionException, "adaptLUT.numCols == 29");
    }
    if (!Lab || Lab->numRows() < 3) {
        return;
    }
    double* a = Lab->data()[1];
    double* b = Lab->data()[2];
    quenzel::detail::forEachBlock(Lab->numCols(), [&](uint64_t begin, size_t n) {
        lutBlock(adaptLUT->dataBuffer(), a + begin, b + begin, n, offsetA, offsetB);
    });
}
