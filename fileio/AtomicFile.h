// The command's one writer of what it makes (results, reports, plots): a
// file appears complete or not at all, a stream or device is written in
// place, and nothing that is not the target is replaced.
#pragma once

#include <cstdio>
#include <string>

namespace quenzel::cli {

/// The target of one output, decided when it is opened:
/// - "" or "-", and the names of a descriptor (/dev/stdout, /dev/stderr,
///   /dev/fd/N, /proc/self/fd/N, also at the end of a chain of links): the
///   descriptor's stream, written as it is (a pipe, a terminal, a file opened
///   for appending keep what they hold); nothing is renamed.
/// - A link is followed to the file it names; a link to nothing is refused
///   ("not writing through a dangling symbolic link"), as cp refuses it.
/// - A FIFO, a device or a socket at the end: written in place.
/// - A regular file (new or existing): written under a temporary name beside
///   it and renamed onto it by commit(), with an existing file's mode, owner
///   and group; a file whose owner or group cannot be kept is refused before
///   anything is written. Until commit() the target keeps its content; a
///   temporary file never committed is removed, also when a signal (SIGINT,
///   SIGTERM, SIGHUP, SIGPIPE) ends the command.
/// A target that is an input of the same run (noteInput) is refused.
/// One at a time per process. Errors are CommandError (bad input) naming the
/// path and the system's reason.
class AtomicFile {
  public:
    /// Opens the target of `path` as above.
    explicit AtomicFile(const std::string& path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    /// Removes the temporary file unless committed; closes a device.
    ~AtomicFile();

    /// The stream to write to, until commit().
    FILE* get() const { return file_; }
    /// The target in messages: "standard output" for "-", else the path.
    const std::string& name() const { return name_; }

    /// Writes `text`; throws CommandError "NAME: write failed: REASON".
    void write(const std::string& text);

    /// Hands what is written so far on to a stream or device (a reader
    /// downstream gets it now); a file being replaced waits for commit().
    /// Throws as write().
    void pass();

    /// Flushes (and for a file syncs, closes and renames it into place).
    /// Throws CommandError naming the target and the system's reason; a
    /// temporary file is then removed.
    void commit();

  private:
    enum class Kind { Stream, InPlace, Replace };
    std::string name_;
    std::string target_;
    std::string temporary_;
    FILE* file_ = nullptr;
    Kind kind_ = Kind::Stream;
    bool committed_ = false;
};

/// Writes `content` to `path` through an AtomicFile: `path` ends up holding
/// either its earlier content or all of `content` (a stream or device gets
/// it written in place). Throws CommandError (bad input) naming the path and
/// the system's reason.
void writeFileAtomically(const std::string& path, const std::string& content);

/// Records that this run reads `path` (a file; "-" is ignored), so that no
/// output of the run replaces it.
void noteInput(const std::string& path);

} // namespace quenzel::cli
