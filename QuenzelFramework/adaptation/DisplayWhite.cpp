// The display white of ambient XYZ, from the written-out 3 × 3 products.
#include <limits>

#include "adaptation/AdaptationBlocks.h"
#include "quenzel/TandrilAdaptation.h"
#include "vectormath/VectorPasses.h"

namespace {

// Linear sRGB (D65) to XYZ, to four decimals.
constexpr double rgb2xyz[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152,
                               0.0722, 0.0193, 0.1192, 0.9505};
// Bradford cone responses of XYZ.
constexpr double cat[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                           0.0367, 0.0389, -0.0685, 1.0296};
// cat × (0.9505, 1.0, 1.089): the cone responses of the D65 white at Y = 1.
constexpr double lms_d65[3] = {0.94142795, 1.0404012, 1.08970885};

struct Mat3 {
    double m[3][3];
};

// The fixed factors of M⁻¹ · C⁻¹ · diag(λ) · C · M, with M = rgb2xyz and
// C = cat.
struct DisplayWhiteFactors {
    Mat3 A1; // M⁻¹ · C⁻¹
    Mat3 A2; // C · M
    Mat3 C;
    Mat3 M;
};

// A1 and A2 as LAPACK's LU inverses (dgetrf + dgetri) and BLAS's products
// (fused multiply-adds in ascending k) give them, to the bit: held as
// constants, the display white needs no BLAS work buffer, no storage and no
// set-up, so it can neither fail nor wait, and it is the same on every
// processor. A test recomputes them.
constexpr DisplayWhiteFactors displayWhite = {
    {{{0x1.44e335a362319p+1, -0x1.4b1872df37c41p+0, -0x1.4a31e1b363084p-5},
      {-0x1.2a90116ca6f8bp-3, 0x1.1dd0ab40ef33cp+0, -0x1.6dc6d48a6a6ebp-6},
      {-0x1.59efe36e11f65p-5, -0x1.255ee945dadc7p-4, 0x1.05c549423631ep+0}}},
    {{{0x1.b0ce022bff375p-2, 0x1.f72bd61cacb3fp-2, 0x1.c0bd7fa7d5f2ep-6},
      {0x1.c79b0f0f926fcp-5, 0x1.ec569d7093bbdp-1, 0x1.7be51dfc6a49cp-6},
      {0x1.5dcea7c352fb7p-6, 0x1.6701566c4852bp-4, 0x1.f61fb1762f315p-1}}},
    {{{cat[0], cat[1], cat[2]}, {cat[3], cat[4], cat[5]}, {cat[6], cat[7], cat[8]}}},
    {{{rgb2xyz[0], rgb2xyz[1], rgb2xyz[2]},
      {rgb2xyz[3], rgb2xyz[4], rgb2xyz[5]},
      {rgb2xyz[6], rgb2xyz[7], rgb2xyz[8]}}},
};

// The 3 × 3 products of each sample are written out: a BLAS call per product
// would cost more than the arithmetic. Each sum runs over k in ascending
// order, as the products are defined.
QZL_VECTOR_CLONES void displayWhiteSamples(const DisplayWhiteFactors& f, double* rowX, double* rowY,
                                           double* rowZ, size_t n) {
    const Mat3& A1 = f.A1;
    const Mat3& A2 = f.A2;
    const Mat3& C = f.C;
    const Mat3& M = f.M;
    for (size_t i = 0; i < n; ++i) {
        const double chroma[3] = {rowX[i] / rowY[i], 1.0, rowZ[i] / rowY[i]};
        double lambda[3];
        for (int k = 0; k < 3; ++k) {
            lambda[k] = (C.m[k][0] * chroma[0] + C.m[k][1] * chroma[1] + C.m[k][2] * chroma[2]) /
                        lms_d65[k];
        }
        // D = A1 · diag(λ) · A2, then normalised by its largest row sum.
        double D[3][3];
        for (int r = 0; r < 3; ++r) {
            const double t0 = A1.m[r][0] * lambda[0];
            const double t1 = A1.m[r][1] * lambda[1];
            const double t2 = A1.m[r][2] * lambda[2];
            for (int c = 0; c < 3; ++c) {
                D[r][c] = t0 * A2.m[0][c] + t1 * A2.m[1][c] + t2 * A2.m[2][c];
            }
        }
        double largest = -std::numeric_limits<double>::infinity();
        for (const auto& row : D) {
            const double sum = row[0] + row[1] + row[2];
            largest = sum > largest ? sum : largest;
        }
        for (auto& row : D) {
            for (double& value : row) {
                value /= largest;
            }
        }
        // V = (M · D) · (1, 1, 1).
        double V[3];
        for (int r = 0; r < 3; ++r) {
            double T[3];
            for (int c = 0; c < 3; ++c) {
                T[c] = M.m[r][0] * D[0][c] + M.m[r][1] * D[1][c] + M.m[r][2] * D[2][c];
            }
            V[r] = T[0] + T[1] + T[2];
        }
        rowX[i] = V[0];
        rowY[i] = V[1];
        rowZ[i] = V[2];
    }
}

} // namespace

void quenzel::detail::displayWhiteBlock(double* X, double* Y, double* Z, size_t n) {
    displayWhiteSamples(displayWhite, X, Y, Z, n);
}

void computeDisplayWhite(const MatrixRef& XYZ) {
    if (!XYZ || XYZ->numRows() < 3) {
        return;
    }
    quenzel::detail::displayWhiteBlock(XYZ->data()[0], XYZ->data()[1], XYZ->data()[2],
                                       XYZ->numCols());
}
