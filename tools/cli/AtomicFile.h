// Writing a file so that it is either complete or not there.
#pragma once

#include <cstdio>
#include <string>

namespace quenzel::cli {

/// A file written under a temporary name in the target's directory (so the
/// rename stays within one file system) and renamed onto the target by
/// commit(). Until then the target keeps its earlier content; a file that is
/// never committed is removed, also when a signal (SIGINT, SIGTERM, SIGHUP,
/// SIGPIPE) ends the command. One at a time per process.
class AtomicFile {
  public:
    /// Creates the temporary file with the permissions a new file would get.
    /// Throws CommandError (bad input) naming `path` and the system's reason.
    explicit AtomicFile(const std::string& path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    /// Removes the temporary file unless committed.
    ~AtomicFile();

    /// The stream to write to, until commit().
    FILE* get() const { return file_; }

    /// Flushes, syncs and closes the temporary file and renames it onto the
    /// target. Throws CommandError (bad input) naming the target and the
    /// system's reason; the temporary file is then removed.
    void commit();

  private:
    std::string path_;
    std::string temporary_;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

/// Writes `content` to `path` through an AtomicFile, so that `path` holds
/// either its earlier content or all of `content`. Throws CommandError (bad
/// input) naming the path and the system's reason.
void writeFileAtomically(const std::string& path, const std::string& content);

} // namespace quenzel::cli
