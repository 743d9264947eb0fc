// Heap use of the benchmark process, counted by replacing the C allocator's
// entry points in this executable (they forward to glibc's and keep a running
// total of usable sizes). Every allocation of the library and of BLAS's
// callers goes through them; OpenBLAS's own mmap'd buffers, allocated once at
// start-up, do not.
#pragma once

#include <cstdint>

namespace peak_memory {

/// Starts a measurement: the peak is set to the bytes live now.
void reset();

/// The highest number of bytes live since reset(), minus those live at
/// reset(): the extra memory a call needed at its peak.
int64_t extraSinceReset();

} // namespace peak_memory
