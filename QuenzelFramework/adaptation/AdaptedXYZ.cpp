// The per-sample pipeline of the white-point adaptation, from ambient XYZ to
// the display white with the ambient's luminance.
#include <algorithm>
#include <cstring>

#include "adaptation/AdaptationBlocks.h"
#include "adaptation/AdaptationKernels.h"
#include "adaptation/AdaptingLUTShape.h"
#include "colour/ColorSpaces.h"
#include "colour/ColourKernels.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "quenzel/ColorSpaces.h"
#include "quenzel/TandrilAdaptation.h"
#include "vectormath/VectorPasses.h"

namespace {

using quenzel::detail::Components;
using quenzel::detail::passBlockSize;

// Three rows of one block of samples.
struct BlockRows {
    double values[3][passBlockSize];
    Components rows() { return {{values[0], values[1], values[2]}}; }
};

} // namespace

// The steps run one block of samples at a time, each block through all of
// them while it is in cache; every sample is computed on its own, so the
// result is the one the steps give over the whole set, without its eight
// intermediate sets.
bool quenzel::detail::adaptedXYZ(const Matrix& XYZ, const PolygonEdges& edges, const double* lut,
                                 double offsetA, double offsetB, Matrix& result) {
    double work[conversionWorkPerSample * passBlockSize];
    BlockRows first, second;
    const uint64_t count = XYZ.numCols();
    for (uint64_t begin = 0; begin < count; begin += passBlockSize) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(passBlockSize, count - begin));
        const Components ambient = componentsOf(XYZ, begin);
        Components xyY = first.rows();
        XYZtoxyYBlock(ambient, xyY, n);
        Components clipped = second.rows();
        blackbodyClippingBlock(xyY.row[0], xyY.row[1], clipped.row[0], clipped.row[1], n);
        std::memcpy(clipped.row[2], xyY.row[2], n * sizeof(double));
        Components clippedXYZ = first.rows();
        xyYtoXYZBlock(clipped, clippedXYZ, n);
        Components Lab = second.rows();
        colourKernels().XYZtoLab(clippedXYZ, Lab, true, D65_WhitePoint, n, work);
        if (!edges.ready() || edges.clip(Lab.row[1], Lab.row[2], n) != n) {
            quenzel::detail::reportDiagnostic("quenzel: Failed to clip to polygon.");
            return false;
        }
        if (lut == nullptr) {
            continue;
        }
        adaptingLUTBlock(lut, Lab.row[1], Lab.row[2], n, offsetA, offsetB);
        Components white = first.rows();
        colourKernels().LabtoXYZ(Lab, white, D65_WhitePoint, n, work);
        displayWhiteBlock(white.row[0], white.row[1], white.row[2], n);
        Components whiteXyY = second.rows();
        XYZtoxyYBlock(white, whiteXyY, n);
        // The display white's chromaticity with the ambient's own luminance.
        std::memcpy(whiteXyY.row[2], ambient.row[1], n * sizeof(double));
        xyYtoXYZBlock(whiteXyY, componentsOf(result, begin), n);
    }
    return true;
}

MatrixRef computeTandrilAdaptedXYZ(const MatrixRef& XYZ, const MatrixRef& polygon,
                                   const MatrixRef& adaptLUT, double offsetA, double offsetB) {
    if (!XYZ || XYZ->numRows() < 3) {
        return nullptr;
    }
    MatrixRef result = quenzel::detail::resultMatrix(3, XYZ->numCols());
    if (!result) {
        return nullptr;
    }
    // A LUT of the wrong shape is refused where the LUT is applied, after a
    // clipping that fails has had its say.
    const bool lutFits = adaptLUT && adaptLUT->numRows() == quenzel::detail::adaptingLUTRows &&
                         adaptLUT->numCols() == quenzel::detail::adaptingLUTCols;
    const quenzel::detail::PolygonEdges edges(polygon);
    if (!quenzel::detail::adaptedXYZ(*XYZ, edges, lutFits ? adaptLUT->dataBuffer() : nullptr,
                                     offsetA, offsetB, *result)) {
        return nullptr;
    }
    if (!lutFits) {
        applyAdaptingLUT(adaptLUT, nullptr, offsetA, offsetB); // throws for the shape
    }
    return result;
}
