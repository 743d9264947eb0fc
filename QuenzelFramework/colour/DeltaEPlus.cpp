// The checks of the stateless entry points before they run their pipelines.
#include "quenzel/Computations.h"

#include "colour/DeltaEBlocks.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "quenzel/DeltaECalculation.h"
#include "quenzel/XYZEstimation.h"

using quenzel::detail::colsOf;
using quenzel::detail::rowsOf;
using quenzel::detail::throwException;
using quenzel::detail::ul;

namespace {

uint64_t populatedOf(const SpectraRef& spectra) {
    return spectra ? spectra->numPopulatedSpectra() : 0;
}
uint64_t wavelengthsOf(const SpectraRef& spectra) {
    return spectra ? spectra->numWavelengths() : 0;
}

} // namespace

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

MatrixRef QZL_respToXYZ(const SpectraRef& cmfs, const SpectraRef& trainingDB,
                        const SpectraRef& dutResponsivity, const MatrixRef& dutCounts) {
    return QZL_respToXYZ(cmfs, trainingDB, dutResponsivity, dutCounts, nullptr);
}

MatrixRef QZL_respToXYZ(const SpectraRef& cmfs, const SpectraRef& trainingDB,
                        const SpectraRef& dutResponsivity, const MatrixRef& dutCounts,
                        QZLError* error) {
    const char* name = QZLMatrixDimensionException;
    if (populatedOf(cmfs) != 3) {
        throwException(name, "Expect CMFs to be three-dimensional; instead saw %lu dimensions.",
                       ul(populatedOf(cmfs)));
    }
    if (wavelengthsOf(cmfs) != wavelengthsOf(trainingDB) ||
        wavelengthsOf(cmfs) != wavelengthsOf(dutResponsivity)) {
        throwException(name,
                       "Expect CMFs, training DB, and DUT responsivity to have the same number of "
                       "wavelengths; instead saw %lu, %lu, and %lu wavelengths, respectively.",
                       ul(wavelengthsOf(cmfs)), ul(wavelengthsOf(trainingDB)),
                       ul(wavelengthsOf(dutResponsivity)));
    }
    if (populatedOf(dutResponsivity) != rowsOf(dutCounts)) {
        throwException(name,
                       "Expect DUT responsivity and DUT counts to have the same number of "
                       "channels; instead saw %lu and %lu channels, respectively.",
                       ul(populatedOf(dutResponsivity)), ul(rowsOf(dutCounts)));
    }
    if (populatedOf(dutResponsivity) != 4 && populatedOf(dutResponsivity) != 5) {
        throwException(name,
                       "Expect DUT responsivity to be either 4 or 5 channels; instead it was %lu "
                       "channels.",
                       ul(populatedOf(dutResponsivity)));
    }
    MatrixRef trainingCounts = generateTrainingCounts(dutResponsivity, trainingDB);
    MatrixRef trainingXYZs = generateTrainingXYZs(cmfs, trainingDB);
    if (populatedOf(trainingDB) > 0 && (!trainingCounts || !trainingXYZs)) {
        // Storage for the products ran out: no result, not the channel
        // mismatch that missing training counts would otherwise report.
        quenzel::detail::fillError(error, QZLErrorOutOfMemory,
                                   "Unable to obtain storage for the training products of %lu "
                                   "training spectra.",
                                   ul(populatedOf(trainingDB)));
        return nullptr;
    }
    return estimateXYZFromResponses(dutCounts, trainingCounts, trainingXYZs, error);
}
