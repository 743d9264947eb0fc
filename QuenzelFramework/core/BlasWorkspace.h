// The one work buffer OpenBLAS maps for its products and factorisations.
#pragma once

#include <cstdint>
#include <mutex>

namespace quenzel::detail {

/// The bytes OpenBLAS maps for its work buffer at its first product or
/// factorisation in a process (its buffer size and one page of alignment).
inline constexpr uint64_t blasBufferBytes = (uint64_t{128} << 20) + (uint64_t{2} << 20);

/// True once OpenBLAS holds its work buffer, so that a BLAS or LAPACK call
/// may be made. OpenBLAS retries for ever when it cannot map that buffer, so
/// the first call is made here, where a failure can be reported: the
/// buffer's size is mapped and released first, and only when that succeeds
/// does a 1 × 1 product take the buffer for the rest of the process. False
/// (and the next call tries again) when the address space cannot hold it.
/// Thread-safe.
bool blasWorkspaceReady();

/// Held around every BLAS or LAPACK call: calls run one at a time. The
/// serial OpenBLAS keeps its work buffers without locks of its own, so two
/// concurrent calls may share one buffer and corrupt each other's results;
/// and a call that starts while the buffer is in use maps another, which
/// under an address-space limit may fail and be retried for ever. One at a
/// time, the first buffer serves every call. ready() is false (and nothing
/// may be called) when not even that buffer can be had.
class BlasSection {
  public:
    BlasSection();
    BlasSection(const BlasSection&) = delete;
    BlasSection& operator=(const BlasSection&) = delete;

    bool ready() const { return ready_; }

  private:
    std::unique_lock<std::mutex> serial_;
    bool ready_ = false;
};

} // namespace quenzel::detail
