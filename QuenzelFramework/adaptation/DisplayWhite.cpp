// The display white of ambient XYZ, from the written-out 3 × 3 products.
#include "adaptation/AdaptationBlocks.h"
#include "adaptation/AdaptationKernels.h"
#include "quenzel/TandrilAdaptation.h"

// Overwrites three rows of XYZ in place with the display white, which depends on X/Y and Z/Y
// alone.
void quenzel::detail::displayWhiteBlock(double* X, double* Y, double* Z, size_t n) {
    adaptationKernels().displayWhite(X, Y, Z, n);
}

void computeDisplayWhite(const MatrixRef& XYZ) {
    if (!XYZ || XYZ->numRows() < 3) {
        return;
    }
    // The whole row goes in one call, as the kernel keeps no block-sized buffers.
    quenzel::detail::displayWhiteBlock(XYZ->data()[0], XYZ->data()[1], XYZ->data()[2],
                                       XYZ->numCols());
}
