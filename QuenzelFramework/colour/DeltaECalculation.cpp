// Colour differences of CIELAB sets: CIEDE2000 and delta E plus, and delta E
// plus straight from XYZ block by block.
#include "quenzel/DeltaECalculation.h"

#include <cstring>

#include "colour/ColorSpaces.h"
#include "colour/ColourKernels.h"
#include "colour/DeltaEBlocks.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "vectormath/VectorPasses.h"

namespace {

using quenzel::detail::colourKernels;
using quenzel::detail::Components;
using quenzel::detail::ConstComponents;
using quenzel::detail::deltaE2000WorkRows;
using quenzel::detail::forEachBlock;
using quenzel::detail::passBlockSize;
using quenzel::detail::ul;

// The rows of a set stored as 3·count doubles, L* then a* then b*.
ConstComponents labRows(const double* block, uint64_t count, uint64_t begin) {
    return {{block + begin, block + count + begin, block + 2 * count + begin}};
}

// The sizes of a Lab argument; a null one counts as 0 × 0.
struct Shape {
    uint64_t rows;
    uint64_t cols;
};

Shape shapeOf(const MatrixRef& set) {
    return set ? Shape{set->numRows(), set->numCols()} : Shape{0, 0};
}

void checkLabPair(const MatrixRef& referenceLab, const MatrixRef& testLab) {
    const Shape test = shapeOf(testLab);
    const Shape reference = shapeOf(referenceLab);
    if (test.cols != reference.cols) {
        quenzel::detail::throwException(QZLMatrixAlignmentException,
                                        "Test and Training data must both have the same number "
                                        "of samples, but are %lu and %lu respectively",
                                        ul(test.cols), ul(reference.cols));
    }
    if (test.rows != 3 || reference.rows != 3) {
        quenzel::detail::throwException(QZLMatrixDimensionException,
                                        "Test and Training data must both have three rows, but "
                                        "are %lu and %lu respectively",
                                        ul(test.rows), ul(reference.rows));
    }
}

// ΔE00 of two checked sets into out, block by block; the sets are only read.
// `finish(begin, n)` runs after each block, while it is still in cache.
template <class Finish>
void deltaE2000Sets(const Matrix& referenceLab, const Matrix& testLab, double* out, Finish finish) {
    const uint64_t count = testLab.numCols();
    double work[deltaE2000WorkRows * passBlockSize];
    forEachBlock(count, [&](uint64_t begin, size_t n) {
        colourKernels().deltaE2000(labRows(testLab.dataBuffer(), count, begin),
                                   labRows(referenceLab.dataBuffer(), count, begin), out + begin, n,
                                   work, nullptr, nullptr);
        finish(begin, n);
    });
}

} // namespace

void _deltaE2000(double* testLab, double* referenceLab, double* out, uint64_t count) {
    double work[deltaE2000WorkRows * passBlockSize];
    forEachBlock(count, [&](uint64_t begin, size_t n) {
        double* aT = testLab + count + begin;
        double* aR = referenceLab + count + begin;
        colourKernels().deltaE2000(labRows(testLab, count, begin),
                                   labRows(referenceLab, count, begin), out + begin, n, work, aT,
                                   aR);
    });
}

MatrixRef computeDeltaE2000(const MatrixRef& referenceLab, const MatrixRef& testLab) {
    checkLabPair(referenceLab, testLab);
    // The kernel rewrites a* with a'; working block by block on const rows
    // leaves the caller's sets unchanged without copying them.
    MatrixRef result = quenzel::detail::resultMatrix(1, testLab->numCols());
    if (result) {
        deltaE2000Sets(*referenceLab, *testLab, result->dataBuffer(), [](uint64_t, size_t) {});
    }
    return result;
}

void _deltaEPlus(const double* deltaE, const double* testA, const double* testB,
                 const double* referenceA, const double* referenceB, const double* lux, double* out,
                 uint64_t count) {
    forEachBlock(count, [&](uint64_t begin, size_t n) {
        colourKernels().deltaEPlus(deltaE + begin, testA + begin, testB + begin, referenceA + begin,
                                   referenceB + begin, lux + begin, out + begin, n);
    });
}

MatrixRef computeDeltaEPlus(const MatrixRef& referenceLab, const MatrixRef& testLab,
                            const MatrixRef& lux) {
    checkLabPair(referenceLab, testLab);
    const uint64_t count = testLab->numCols();
    // The weights read N lux values from the first row; a shorter row would
    // be read past its end.
    const uint64_t luxCount = shapeOf(lux).cols;
    if (luxCount < count) {
        quenzel::detail::throwException(QZLMatrixAlignmentException,
                                        "Lux data must have at least %lu samples, but has %lu",
                                        ul(count), ul(luxCount));
    }
    MatrixRef result = quenzel::detail::resultMatrix(1, count);
    if (!result) {
        return nullptr;
    }
    // ΔE00 lands in the result and is weighted in place, block by block.
    double* out = result->dataBuffer();
    double** test = testLab->data();
    double** reference = referenceLab->data();
    const double* luxRow = lux->dataBuffer();
    deltaE2000Sets(*referenceLab, *testLab, out, [&](uint64_t begin, size_t n) {
        colourKernels().deltaEPlus(out + begin, test[1] + begin, test[2] + begin,
                                   reference[1] + begin, reference[2] + begin, luxRow + begin,
                                   out + begin, n);
    });
    return result;
}

MatrixRef quenzel::detail::deltaEPlusOfXYZ(const Matrix& referenceXYZ, const Matrix& testXYZ,
                                           const double* lux) {
    const uint64_t count = testXYZ.numCols();
    MatrixRef result = resultMatrix(1, count);
    if (!result) {
        return nullptr;
    }
    double* out = result->dataBuffer();
    double conversionWork[conversionWorkPerSample * passBlockSize];
    double labs[2][3][passBlockSize];
    double work[deltaE2000WorkRows * passBlockSize];
    const Components referenceLab = {{labs[0][0], labs[0][1], labs[0][2]}};
    const Components testLab = {{labs[1][0], labs[1][1], labs[1][2]}};
    forEachBlock(count, [&](uint64_t begin, size_t n) {
        colourKernels().XYZtoLab(componentsOf(referenceXYZ, begin), referenceLab, true,
                                 D65_WhitePoint, n, conversionWork);
        colourKernels().XYZtoLab(componentsOf(testXYZ, begin), testLab, true, D65_WhitePoint, n,
                                 conversionWork);
        const ConstComponents test = {{testLab.row[0], testLab.row[1], testLab.row[2]}};
        const ConstComponents reference = {
            {referenceLab.row[0], referenceLab.row[1], referenceLab.row[2]}};
        colourKernels().deltaE2000(test, reference, out + begin, n, work, nullptr, nullptr);
        colourKernels().deltaEPlus(out + begin, test.row[1], test.row[2], reference.row[1],
                                   reference.row[2], lux + begin, out + begin, n);
    });
    return result;
}
