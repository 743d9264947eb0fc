// Whether an entry point's call is worth running in column blocks on the
// pool, for the entry points' OnThreads variants.
#pragma once

#include <algorithm>
#include <vector>

#include "quenzel/ColumnBlocks.h"
#include "quenzel/Matrix.h"

namespace quenzel::detail {

/// True when a call over `inputs` is worth splitting: more than one thread
/// asked for, more than one block, and shapes that agree (a call that does
/// not fit goes whole to the entry point, which names what is wrong once).
inline bool splitsIntoBlocks(const std::vector<MatrixRef>& inputs, unsigned threads) {
    if (threads <= 1 || !inputs.front()) {
        return false;
    }
    const uint64_t columns = inputs.front()->numCols();
    return columns > kColumnBlockSize &&
           std::all_of(inputs.begin(), inputs.end(),
                       [&](const MatrixRef& m) { return m && m->numCols() == columns; });
}

} // namespace quenzel::detail
