/*
 * Writes all of a string to an exclusively created neighbour file, closes it, and then renames it
 * over the target. Once that file is open, the first failing step sets `error`, the steps after it
 * are skipped apart from the close, and the neighbour is unlinked before fail() throws
 * CommandError.
 */
#include "quenzel/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quenzel/MatrixIO.h"

namespace quenzel::cli {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw CommandError(kBadInput, path + ": " + std::strerror(error));
}

} // namespace

void writeFileAtomically(const std::string& path, const std::string& content) {
    // A name of our own beside the target: the rename stays within one file
    // system, and O_EXCL never reuses a file someone else made.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Gives up after 100 taken names, suffixes -0 to -99; an error other than EEXIST ends the
        // search at once.
        if (fd < 0 && (errno != EEXIST || attempt == 99)) {
            fail(path, errno);
        }
    }
    const char* data = content.data();
    size_t left = content.size();
    int error = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno, so it is reported as ENOSPC rather than retried
        // forever.
        if (written <= 0) {
            error = written < 0 ? errno : ENOSPC;
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail(path, error);
    }
}

} // namespace quenzel::cli
