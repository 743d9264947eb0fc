// Splitting a sample set into column blocks that run on several threads.
// Every sample is computed independently by the library, so the result is
// the same, bit for bit, whatever the block size and thread count.
#pragma once

#include <cstdint>
#include <functional>

#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// Columns [begin, begin + count) of `matrix` as a new matrix.
MatrixRef columnBlock(const Matrix& matrix, uint64_t begin, uint64_t count);

/// Copies `block` into `target` starting at column `begin`.
void placeColumnBlock(const Matrix& block, Matrix& target, uint64_t begin);

/// Computes `compute` over the columns of `inputs` (all with the same column
/// count) in blocks on `threads` threads, and assembles the blocks' results
/// (each with `resultRows` rows) into one matrix. Returns no matrix when any
/// block gives none. Shows progress on standard error when it is a terminal
/// and the set is large. Exceptions of the first failing block are rethrown.
MatrixRef computeInBlocks(const std::vector<MatrixRef>& inputs, uint64_t resultRows,
                          unsigned threads,
                          const std::function<MatrixRef(const std::vector<MatrixRef>&)>& compute);

} // namespace quenzel::cli
