// Delta E plus from XYZ, the stateless entry point (its checks, then the
// blocked pipeline), whole or in column blocks on the pool, and CIELAB of
// XYZ under D65.
#include "quenzel/Computations.h"

#include "colour/DeltaEBlocks.h"
#include "core/ColumnBlockSplit.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "quenzel/ColumnBlocks.h"
#include "quenzel/DeltaECalculation.h"

using quenzel::detail::colsOf;
using quenzel::detail::rowsOf;
using quenzel::detail::throwException;
using quenzel::detail::ul;

MatrixRef QZLUtil_XYZToLab(const MatrixRef& XYZ) {
    return XYZtoLab(XYZ, true, D65_WhitePoint);
}

MatrixRef QZL_deltaEPlus(const MatrixRef& referenceXYZ, const MatrixRef& testXYZ,
                         const MatrixRef& ambientLux) {
    const char* name = QZLMatrixDimensionException;
    if (rowsOf(referenceXYZ) != 3) {
        throwException(name,
                       "Expect reference XYZ to be three-dimensional; instead saw %lu dimensions.",
                       ul(rowsOf(referenceXYZ)));
    }
    if (rowsOf(testXYZ) != 3) {
        throwException(name, "Expect test XYZ to be three-dimensional; instead saw %lu dimensions.",
                       ul(rowsOf(testXYZ)));
    }
    if (rowsOf(ambientLux) != 1) {
        throwException(name,
                       "Expect ambient Lux to be one-dimensional; instead saw %lu dimensions.",
                       ul(rowsOf(ambientLux)));
    }
    if (colsOf(referenceXYZ) != colsOf(testXYZ) || colsOf(referenceXYZ) != colsOf(ambientLux)) {
        throwException(name,
                       "Expect reference XYZ, test XYZ, and ambient Lux to have the same number of "
                       "samples, instead saw %lu, %lu, and %lu samples, respectively",
                       ul(colsOf(referenceXYZ)), ul(colsOf(testXYZ)), ul(colsOf(ambientLux)));
    }
    // XYZtoLab of both sets, then computeDeltaEPlus, a block of samples at a
    // time: the same values without two whole Lab sets in memory.
    return quenzel::detail::deltaEPlusOfXYZ(*referenceXYZ, *testXYZ, ambientLux->dataBuffer());
}

MatrixRef QZL_deltaEPlusOnThreads(const MatrixRef& referenceXYZ, const MatrixRef& testXYZ,
                                  const MatrixRef& ambientLux, unsigned threads) {
    const std::vector<MatrixRef> inputs = {referenceXYZ, testXYZ, ambientLux};
    if (!quenzel::detail::splitsIntoBlocks(inputs, threads)) {
        return QZL_deltaEPlus(referenceXYZ, testXYZ, ambientLux);
    }
    return quenzel::computeInColumnBlocks(
        inputs, 1, {threads, {}},
        [](const std::vector<MatrixRef>& in) { return QZL_deltaEPlus(in[0], in[1], in[2]); });
}
