#include "quenzel/Computations.h"

#include <pthread.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "detail/DeltaEBlocks.h"
#include "detail/PackageMetadata.h"
#include "detail/Report.h"
#include "quenzel/DeltaECalculation.h"
#include "quenzel/TandrilAdaptation.h"
#include "quenzel/XYZEstimation.h"

using quenzel::detail::throwException;
using quenzel::detail::ul;

namespace {

uint64_t rowsOf(const MatrixRef& matrix) {
    return matrix ? matrix->numRows() : 0;
}
uint64_t colsOf(const MatrixRef& matrix) {
    return matrix ? matrix->numCols() : 0;
}
uint64_t populatedOf(const SpectraRef& spectra) {
    return spectra ? spectra->numPopulatedSpectra() : 0;
}
uint64_t wavelengthsOf(const SpectraRef& spectra) {
    return spectra ? spectra->numWavelengths() : 0;
}

// The strength queue: a reader-writer lock that prefers writers. Once a
// configuration waits, new applications queue behind it, so a steady stream
// of applications cannot hold off a configuration; an application pays one
// atomic operation to enter and one to leave, with no second lock to pass.
// Applications never take it twice on one thread, which a writer-preferring
// lock requires.
class StrengthQueue {
  public:
    StrengthQueue() {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock_, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    StrengthQueue(const StrengthQueue&) = delete;
    StrengthQueue& operator=(const StrengthQueue&) = delete;

    // For std::unique_lock and std::shared_lock.
    void lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

  private:
    pthread_rwlock_t lock_;
};

// The process-wide adaptation state. It is created by the load-time
// initialiser and never freed, so applications still running while the
// process exits never see it torn down.
struct AdaptationState {
    StrengthQueue strengthQueue;
    // Identifies the guard in diagnostics (debuggers, lock tracing).
    std::string strengthQueueLabel;
    bool configured = false;
    MatrixRef poly;
    MatrixRef lut;
    OffsetPair offset{0.0, 0.0};
};

AdaptationState* adaptationState = nullptr;

std::string lowercase(const char* text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

__attribute__((constructor)) void initializer() {
    adaptationState = new AdaptationState();
    adaptationState->strengthQueueLabel = lowercase(QZLBundleIdentifier) + ".strengthqueue";
}

} // namespace

std::string QZL_getVersionInfo() {
    using quenzel::detail::packageMetadata;
    for (size_t i = 0; i < quenzel::detail::packageMetadataCount; ++i) {
        if (std::strcmp(packageMetadata[i].bundleIdentifier, QZLBundleIdentifier) == 0) {
            return std::string(packageMetadata[i].shortVersion) + "-" +
                   packageMetadata[i].buildVersion;
        }
    }
    // The metadata is generated with the library, so a missing entry means a
    // broken build; report an unknown version rather than fail.
    return "0-0";
}

MatrixRef QZLUtil_XYZToLab(const MatrixRef& XYZ) {
    return XYZtoLab(XYZ, true, D65_WhitePoint);
}

MatrixRef QZL_deltaEPlus(const MatrixRef& referenceXYZ, const MatrixRef& testXYZ,
                         const MatrixRef& ambientLux) {
    const char* name = "MatrixDimensionException";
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
    const char* name = "MatrixDimensionException";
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
    return estimateXYZFromResponses(dutCounts, trainingCounts, trainingXYZs);
}

void QZL_configureForTandrilStrength(double strength, bool useKSFOffset) {
    // Written so that a NaN fails the test as well.
    if (!(strength >= 0.0 && strength < 1.0)) {
        throwException("ValueRangeException",
                       "Tandril strength should be on the interval [0, 1); instead saw %f.",
                       strength);
    }
    // The artefacts depend only on the strength, so they are built before the
    // exclusive section; the section itself only swaps them in, and a
    // configuration never keeps applications waiting for the builders.
    MatrixRef poly = generateAdaptedPolygon(strength);
    MatrixRef lut = generateAdaptedLUT(strength);
    const OffsetPair offset = useKSFOffset ? generateKSFOffset(strength) : OffsetPair{0.0, 0.0};
    if (!poly || !lut) {
        // Storage exhausted: the earlier configuration stays in force.
        return;
    }
    std::unique_lock exclusive(adaptationState->strengthQueue);
    adaptationState->poly = std::move(poly);
    adaptationState->lut = std::move(lut);
    adaptationState->offset = offset;
    adaptationState->configured = true;
}

MatrixRef QZL_applyTandrilStrength(const MatrixRef& XYZ) {
    if (rowsOf(XYZ) != 3) {
        throwException("MatrixDimensionException",
                       "Expect XYZ to be three-dimensional; instead saw %lu dimensions.",
                       ul(rowsOf(XYZ)));
    }
    std::shared_lock shared(adaptationState->strengthQueue);
    if (!adaptationState->configured) {
        return nullptr;
    }
    return computeTandrilAdaptedXYZ(XYZ, adaptationState->poly, adaptationState->lut,
                                    adaptationState->offset.offsetA,
                                    adaptationState->offset.offsetB);
}
