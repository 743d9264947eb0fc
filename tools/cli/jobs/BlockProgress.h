// The command's large sets in the library's column blocks, with a progress
// bar on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// How a job runs in column blocks.
struct BlockJob {
    std::string name;     ///< shown in the progress bar
    unsigned threads = 1; ///< at most; fewer when the system starts fewer
    bool quiet = false;   ///< no progress bar
};

/// quenzel::computeInColumnBlocks(inputs, resultRows, {job.threads}, compute,
/// failedSamples), showing a progress bar on standard error while it runs
/// when that is a terminal, the set is larger than one block and the job is
/// not quiet.
MatrixRef computeWithProgress(const std::vector<MatrixRef>& inputs, uint64_t resultRows,
                              const BlockJob& job, const ColumnBlockCompute& compute,
                              std::vector<uint64_t>* failedSamples = nullptr);

} // namespace quenzel::cli
