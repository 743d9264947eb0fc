// Files that other programs, full disks and accidents leave for the readers:
// missing, a directory, unreadable, a FIFO without a writer, an endless
// device, a byte above 127, empty, one very long line, a million pieces, an
// ISD file announcing 2^31 − 1 data rows. Shared by the hostile-file tests
// and the reliability table.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

namespace quenzel::testing {

struct HostileFile {
    std::string label; // what the file is, for messages and the table
    std::string path;
};

/// A fresh directory of hostile files, removed when this goes away.
class HostileFiles {
  public:
    HostileFiles() {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/quenzel-hostile-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir_ = pattern;
        // Others may pass through, so that only the unreadable file's own
        // mode refuses the unprivileged reader.
        ::chmod(dir_.c_str(), 0711);
    }
    ~HostileFiles() { std::filesystem::remove_all(dir_); }
    HostileFiles(const HostileFiles&) = delete;
    HostileFiles& operator=(const HostileFiles&) = delete;

    const std::string& dir() const { return dir_; }

    std::string write(const std::string& name, const std::string& text, mode_t mode = 0644) const {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    /// The files every reader faces, named from `prefix`; `valid` is a good
    /// file's text for the unreadable and the non-ASCII ones.
    std::vector<HostileFile> common(const std::string& prefix, const std::string& valid) const {
        const std::string fifo = dir_ + "/" + prefix + "fifo";
        ::mkfifo(fifo.c_str(), 0644);
        std::filesystem::create_directory(dir_ + "/" + prefix + "directory");
        const size_t half = valid.size() / 2;
        const std::string nonASCII = valid.substr(0, half) + '\xe9' + valid.substr(half);
        return {
            {"missing", dir_ + "/" + prefix + "missing"},
            {"directory", dir_ + "/" + prefix + "directory"},
            {"unreadable", write(prefix + "unreadable", valid, 0000)},
            {"FIFO", fifo},
            {"device", "/dev/zero"},
            {"byte above 127", write(prefix + "non-ascii", nonASCII)},
            {"empty", write(prefix + "empty", "")},
        };
    }

  private:
    std::string dir_;
};

/// `count` copies of `piece`, built by doubling.
inline std::string repeated(const std::string& piece, uint64_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (uint64_t bit = uint64_t{1} << 63; bit != 0; bit >>= 1) {
        text += text;
        if ((count & bit) != 0) {
            text += piece;
        }
    }
    return text;
}

/// What the child `child` wrote to `readEnd` (which is closed), once it has
/// ended; how it ended when that was not an exit with status 0 ("hung" for
/// its watchdog's SIGALRM).
inline std::string childOutcome(pid_t child, int readEnd) {
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(readEnd);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGALRM ? "hung"
                                           : "killed by signal " + std::to_string(WTERMSIG(status));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed with status " + std::to_string(WEXITSTATUS(status));
    }
    return result;
}

/// Runs `body` in a child process with the write end of a pipe, standard
/// streams flushed first; the body ends the child itself (returning ends it
/// with status 0). Returns what the child wrote, or how it ended
/// (childOutcome), or why no child could be had.
inline std::string runInChild(const std::function<void(int writeEnd)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "fork failed";
    }
    if (child == 0) {
        ::close(fds[0]);
        body(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    return childOutcome(child, fds[0]);
}

/// Runs `probe` in a child process that is killed if it takes longer than
/// `seconds` and, unless `privileged`, may not read other users' files (root
/// gives up its rights first); returns what the probe returned, or how the
/// child ended.
inline std::string inChild(const std::function<std::string()>& probe, bool privileged,
                           unsigned seconds = 20) {
    return runInChild([&](int writeEnd) {
        ::alarm(seconds);
        if (!privileged && ::geteuid() == 0) {
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
                ::_exit(3);
            }
        }
        const std::string result = probe();
        size_t written = 0;
        while (written < result.size()) {
            const ssize_t n = ::write(writeEnd, result.data() + written, result.size() - written);
            if (n <= 0) {
                ::_exit(4);
            }
            written += static_cast<size_t>(n);
        }
        ::_exit(0);
    });
}

inline std::string inUnprivilegedChild(const std::function<std::string()>& probe) {
    return inChild(probe, false);
}

} // namespace quenzel::testing
