// Splitting a sample set into column blocks that run on several threads.
// Every sample is computed independently by the library, so the result is
// the same, bit for bit, whatever the block size and thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// Columns [begin, begin + count) of `matrix` as a new matrix.
MatrixRef columnBlock(const Matrix& matrix, uint64_t begin, uint64_t count);

/// Copies `block` into `target` starting at column `begin`.
void placeColumnBlock(const Matrix& block, Matrix& target, uint64_t begin);

/// How a job runs in column blocks.
struct ColumnBlockJob {
    std::string name;     ///< shown in the progress bar
    unsigned threads = 1; ///< at most; fewer when the system starts fewer
    bool quiet = false;   ///< no progress bar
};

using ColumnBlockCompute = std::function<MatrixRef(const std::vector<MatrixRef>&)>;

/// Computes `compute` over the columns of `inputs` (all with the same column
/// count) in blocks on up to job.threads threads (a thread the system cannot
/// start leaves its share to the others), and assembles the blocks' results
/// (each with `resultRows` rows) into one matrix. When a block gives no
/// matrix: with `failedSamples`, the block is computed again sample by
/// sample; each sample without a result gets NaN in every row and its index
/// is added (ascending) to `failedSamples`; without it, no matrix is
/// returned.
/// Shows a progress bar on standard error when it is a terminal, the set is
/// large and the job is not quiet. Exceptions of the first failing block are
/// rethrown. The threads are kept for the next call until the process ends;
/// calls on several threads from several callers at once take turns, so
/// `compute` must not itself call computeInColumnBlocks on several threads.
MatrixRef computeInColumnBlocks(const std::vector<MatrixRef>& inputs, uint64_t resultRows,
                                const ColumnBlockJob& job, const ColumnBlockCompute& compute,
                                std::vector<uint64_t>* failedSamples = nullptr);

/// Runs `task` on up to `helpers` of the threads that computeInColumnBlocks
/// keeps (fewer when the system starts fewer, none at all then) while the
/// calling thread runs `own`, and returns when every run has returned.
/// `own` must not throw, and `task` must return once `own` has made it
/// (the runs take turns with computeInColumnBlocks' own on several threads).
void runWithHelpers(unsigned helpers, const std::function<void()>& task,
                    const std::function<void()>& own);

} // namespace quenzel::cli
