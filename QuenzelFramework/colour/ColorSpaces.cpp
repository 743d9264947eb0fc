// The colour-space conversions: XYZ to and from CIELAB and xyY, whole sets
// converted block by block.
#include "quenzel/ColorSpaces.h"

#include <cstring>

#include "colour/ColorSpaces.h"
#include "colour/ColourKernels.h"
#include "core/MatrixAccess.h"
#include "vectormath/VectorPasses.h"

using quenzel::detail::Components;
using quenzel::detail::componentsOf;

namespace {

using quenzel::detail::forEachBlock;
using quenzel::detail::passBlockSize;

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

} // namespace

namespace quenzel::detail {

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
const double CIE_EPSILON = quenzel::detail::epsilon;
const double CIE_KAPPA = quenzel::detail::kappa;

MatrixRef XYZtoLab(const MatrixRef& XYZ, bool normalize, WhitePoint whitePoint) {
    return convertBlocked(XYZ, [&](Components xyz, Components lab, size_t n, double* work) {
        quenzel::detail::colourKernels().XYZtoLab(xyz, lab, normalize, whitePoint, n, work);
    });
}

MatrixRef LabtoXYZ(const MatrixRef& Lab, WhitePoint whitePoint) {
    return convertBlocked(Lab, [&](Components lab, Components xyz, size_t n, double* work) {
        quenzel::detail::colourKernels().LabtoXYZ(lab, xyz, whitePoint, n, work);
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
