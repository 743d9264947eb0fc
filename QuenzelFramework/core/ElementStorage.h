// The element blocks of matrices: large ones on huge pages.
#pragma once

#include <cstddef>

namespace quenzel::detail {

/// The size of a huge page of the processor's page tables (x86-64, and
/// arm64 with 4 KiB pages).
inline constexpr size_t hugePageBytes = size_t(2) << 20;

/// Storage for `count` doubles (count × 8 bytes must fit in size_t; the
/// caller checks), all zero when `zeroed`, otherwise unset; free() releases
/// it. Null when it cannot be had, even after the blocks that
/// releaseElements keeps are freed. A block of at least hugePageBytes starts
/// on a huge-page boundary and its whole huge pages are advised to the
/// kernel as such (madvise MADV_HUGEPAGE), so that a result on pages new to
/// the process takes a fault per 2 MiB instead of one per 4 KiB; it is
/// padded to whole huge pages when that adds at most an eighth to it. Where
/// the kernel refuses the advice the block stays on small pages; where the
/// aligned block cannot be had it is an ordinary malloc'd one. A large block
/// released by releaseElements may come back, its pages already there.
/// Thread safety: may run on many threads at once.
double* allocateElements(size_t count, bool zeroed);

/// Releases `values` (null, or a block from malloc). A large block from
/// allocateElements is kept for a later request it fits (up to two blocks
/// and 64 MiB in all, the most recent; none under AddressSanitizer, which
/// then still sees a use after release); anything else is freed.
/// Thread safety: may run on many threads at once.
void releaseElements(double* values);

/// Frees the blocks releaseElements keeps, so that the next large blocks are
/// on pages new to the process (as a first call's are).
/// Thread safety: may run on many threads at once.
void releaseKeptElements();

/// The usable bytes of the blocks releaseElements keeps now.
/// Thread safety: may run on many threads at once.
size_t keptElementBytes();

} // namespace quenzel::detail
