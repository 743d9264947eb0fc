// The adapting LUT: a* and b* scaled by one minus the LUT's bilinear value.
#include "adaptation/AdaptationBlocks.h"
#include "adaptation/AdaptationKernels.h"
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

} // namespace

void quenzel::detail::adaptingLUTBlock(const double* lut, double* a, double* b, size_t n,
                                       double offsetA, double offsetB) {
    adaptationKernels().adaptingLUT(lut, a, b, n, offsetA, offsetB);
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
        quenzel::detail::adaptationKernels().adaptingLUT(adaptLUT->dataBuffer(), a + begin,
                                                         b + begin, n, offsetA, offsetB);
    });
}
