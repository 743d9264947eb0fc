#include "quenzel/Computations.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "detail/AdaptationBlocks.h"
#include "detail/DeltaEBlocks.h"
#include "detail/MatrixAccess.h"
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

// The strength queue, a reader-writer lock that prefers writers. An
// application (a reader) counts itself in one of several counters, each on a
// cache line of its own, so that applications on different threads write no
// common line. A configuration (a writer) raises a flag and waits until the
// counts drain; a reader that finds the flag raised steps back and waits for
// the configuration to end. A configuration that waits is therefore never
// held off by a stream of applications. Applications never take it twice on
// one thread, which a writer-preferring lock requires.
class StrengthQueue {
  public:
    // For std::unique_lock: configurations, one at a time.
    void lock() {
        writers_.lock();
        configuring_.store(true, std::memory_order_seq_cst);
        for (Counter& counter : counters_) {
            for (int readers = counter.readers.load(std::memory_order_seq_cst); readers != 0;
                 readers = counter.readers.load(std::memory_order_seq_cst)) {
                counter.readers.wait(readers, std::memory_order_seq_cst);
            }
        }
    }

    void unlock() {
        configuring_.store(false, std::memory_order_seq_cst);
        writers_.unlock();
    }

    // For std::shared_lock: applications, any number at once.
    void lock_shared() {
        Counter& counter = counters_[counterOfThisThread()];
        for (;;) {
            // The increment and the flag's test are ordered against the flag's
            // raising and the configuration's reading of the counts, so one of
            // the two sees the other.
            counter.readers.fetch_add(1, std::memory_order_seq_cst);
            if (!configuring_.load(std::memory_order_seq_cst)) {
                return;
            }
            leave(counter);
            // Queue behind the configuration: it holds this until it ends.
            std::lock_guard behind(writers_);
        }
    }

    void unlock_shared() { leave(counters_[counterOfThisThread()]); }

  private:
    static constexpr size_t counterCount = 32;

    struct alignas(64) Counter {
        std::atomic<int> readers{0};
    };

    void leave(Counter& counter) {
        if (counter.readers.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
            configuring_.load(std::memory_order_seq_cst)) {
            counter.readers.notify_all();
        }
    }

    // Threads take the counters in turn; more threads than counters share.
    static size_t counterOfThisThread() {
        static std::atomic<size_t> next{0};
        thread_local const size_t index = next.fetch_add(1) % counterCount;
        return index;
    }

    Counter counters_[counterCount];
    std::atomic<bool> configuring_{false};
    std::mutex writers_;
};

// A configuration as the applications use it: the clip polygon's edges, the
// adapting LUT and the offset pair, built once outside the strength queue.
// The edges and the LUT lie on cache lines of their own, which every
// application only reads, so that no thread's writes take them away from
// the others.
struct PreparedConfiguration {
    PreparedConfiguration(const MatrixRef& poly, const MatrixRef& lut, OffsetPair offset)
        : edges(poly), lutValues(lutSize), offset(offset) {
        if (lutValues.data() != nullptr && lut) {
            std::memcpy(lutValues.data(), lut->dataBuffer(), lutSize * sizeof(double));
        }
    }

    // 55 × 29, as generateAdaptedLUT makes it.
    static constexpr size_t lutSize = 55 * 29;

    quenzel::detail::PolygonEdges edges;
    quenzel::detail::LineAlignedDoubles lutValues;
    OffsetPair offset;
};

// The process-wide adaptation state. It is created by the load-time
// initialiser and never freed, so applications still running while the
// process exits never see it torn down.
struct AdaptationState {
    StrengthQueue strengthQueue;
    // Identifies the guard in diagnostics (debuggers, lock tracing).
    std::string strengthQueueLabel;
    // The polygon, LUT and offset pair of the last configuration; null, the
    // unconfigured state, until the first.
    std::unique_ptr<const PreparedConfiguration> configuration;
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
    if (populatedOf(trainingDB) > 0 && (!trainingCounts || !trainingXYZs)) {
        // Storage for the products ran out: no result, not the channel
        // mismatch that missing training counts would otherwise report.
        return nullptr;
    }
    return estimateXYZFromResponses(dutCounts, trainingCounts, trainingXYZs);
}

namespace {

// Returning would let the caller believe that the new strength applies.
[[noreturn]] void configurationExhausted(double strength) {
    throwException("StorageExhaustedException",
                   "Unable to obtain storage for the adaptation tables of strength %f; the "
                   "earlier configuration stays in force.",
                   strength);
}

} // namespace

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
        configurationExhausted(strength);
    }
    auto prepared = std::unique_ptr<const PreparedConfiguration>(
        new (std::nothrow) PreparedConfiguration(poly, lut, offset));
    if (!prepared || !prepared->edges.ready() || prepared->lutValues.data() == nullptr) {
        configurationExhausted(strength);
    }
    {
        std::unique_lock exclusive(adaptationState->strengthQueue);
        std::swap(adaptationState->configuration, prepared);
    }
    // The replaced configuration is released here, after the section.
}

MatrixRef QZL_applyTandrilStrength(const MatrixRef& XYZ) {
    if (rowsOf(XYZ) != 3) {
        throwException("MatrixDimensionException",
                       "Expect XYZ to be three-dimensional; instead saw %lu dimensions.",
                       ul(rowsOf(XYZ)));
    }
    std::shared_lock shared(adaptationState->strengthQueue);
    const PreparedConfiguration* configuration = adaptationState->configuration.get();
    if (configuration == nullptr) {
        return nullptr;
    }
    // computeTandrilAdaptedXYZ of the state's polygon, LUT and offset pair.
    MatrixRef result = quenzel::detail::resultMatrix(3, XYZ->numCols());
    bool lutRefused = false;
    if (!result ||
        !quenzel::detail::adaptedXYZ(*XYZ, configuration->edges, configuration->lutValues.data(),
                                     configuration->offset.offsetA, configuration->offset.offsetB,
                                     *result, lutRefused)) {
        return nullptr;
    }
    return result;
}
