// A regular file's bytes mapped read-only, for a reader that looks at them
// in place instead of copying them into buffers. A file cut short while it
// is mapped would kill the process (SIGBUS) when its lost pages are
// touched; here those pages read as zeros instead and the mapping says it
// was cut (truncated()), for the reader to refuse what it read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quenzel::cli {

class MappedFile {
  public:
    /// Maps `length` bytes (more than 0) of the open file `fd` from byte
    /// `offset`; null when the system refuses (the caller reads instead)
    /// or too many mappings are alive. Throws nothing.
    static std::unique_ptr<MappedFile> map(int fd, uint64_t offset, uint64_t length);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    /// The first byte (the one at `offset`) and the bytes mapped.
    const char* data() const { return data_; }
    uint64_t size() const { return size_; }

    /// Makes the pages of bytes [from, to) present at once (fewer page
    /// faults for the first reader of them); best effort.
    void prefetch(uint64_t from, uint64_t to) const;

    /// The bytes before `offset` are done with: their whole pages leave the
    /// process's memory (they stay in the system's file cache), so that the
    /// resident memory does not grow with the file. Reading them again
    /// still works. Called from one thread at a time.
    void release(uint64_t offset);

    /// True once a page was found gone (the file was cut short while
    /// mapped): from that page on the bytes read as zeros.
    bool truncated() const;

  private:
    MappedFile(void* mapping, size_t mappedBytes, size_t skip, uint64_t size, int slot);

    void* mapping_;
    size_t mappedBytes_;
    const char* data_;
    uint64_t size_;
    int slot_;
    // Offset (from data_) below which the pages were released.
    uint64_t released_ = 0;
};

} // namespace quenzel::cli
