/*
 * Opens, fills and finishes one output at a time. The constructor resolves the name through
 * follow() and settles on one of three ways of writing: a standard stream, a descriptor or device
 * in place, or a temporary file beside the target. Callers then write and must end with commit(),
 * since only that renames the temporary file onto the target; otherwise the destructor removes it.
 * Two process-wide states sit behind this: the list of inputs, which noteInput() has to fill
 * before an output is opened for the refusal to work, and the pending temporary name that the
 * signal handler reads.
 */
#include "fileio/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include "fileio/CommandError.h"

namespace quenzel::cli {

namespace {

// The temporary file being written, removed by the handler of the signals
// that end the command, so that an interrupted write leaves nothing behind.
char pendingTemporary[4096];
// Nonzero only while pendingTemporary holds a complete name; of this type because the handler may
// interrupt the code that sets it.
volatile std::sig_atomic_t pendingSet = 0;

extern "C" void removePendingAndExit(int signal) {
    if (pendingSet) {
        ::unlink(pendingTemporary);
    }
    // With the default action restored, raising the signal again ends the process by that signal,
    // so the parent sees the interruption and not an ordinary exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void setPending(const std::string& path) {
    // Cleared before the copy, so that a signal arriving midway cannot make the handler unlink a
    // half-written name.
    pendingSet = 0;
    if (path.size() < sizeof pendingTemporary) {
        std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
        pendingSet = 1;
    }
    // The static initialiser runs once per process, at the first replaced file; later calls change
    // only the recorded name.
    static const bool installed = [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            std::signal(signal, removePendingAndExit);
        }
        // A file-size limit makes the write fail instead of ending the
        // command, so that the temporary file is removed.
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)installed;
}

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw CommandError(kBadInput, path + ": " + what + std::strerror(error));
}

// The files this run reads, by device and inode.
struct Input {
    dev_t device;
    ino_t inode;
};
std::vector<Input>& inputs() {
    static std::vector<Input> list;
    return list;
}

// Compares device and inode, not names, so another spelling, a symbolic link or a hard link of an
// input is recognised too. Only regular files count: a terminal may be both read and written in
// one run.
bool isInput(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        return false;
    }
    for (const Input& input : inputs()) {
        if (input.device == status.st_dev && input.inode == status.st_ino) {
            return true;
        }
    }
    return false;
}

void refuseInput(const std::string& path, const struct stat& status) {
    if (isInput(status)) {
        throw CommandError(kBadInput, path + ": is also an input of this run; writing the result "
                                             "there would replace it (name another file)");
    }
}

// The descriptor a name stands for (/dev/stdout, /dev/fd/3, /proc/self/fd/3),
// or none for any other name.
std::optional<int> descriptorOf(const std::string& path) {
    if (path == "/dev/stdin" || path == "/dev/stdout" || path == "/dev/stderr") {
        return path == "/dev/stdin" ? 0 : path == "/dev/stdout" ? 1 : 2;
    }
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& prefix :
         std::vector<std::string>{"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/", self}) {
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
            const std::string digits = path.substr(prefix.size());
            // Nine digits at most, since 999999999 still fits an int and std::stoi then cannot
            // overflow.
            if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
                return std::nullopt;
            }
            return std::stoi(digits);
        }
    }
    return std::nullopt;
}

// Where `path` leads: a descriptor, or the final name after its links (with
// its status, when it exists).
struct Target {
    std::optional<int> descriptor;
    std::string path;
    std::optional<struct stat> status;
};

// Resolves links one hop at a time instead of with realpath, so that a descriptor name in the
// middle of a chain is noticed and a link to nothing can be told from a new file.
Target follow(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        // Tested before lstat at each hop: /dev/stdout is usually itself a link, and following it
        // further would lead to the file behind the descriptor, which would then be replaced
        // instead of written through.
        if (const std::optional<int> fd = descriptorOf(current)) {
            return {fd, current, std::nullopt};
        }
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                fail(path, "", errno);
            }
            // At hop 0 a missing name is simply a new file; after a hop it means that a link led
            // here.
            if (hop > 0) {
                throw CommandError(kBadInput, path +
                                                  ": not writing through a dangling symbolic "
                                                  "link (to " +
                                                  current + ")");
            }
            return {std::nullopt, current, std::nullopt};
        }
        if (!S_ISLNK(status.st_mode)) {
            return {std::nullopt, current, status};
        }
        std::vector<char> buffer(static_cast<size_t>(PATH_MAX) + 1);
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (length < 0) {
            fail(path, "", errno);
        }
        std::string next(buffer.data(), static_cast<size_t>(length));
        const size_t slash = current.find_last_of('/');
        if (next.empty() || (next[0] != '/' && slash != std::string::npos)) {
            next = current.substr(0, slash + 1) + next;
        }
        current = next;
    }
    // Forty hops without an end are taken for a loop of links.
    fail(path, "", ELOOP);
}

// A stream over descriptor `fd` (the result of open or dup, -1 on failure);
// throws CommandError naming `path` when there is none.
FILE* streamOf(int fd, const std::string& path) {
    // Unlike fopen, fdopen with "w" truncates nothing, so a file behind the descriptor keeps what
    // it holds.
    FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (!stream) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        fail(path, "", error);
    }
    return stream;
}

} // namespace

void noteInput(const std::string& path) {
    struct stat status {};
    // stat follows links, so the identity recorded is that of the file itself, as the constructor
    // later sees it. A path that cannot be examined is passed over here without an error.
    if (path != "-" && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        inputs().push_back({status.st_dev, status.st_ino});
    }
}

AtomicFile::AtomicFile(const std::string& path)
    : name_(path.empty() || path == "-" ? "standard output" : path) {
    if (path.empty() || path == "-") {
        file_ = stdout;
        return;
    }
    const Target target = follow(path);
    if (target.descriptor) {
        const int fd = *target.descriptor;
        // Fails when no such descriptor is open, which gives the message its reason.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) {
            fail(path, "", errno);
        }
        if ((flags & O_ACCMODE) == O_RDONLY) {
            throw CommandError(kBadInput, path + ": descriptor " + std::to_string(fd) +
                                              " is not open for writing");
        }
        struct stat status {};
        // A descriptor can lead to an input as well, for example when the shell redirected output
        // onto the file being read.
        if (::fstat(fd, &status) == 0) {
            refuseInput(path, status);
        }
        // Uses the C library's own streams, so this output shares their buffer and stays in order
        // with other printing; the kind stays Stream, and nothing closes them.
        if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
            file_ = fd == STDOUT_FILENO ? stdout : stderr;
            return;
        }
        // A duplicate, so that closing the stream leaves the caller's descriptor open.
        file_ = streamOf(::dup(fd), path);
        kind_ = Kind::InPlace;
        return;
    }
    target_ = target.path;
    if (target.status) {
        const struct stat& status = *target.status;
        if (S_ISDIR(status.st_mode)) {
            fail(path, "", EISDIR);
        }
        refuseInput(path, status);
        if (!S_ISREG(status.st_mode)) {
            // A FIFO or device cannot be replaced by a file and holds no
            // earlier result to keep.
            file_ = streamOf(::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC), path);
            kind_ = Kind::InPlace;
            return;
        }
    }
    kind_ = Kind::Replace;
    const size_t slash = target_.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // In the target's own directory, because rename cannot cross file systems: out/a.csv gets
    // out/.a.csv.XXXXXX. mkstemp overwrites the six X in place, so temporary_ then holds the real
    // name.
    temporary_ = directory + "." + base + ".XXXXXX";
    const int fd = ::mkstemp(temporary_.data());
    if (fd < 0) {
        fail(path, "", errno);
    }
    setPending(temporary_);
    // The destructor does not run when a constructor throws, so failures from here on must clean
    // up by themselves.
    const auto abandon = [&](const std::string& what, int error) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        pendingSet = 0;
        fail(path, what, error);
    };
    if (target.status) {
        // The replacement is the same file to its readers: its mode, owner
        // and group, or no replacement.
        const struct stat& status = *target.status;
        // Comes before fchmod, because a change of owner can clear the set-user-ID and
        // set-group-ID bits that fchmod then restores.
        if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
            ::fchown(fd, status.st_uid, status.st_gid) != 0) {
            abandon("not replaced, since its owner " + std::to_string(status.st_uid) +
                        " and group " + std::to_string(status.st_gid) + " cannot be kept: ",
                    errno);
        }
        if (::fchmod(fd, status.st_mode & 07777) != 0) {
            abandon("", errno);
        }
    } else {
        // mkstemp creates the file private; give it the permissions a new
        // file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    file_ = ::fdopen(fd, "w");
    if (!file_) {
        abandon("", errno);
    }
}

AtomicFile::~AtomicFile() {
    // Here only after a missing or refused commit() is a file stream still open, since commit()
    // sets file_ to null once it has closed it.
    if (file_ && file_ != stdout && file_ != stderr) {
        std::fclose(file_);
    }
    if (kind_ == Kind::Replace && !committed_) {
        ::unlink(temporary_.c_str());
        pendingSet = 0;
    }
}

void AtomicFile::write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        fail(name_, "write failed: ", errno);
    }
}

void AtomicFile::pass() {
    // A file being replaced is left alone, since nobody can read it under its final name yet.
    if (kind_ != Kind::Replace && std::fflush(file_) != 0) {
        fail(name_, "write failed: ", errno);
    }
}

void AtomicFile::commit() {
    if (kind_ == Kind::Stream) {
        if (std::fflush(file_) != 0 || std::ferror(file_)) {
            fail(name_, "write failed: ", errno);
        }
        committed_ = true;
        return;
    }
    // The data is synced before the rename, so that a system crash should not leave the new name
    // on a file whose content never reached the disk.
    const bool written = std::fflush(file_) == 0 && !std::ferror(file_) &&
                         (kind_ != Kind::Replace || ::fsync(::fileno(file_)) == 0);
    // Kept because fclose may change errno; the message below takes this value when writing failed
    // and the later one when only closing did.
    const int error = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        fail(name_, "write failed: ", written ? errno : error);
    }
    if (kind_ == Kind::Replace && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(name_, "", errno);
    }
    // Set only after the rename, so that any failure above leaves the temporary file to the
    // destructor.
    committed_ = true;
    pendingSet = 0;
}

void writeFileAtomically(const std::string& path, const std::string& content) {
    AtomicFile file(path);
    file.write(content);
    file.commit();
}

} // namespace quenzel::cli
