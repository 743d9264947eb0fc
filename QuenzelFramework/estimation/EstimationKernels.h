// The estimation's kernels: the weights of one test sample against every
// training sample, and the sums of weighted table rows that make the normal
// equations of a block of test samples. Compiled once per kernel variant
// (vectormath/InstructionSets.h) in EstimationKernels.cpp; every variant gives
// the same bits.
#pragma once

#include <cstdint>

#include "vectormath/InstructionSets.h"

namespace quenzel::detail {

/// The table of products runs over panels of this many table rows, stored
/// training sample by training sample: row p of the table goes to lane
/// p % panelWidth of panel p / panelWidth.
inline constexpr uint64_t panelWidth = 8;

struct EstimationKernels {
    /// One test sample's weights against every training sample, into w:
    /// w_j = 1 / ((1 − s_j) + 0.00001)², s_j the cosine similarity of the
    /// sample's `channels` counts with training column j (`training` holds
    /// one row per channel, `ssTrain` the columns' sums of squares).
    void (*sampleWeights)(const double* counts, uint64_t channels, const double* const* training,
                          const double* ssTrain, uint64_t trainingSamples, double* w);
    /// The table sums of `count` test samples: `weights` holds their rows of
    /// T weights, `panels` the table in panels (T × panelWidth each), and row
    /// i of `normals` (`normalsStride` apart) receives sample i's sums, panel
    /// after panel. Each sum runs over the training samples in order from the
    /// first, whichever samples share a pass.
    void (*tableSums)(const double* weights, uint64_t count, uint64_t trainingSamples,
                      const double* panels, uint64_t panelCount, double* normals,
                      uint64_t normalsStride);
    /// The estimates of `count` test samples of 4 or 5 `channels` from their
    /// rows of `normals` (`normalsStride` apart: the upper triangle of
    /// C·Wᵢ·Cᵀ row by row, then Y·Wᵢ·Cᵀ, `outputs` rows of `channels`), as
    /// the scalar path of factorInPlace, reciprocalCondition and
    /// solveFactored (linalg/SmallSystems.h) forms them, operation by
    /// operation, several samples at a time. `counts[k]` and `result[r]`
    /// point at the first sample's count of channel k and estimate of row r.
    /// Returns the index of the first sample whose system is singular or
    /// beyond what doubles resolve, or `count` when there is none; every
    /// sample's estimate is written either way.
    uint64_t (*solveSamples)(const double* normals, uint64_t normalsStride, uint64_t count,
                             const double* const* counts, uint64_t channels, uint64_t outputs,
                             double* const* result);
};

QZL_DECLARE_KERNEL_TABLES(EstimationKernels, estimationKernelTable)

/// The tables of every variant this build compiles, and the one of the
/// instruction set in use.
inline const KernelTables<EstimationKernels>& estimationKernelTables() {
    static constexpr KernelTables<EstimationKernels> tables =
        QZL_KERNEL_TABLES(estimationKernelTable);
    return tables;
}
inline const EstimationKernels& estimationKernels() {
    return estimationKernelTables().current();
}

} // namespace quenzel::detail
