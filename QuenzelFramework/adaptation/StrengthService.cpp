// The strength service: the process-wide adaptation state, configured by
// QZL_configureForTandrilStrength and applied by QZL_applyTandrilStrength.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <stdexcept>

#include "adaptation/AdaptationBlocks.h"
#include "adaptation/AdaptingLUTShape.h"
#include "adaptation/StrengthQueue.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "quenzel/ColumnBlocks.h"
#include "quenzel/Computations.h"
#include "quenzel/TandrilAdaptation.h"

using quenzel::detail::throwException;
using quenzel::detail::ul;

namespace {

// A configuration as the applications use it: the clip polygon's edges, the
// adapting LUT and the offset pair, built once outside the strength queue.
// The edges and the LUT lie on cache lines of their own, which every
// application only reads, so that no thread's writes take them away from
// the others.
struct PreparedConfiguration {
    PreparedConfiguration(const MatrixRef& poly, const MatrixRef& lut, OffsetPair offsetPair)
        : edges(poly), lutValues(lutSize), offset(offsetPair) {
        if (lutValues.data() != nullptr && lut) {
            std::memcpy(lutValues.data(), lut->dataBuffer(), lutSize * sizeof(double));
        }
    }

    // The shape generateAdaptedLUT makes.
    static constexpr size_t lutSize = quenzel::detail::adaptingLUTSize;

    quenzel::detail::PolygonEdges edges;
    quenzel::detail::LineAlignedDoubles lutValues;
    OffsetPair offset;
};

// The process-wide adaptation state. It is created by the load-time
// initialiser and never freed, so applications still running while the
// process exits never see it torn down.
struct AdaptationState {
    quenzel::detail::StrengthQueue strengthQueue;
    // The polygon, LUT and offset pair of the last configuration; null, the
    // unconfigured state, until the first.
    std::unique_ptr<const PreparedConfiguration> configuration;
};

AdaptationState* adaptationState = nullptr;

__attribute__((constructor)) void initializer() {
    adaptationState = new AdaptationState();
}

} // namespace

namespace {

// Returning would let the caller believe that the new strength applies.
[[noreturn]] void configurationExhausted(double strength) {
    throwException(QZLStorageExhaustedException,
                   "Unable to obtain storage for the adaptation tables of strength %f; the "
                   "earlier configuration stays in force.",
                   strength);
}

} // namespace

void QZL_configureForTandrilStrength(double strength, bool useKSFOffset) {
    // Written so that a NaN fails the test as well.
    if (!(strength >= 0.0 && strength < 1.0)) {
        throwException(QZLValueRangeException,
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

namespace {

void requireXYZRows(uint64_t rows) {
    if (rows != 3) {
        throwException(QZLMatrixDimensionException,
                       "Expect XYZ to be three-dimensional; instead saw %lu dimensions.", ul(rows));
    }
}

// computeTandrilAdaptedXYZ of the configuration's polygon, LUT and offset
// pair; no result when the clipping fails.
MatrixRef adapted(const Matrix& XYZ, const PreparedConfiguration& configuration) {
    MatrixRef result = quenzel::detail::resultMatrix(3, XYZ.numCols());
    if (!result || !quenzel::detail::adaptedXYZ(
                       XYZ, configuration.edges, configuration.lutValues.data(),
                       configuration.offset.offsetA, configuration.offset.offsetB, *result)) {
        return nullptr;
    }
    return result;
}

} // namespace

MatrixRef QZL_applyTandrilStrength(const MatrixRef& XYZ) {
    return QZL_applyTandrilStrengthOnThreads(XYZ, 1);
}

MatrixRef QZL_applyTandrilStrengthOnThreads(const MatrixRef& XYZ, unsigned threads) {
    return QZL_applyTandrilStrengthOnThreads(XYZ, threads, nullptr);
}

MatrixRef QZL_applyTandrilStrengthOnThreads(const MatrixRef& XYZ, unsigned threads,
                                            std::vector<uint64_t>* failedSamples) {
    // A null XYZ counts as 0 rows.
    requireXYZRows(quenzel::detail::rowsOf(XYZ));
    if (!failedSamples && (threads <= 1 || XYZ->numCols() <= quenzel::kColumnBlockSize)) {
        std::shared_lock shared(adaptationState->strengthQueue);
        const PreparedConfiguration* configuration = adaptationState->configuration.get();
        return configuration ? adapted(*XYZ, *configuration) : nullptr;
    }
    MatrixRef result = quenzel::detail::resultMatrix(3, XYZ->numCols());
    if (!result) {
        throw std::bad_alloc();
    }
    return QZL_applyTandrilStrengthOnThreads(quenzel::columnSetView(*XYZ),
                                             quenzel::columnSetTarget(*result), threads,
                                             failedSamples)
               ? result
               : nullptr;
}

bool QZL_applyTandrilStrengthOnThreads(const quenzel::ColumnSetView& XYZ,
                                       const quenzel::ColumnSetTarget& result, unsigned threads,
                                       std::vector<uint64_t>* failedSamples) {
    requireXYZRows(XYZ.rows);
    if (result.rows != 3 || result.cols != XYZ.cols) {
        throw std::invalid_argument("QZL_applyTandrilStrengthOnThreads: the result is not 3 x N");
    }
    if (failedSamples) {
        failedSamples->clear();
    }
    // One configuration for every block: the shared lock is held for the
    // whole call, and the pool's threads take no lock of their own.
    std::shared_lock shared(adaptationState->strengthQueue);
    const PreparedConfiguration* configuration = adaptationState->configuration.get();
    if (configuration == nullptr) {
        return false;
    }
    return quenzel::computeInColumnBlocks(
        {XYZ}, result, {threads, {}},
        [&](const std::vector<MatrixRef>& in) { return adapted(*in[0], *configuration); },
        failedSamples);
}
