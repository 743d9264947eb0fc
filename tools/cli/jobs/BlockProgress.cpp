/*
 * Runs a column-block computation through the library, handing it a callback that moves a progress
 * bar for sets larger than one block.
 */
#include "cli/jobs/BlockProgress.h"

#include "cli/jobs/Progress.h"

namespace quenzel::cli {

MatrixRef computeWithProgress(const std::vector<MatrixRef>& inputs, uint64_t resultRows,
                              const BlockJob& job, const ColumnBlockCompute& compute,
                              std::vector<uint64_t>* failedSamples) {
    // An empty list or a null first input counts as 0 columns, so no bar is shown.
    const uint64_t columns = inputs.empty() || !inputs.front() ? 0 : inputs.front()->numCols();
    const bool shown = columns > kColumnBlockSize && Progress::wanted(job.quiet);
    Progress progress(job.name, Progress::Unit::Samples, columns, shown);
    ColumnBlockJob blocks{job.threads, {}};
    if (shown) {
        blocks.progress = [&](uint64_t samples) { progress.advance(samples); };
    }
    return computeInColumnBlocks(inputs, resultRows, blocks, compute, failedSamples);
}

} // namespace quenzel::cli
