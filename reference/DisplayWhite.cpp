/*
 * Adapts a fixed RGB white to each sample's chromaticity. Each XYZ column is divided by its Y,
 * turned into three responses and divided by the D65 ones to give gains. A1 and A2, built once,
 * carry that diagonal of gains into RGB, where the result is scaled and then converted back to XYZ
 * over the input column. Input luminance cancels out.
 */
#include "reference/DisplayWhite.h"

#include <limits>

namespace quenzel::reference {

namespace {

constexpr double rgb2xyz[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152,
                               0.0722, 0.0193, 0.1192, 0.9505};
constexpr double cat[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                           0.0367, 0.0389, -0.0685, 1.0296};
constexpr double lms_d65[3] = {0.94142795, 1.0404012, 1.08970885};
constexpr double white[3] = {1.0, 1.0, 1.0};

} // namespace

void displayWhite(Matrix& XYZ) {
    const uint64_t n = XYZ.numCols();
    MatrixRef M = Matrix::matrixWithPointer(rgb2xyz, 3, 3);
    MatrixRef C = Matrix::matrixWithPointer(cat, 3, 3);
    MatrixRef Minv = M->copy();
    Minv->inverse();
    MatrixRef Cinv = C->copy();
    Cinv->inverse();
    MatrixRef W = Matrix::matrixWithPointer(white, 3, 1);

    MatrixRef chroma = Matrix::initWithRows(3, n);
    for (uint64_t i = 0; i < n; ++i) {
        chroma->data()[0][i] = XYZ.data()[0][i] / XYZ.data()[1][i];
        chroma->data()[1][i] = 1.0;
        chroma->data()[2][i] = XYZ.data()[2][i] / XYZ.data()[1][i];
    }
    MatrixRef lambda = C->dot(*chroma, false, false);
    for (uint64_t k = 0; k < 3; ++k) {
        for (uint64_t i = 0; i < n; ++i) {
            lambda->data()[k][i] /= lms_d65[k];
        }
    }
    MatrixRef A1 = Minv->dot(*Cinv, false, false);
    MatrixRef A2 = C->dot(*M, false, false);

    MatrixRef D = Matrix::initWithRows(3, 3);
    MatrixRef T = Matrix::initWithRows(3, 3);
    MatrixRef V = Matrix::initWithRows(3, 1);
    double* d = D->dataBuffer();
    for (uint64_t i = 0; i < n; ++i) {
        // D still holds the previous sample's scaled product, so its off-diagonal entries must be
        // cleared before it serves as the diagonal again.
        for (int k = 0; k < 9; ++k) {
            d[k] = 0.0;
        }
        d[0] = lambda->data()[0][i];
        d[4] = lambda->data()[1][i];
        d[8] = lambda->data()[2][i];
        A1->dotPreallocated(*D, *T, false, false);
        T->dotPreallocated(*A2, *D, false, false);
        // Each row sum is one RGB channel of D times (1, 1, 1); dividing by the largest brings
        // that channel to 1. For a D65 sample the gains are about 1, D is about the identity, and
        // the output is about (0.9505, 1, 1.089).
        double m = -std::numeric_limits<double>::infinity();
        for (int j = 0; j < 3; ++j) {
            const double s = d[3 * j] + d[3 * j + 1] + d[3 * j + 2];
            if (s > m) {
                m = s;
            }
        }
        for (int k = 0; k < 9; ++k) {
            d[k] /= m;
        }
        M->dotPreallocated(*D, *T, false, false);
        T->dotPreallocated(*W, *V, false, false);
        XYZ.data()[0][i] = V->dataBuffer()[0];
        XYZ.data()[1][i] = V->dataBuffer()[1];
        XYZ.data()[2][i] = V->dataBuffer()[2];
    }
}

} // namespace quenzel::reference
