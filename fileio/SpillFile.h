// Storage on disk for what a stream must write after what comes later (a
// JSON document's sample count goes before its samples): a temporary file,
// removed as soon as it is made, so that it goes with the process however
// that ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quenzel::cli {

/// An unnamed temporary file in $TMPDIR (else /tmp), appended to and read
/// back. Errors (no room, a read or write that fails) are CommandError (no
/// result) naming the temporary directory and the system's reason.
class SpillFile {
  public:
    /// Makes the file. Throws CommandError as above.
    SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;
    ~SpillFile();

    /// Appends `bytes`. Throws CommandError as above.
    void append(std::string_view bytes);
    /// The bytes appended so far.
    uint64_t size() const { return size_; }
    /// Reads `count` bytes from `offset` (within size()) into `into`.
    /// Throws CommandError as above.
    void read(uint64_t offset, uint64_t count, char* into) const;
    /// Hands everything appended to `write`, in pieces of about a megabyte.
    /// Throws CommandError as above, and what `write` throws.
    void copyTo(const std::function<void(std::string_view)>& write) const;

  private:
    [[noreturn]] void fail(const std::string& what) const;

    int fd_ = -1;
    uint64_t size_ = 0;
    std::string directory_;
};

} // namespace quenzel::cli
