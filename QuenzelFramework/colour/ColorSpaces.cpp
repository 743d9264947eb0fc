#include "quenzel/ColorSpaces.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "colour/ColorSpaces.h"
#include "core/MatrixAccess.h"
#include "vectormath/VectorPasses.h"

using quenzel::detail::Components;
using quenzel::detail::componentsOf;

namespace {

using quenzel::detail::forEachBlock;
using quenzel::detail::passBlockSize;

constexpr double epsilon = 0.008856;
constexpr double kappa = 903.3;
// The double product of the two rounded constants, not 8.
constexpr double lightnessThreshold = 7.9996247999999985;
static_assert(epsilon * kappa == lightnessThreshold);

bool hasComponents(const MatrixRef& set) {
    return set && set->numRows() >= 3;
}

// A new matrix of `set`'s shape with rows 3 and beyond copied from it.
MatrixRef withExtraRowsOf(const Matrix& set) {
    MatrixRef result = quenzel::detail::resultMatrix(set.numRows(), set.numCols());
    if (result && set.numRows() > 3) {
        const uint64_t extra = (set.numRows() - 3) * set.numCols();
        std::memcpy(result->data()[3], set.data()[3], extra * sizeof(double));
    }
    return result;
}

// L*, a*, b* from the companded rows; the rows of `f` and `lab` are
// different arrays, which lets the loop vectorise without overlap checks.
void labOfCompanded(const double* __restrict fx, const double* __restrict fy,
                    const double* __restrict fz, double* __restrict L, double* __restrict a,
                    double* __restrict b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        L[i] = 116.0 * fy[i] - 16.0;
        a[i] = 500.0 * (fx[i] - fy[i]);
        b[i] = 200.0 * (fy[i] - fz[i]);
    }
}

} // namespace

namespace quenzel::detail {

// `work` holds the companding input rows, then the companded values.
QZL_VECTOR_CLONES void XYZtoLabBlock(Components xyz, Components lab, bool normalize,
                                     WhitePoint white, size_t n, double* work) {
    assert(n <= passBlockSize); // `work` holds rows of passBlockSize
    double* w[3] = {work, work + n, work + 2 * n};
    double* f = work + 3 * n;
    const double whiteOf[3] = {white.X, white.Y, white.Z};
    if (normalize) {
        double* scale = f; // free until the roots are taken
        for (size_t i = 0; i < n; ++i) {
            scale[i] = 100.0 / xyz.row[1][i];
        }
        for (int r = 0; r < 3; ++r) {
            for (size_t i = 0; i < n; ++i) {
                w[r][i] = (xyz.row[r][i] * scale[i]) / whiteOf[r];
            }
        }
    } else {
        for (int r = 0; r < 3; ++r) {
            for (size_t i = 0; i < n; ++i) {
                w[r][i] = xyz.row[r][i] / whiteOf[r];
            }
        }
    }
    cubeRootPass(work, f, 3 * n);
    // The linear branch, where a ratio is ε or less; most blocks have none,
    // and then skip its divisions.
    uint64_t linear = 0;
    for (size_t i = 0; i < 3 * n; ++i) {
        linear |= std::isgreater(work[i], epsilon) ? 0 : 1;
    }
    if (linear != 0) {
        for (size_t i = 0; i < 3 * n; ++i) {
            const double t = work[i];
            const double cubeRoot = f[i];
            f[i] = std::isgreater(t, epsilon) ? cubeRoot : (kappa * t + 16.0) / 116.0;
        }
    }
    labOfCompanded(f, f + n, f + 2 * n, lab.row[0], lab.row[1], lab.row[2], n);
}

// `work` holds f_x, f_y, f_z, then their cubes.
QZL_VECTOR_CLONES void LabtoXYZBlock(Components lab, Components xyz, WhitePoint white, size_t n,
                                     double* work) {
    assert(n <= passBlockSize); // `work` holds rows of passBlockSize
    double* fx = work;
    double* fy = work + n;
    double* fz = work + 2 * n;
    double* cube = work + 3 * n;
    for (size_t i = 0; i < n; ++i) {
        fy[i] = (lab.row[0][i] + 16.0) / 116.0;
        fx[i] = lab.row[1][i] / 500.0 + fy[i];
        fz[i] = fy[i] - lab.row[2][i] / 200.0;
    }
    powPass(work, 3.0, cube, 3 * n);
    // The linear branches, where a cube is ε or less or L* at most κε; most
    // blocks have none, and then skip their divisions.
    uint64_t linear = 0;
    for (size_t i = 0; i < n; ++i) {
        linear |= std::isgreater(lab.row[0][i], lightnessThreshold) ? 0 : 1;
        linear |= std::isgreater(cube[i], epsilon) ? 0 : 1;
        linear |= std::isgreater(cube[2 * n + i], epsilon) ? 0 : 1;
    }
    const double* cubeX = cube;
    const double* cubeY = cube + n;
    const double* cubeZ = cube + 2 * n;
    if (linear == 0) {
        for (size_t i = 0; i < n; ++i) {
            xyz.row[0][i] = cubeX[i] * white.X;
            xyz.row[1][i] = cubeY[i] * white.Y;
            xyz.row[2][i] = cubeZ[i] * white.Z;
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const double lightness = lab.row[0][i];
        const double cX = cubeX[i];
        const double cY = cubeY[i];
        const double cZ = cubeZ[i];
        const double linearX = (116.0 * fx[i] - 16.0) / kappa;
        const double linearY = lightness / kappa;
        const double linearZ = (116.0 * fz[i] - 16.0) / kappa;
        xyz.row[0][i] = (std::isgreater(cX, epsilon) ? cX : linearX) * white.X;
        xyz.row[1][i] = (std::isgreater(lightness, lightnessThreshold) ? cY : linearY) * white.Y;
        xyz.row[2][i] = (std::isgreater(cZ, epsilon) ? cZ : linearZ) * white.Z;
    }
}

namespace {

// The rows are different arrays; saying so lets the compiler vectorise
// without run-time overlap checks for six rows.
void XYZtoxyYRows(const double* __restrict X, const double* __restrict Y,
                  const double* __restrict Z, double* __restrict x, double* __restrict y,
                  double* __restrict outY, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const double sum = (X[i] + Y[i]) + Z[i];
        x[i] = X[i] / sum;
        y[i] = Y[i] / sum;
        outY[i] = Y[i];
    }
}

void xyYtoXYZRows(const double* __restrict x, const double* __restrict y,
                  const double* __restrict Y, double* __restrict X, double* __restrict outY,
                  double* __restrict Z, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        X[i] = (x[i] / y[i]) * Y[i];
        outY[i] = Y[i];
        Z[i] = (((1.0 - x[i]) - y[i]) * Y[i]) / y[i];
    }
}

} // namespace

void XYZtoxyYBlock(Components in, Components out, size_t n) {
    XYZtoxyYRows(in.row[0], in.row[1], in.row[2], out.row[0], out.row[1], out.row[2], n);
}

void xyYtoXYZBlock(Components in, Components out, size_t n) {
    xyYtoXYZRows(in.row[0], in.row[1], in.row[2], out.row[0], out.row[1], out.row[2], n);
}

} // namespace quenzel::detail

namespace {

using quenzel::detail::conversionWorkPerSample;

// Runs `block` over the columns of `source`, writing the three component rows
// of a new 3 × N matrix.
template <class Block> MatrixRef convertBlocked(const MatrixRef& source, Block block) {
    if (!hasComponents(source)) {
        return nullptr;
    }
    MatrixRef result = quenzel::detail::resultMatrix(3, source->numCols());
    if (!result) {
        return nullptr;
    }
    double work[conversionWorkPerSample * passBlockSize];
    forEachBlock(source->numCols(), [&](uint64_t begin, size_t n) {
        block(componentsOf(*source, begin), componentsOf(*result, begin), n, work);
    });
    return result;
}

} // namespace

const WhitePoint D65_WhitePoint = {95.05, 100.0, 108.9};
const double CIE_EPSILON = epsilon;
const double CIE_KAPPA = kappa;

MatrixRef XYZtoLab(const MatrixRef& XYZ, bool normalize, WhitePoint whitePoint) {
    return convertBlocked(XYZ, [&](Components xyz, Components lab, size_t n, double* work) {
        quenzel::detail::XYZtoLabBlock(xyz, lab, normalize, whitePoint, n, work);
    });
}

MatrixRef LabtoXYZ(const MatrixRef& Lab, WhitePoint whitePoint) {
    return convertBlocked(Lab, [&](Components lab, Components xyz, size_t n, double* work) {
        quenzel::detail::LabtoXYZBlock(lab, xyz, whitePoint, n, work);
    });
}

MatrixRef XYZtoxyY(const MatrixRef& XYZ) {
    if (!hasComponents(XYZ)) {
        return nullptr;
    }
    MatrixRef result = withExtraRowsOf(*XYZ);
    if (!result) {
        return nullptr;
    }
    const Components in = componentsOf(*XYZ, 0);
    const Components out = componentsOf(*result, 0);
    quenzel::detail::XYZtoxyYBlock(in, out, XYZ->numCols());
    return result;
}

MatrixRef xyYtoXYZ(const MatrixRef& xyY) {
    if (!hasComponents(xyY)) {
        return nullptr;
    }
    // Rows beyond the third stay zero: the result is a zero-filled matrix.
    MatrixRef result =
        quenzel::detail::MatrixAccess::make(xyY->numRows(), xyY->numCols(), xyY->numRows() > 3);
    if (!result) {
        return nullptr;
    }
    const Components in = componentsOf(*xyY, 0);
    const Components out = componentsOf(*result, 0);
    quenzel::detail::xyYtoXYZBlock(in, out, xyY->numCols());
    return result;
}
