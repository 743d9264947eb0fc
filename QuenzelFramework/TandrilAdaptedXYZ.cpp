// The per-sample pipeline of the white-point adaptation, from ambient XYZ to
// the display white with the ambient's luminance.
#include <cstdio>
#include <cstring>

#include "quenzel/ColorSpaces.h"
#include "quenzel/TandrilAdaptation.h"

MatrixRef computeTandrilAdaptedXYZ(const MatrixRef& XYZ, const MatrixRef& polygon,
                                   const MatrixRef& adaptLUT, double offsetA, double offsetB) {
    if (!XYZ || XYZ->numRows() < 3) {
        return nullptr;
    }
    // Each intermediate is released as soon as the next one exists, so that
    // at most two sample sets are held at once.
    MatrixRef xyY = XYZtoxyY(XYZ);
    MatrixRef clipped = xyY ? blackbodyClipping(xyY) : nullptr;
    xyY.reset();
    MatrixRef clippedXYZ = clipped ? xyYtoXYZ(clipped) : nullptr;
    clipped.reset();
    MatrixRef Lab = clippedXYZ ? XYZtoLab(clippedXYZ, true, D65_WhitePoint) : nullptr;
    clippedXYZ.reset();
    if (!Lab) {
        return nullptr;
    }
    if (!polygonClipping(polygon, Lab)) {
        std::fputs("quenzel: Failed to clip to polygon.\n", stderr);
        return nullptr;
    }
    applyAdaptingLUT(adaptLUT, Lab, offsetA, offsetB);
    MatrixRef white = LabtoXYZ(Lab, D65_WhitePoint);
    Lab.reset();
    if (!white) {
        return nullptr;
    }
    computeDisplayWhite(white);
    MatrixRef whiteXyY = XYZtoxyY(white);
    white.reset();
    if (!whiteXyY) {
        return nullptr;
    }
    // The display white's chromaticity with the ambient's own luminance.
    std::memcpy(whiteXyY->data()[2], XYZ->data()[1], XYZ->numCols() * sizeof(double));
    return xyYtoXYZ(whiteXyY);
}
