// The sensor-to-XYZ estimation's stateless entry point: its checks, the
// training products, then the estimation; whole or in column blocks on the
// pool.
#include "quenzel/Computations.h"

#include <new>

#include "core/ColumnBlockSplit.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "quenzel/ColumnBlocks.h"
#include "quenzel/XYZEstimation.h"

using quenzel::detail::rowsOf;
using quenzel::detail::throwException;
using quenzel::detail::ul;

namespace {

// A null set counts as zero spectra, so the checks in QZL_respToXYZ turn a null argument into a
// dimension mismatch instead of dereferencing it.
uint64_t populatedOf(const SpectraRef& spectra) {
    return spectra ? spectra->numPopulatedSpectra() : 0;
}
uint64_t wavelengthsOf(const SpectraRef& spectra) {
    return spectra ? spectra->numWavelengths() : 0;
}

} // namespace

// Passes no error object, so a caller that gets null back can't tell a singular system from
// exhausted storage.
MatrixRef QZL_respToXYZ(const SpectraRef& cmfs, const SpectraRef& trainingDB,
                        const SpectraRef& dutResponsivity, const MatrixRef& dutCounts) {
    return QZL_respToXYZ(cmfs, trainingDB, dutResponsivity, dutCounts, nullptr);
}

MatrixRef QZL_respToXYZ(const SpectraRef& cmfs, const SpectraRef& trainingDB,
                        const SpectraRef& dutResponsivity, const MatrixRef& dutCounts,
                        QZLError* error) {
    const char* name = QZLMatrixDimensionException;
    // Null CMFs read as 0 here and throw, so the code after this check can rely on a set of three.
    if (populatedOf(cmfs) != 3) {
        throwException(name, "Expect CMFs to be three-dimensional; instead saw %lu dimensions.",
                       ul(populatedOf(cmfs)));
    }
    // A null training DB has 0 wavelengths and so fails here whenever the CMFs have at least one.
    if (wavelengthsOf(cmfs) != wavelengthsOf(trainingDB) ||
        wavelengthsOf(cmfs) != wavelengthsOf(dutResponsivity)) {
        throwException(name,
                       "Expect CMFs, training DB, and DUT responsivity to have the same number of "
                       "wavelengths; instead saw %lu, %lu, and %lu wavelengths, respectively.",
                       ul(wavelengthsOf(cmfs)), ul(wavelengthsOf(trainingDB)),
                       ul(wavelengthsOf(dutResponsivity)));
    }
    // Runs before the 4-or-5 check, so 4 responsivity channels against 5 rows of counts is
    // reported as a mismatch, while 6 against 6 passes here and is refused by the next check.
    if (populatedOf(dutResponsivity) != rowsOf(dutCounts)) {
        throwException(name,
                       "Expect DUT responsivity and DUT counts to have the same number of "
                       "channels; instead saw %lu and %lu channels, respectively.",
                       ul(populatedOf(dutResponsivity)), ul(rowsOf(dutCounts)));
    }
    // These are the two channel counts solveSamples has solvers for. With three XYZ rows, 4
    // channels need 10 + 12 = 22 table rows (3 panels of 8), and 5 need 15 + 15 = 30 (4 panels).
    if (populatedOf(dutResponsivity) != 4 && populatedOf(dutResponsivity) != 5) {
        throwException(name,
                       "Expect DUT responsivity to be either 4 or 5 channels; instead it was %lu "
                       "channels.",
                       ul(populatedOf(dutResponsivity)));
    }
    // Both products are formed anew on every call, so a split run repeats them for each column
    // block.
    MatrixRef trainingCounts = generateTrainingCounts(dutResponsivity, trainingDB);
    MatrixRef trainingXYZs = generateTrainingXYZs(cmfs, trainingDB);
    // An empty training DB is let through, since a missing product then doesn't point to exhausted
    // storage.
    if (populatedOf(trainingDB) > 0 && (!trainingCounts || !trainingXYZs)) {
        // Storage for the products ran out: no result, not the channel
        // mismatch that missing training counts would otherwise report.
        quenzel::detail::fillError(error, QZLErrorOutOfMemory,
                                   "Unable to obtain storage for the training products of %lu "
                                   "training spectra.",
                                   ul(populatedOf(trainingDB)));
        return nullptr;
    }
    // May still throw, for instance when a training sample's counts are all zero; a singular
    // system instead gives null with the error filled.
    return estimateXYZFromResponses(dutCounts, trainingCounts, trainingXYZs, error);
}

MatrixRef QZL_respToXYZOnThreads(const SpectraRef& cmfs, const SpectraRef& trainingDB,
                                 const SpectraRef& dutResponsivity, const MatrixRef& dutCounts,
                                 unsigned threads) {
    if (!quenzel::detail::splitsIntoBlocks({dutCounts}, threads)) {
        return QZL_respToXYZ(cmfs, trainingDB, dutResponsivity, dutCounts);
    }
    // A block whose storage ran out ends the call with std::bad_alloc, so
    // that no matrix keeps meaning a singular system.
    return quenzel::computeInColumnBlocks(
        {dutCounts}, 3, {threads, {}}, [&](const std::vector<MatrixRef>& in) {
            // Local to each block's call, so blocks running at once never write to a shared error.
            QZLError error;
            MatrixRef xyz = QZL_respToXYZ(cmfs, trainingDB, dutResponsivity, in[0], &error);
            if (!xyz && error.code == QZLErrorOutOfMemory) {
                throw std::bad_alloc();
            }
            // Null for any other reason, such as a singular system, is handed on as the block's
            // result.
            return xyz;
        });
}
