/*
 * Keeps bytes in an unlinked temporary file that lives only as long as its descriptor. append
 * writes at size_, and read takes its own offset; both use positioned calls, so no file cursor
 * ties them together and they may be interleaved. Both loop over short transfers and EINTR, and
 * other failures go through fail, which turns errno into the exception.
 */
#include "fileio/SpillFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fileio/CommandError.h"

namespace quenzel::cli {

SpillFile::SpillFile() {
    const char* tmp = std::getenv("TMPDIR");
    directory_ = tmp && *tmp ? tmp : "/tmp";
    std::string path = directory_ + "/quenzel-spill-XXXXXX";
    // mkstemp fills in the Xs inside path itself, so the unlink below must use this same string.
    fd_ = ::mkstemp(path.data());
    if (fd_ < 0) {
        fail("cannot make a temporary file");
    }
    ::unlink(path.c_str());
}

SpillFile::~SpillFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void SpillFile::fail(const std::string& what) const {
    throw CommandError(kNoResult, "no result: " + what + " in " + directory_ + " (" +
                                      std::strerror(errno) +
                                      "); set TMPDIR to a directory with room");
}

void SpillFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            fail("cannot write a temporary file");
        }
        // Advances only by what was written, so after a failure size_ still counts just the stored
        // bytes.
        size_ += static_cast<uint64_t>(wrote);
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
}

void SpillFile::read(uint64_t offset, uint64_t count, char* into) const {
    while (count > 0) {
        const ssize_t got = ::pread(fd_, into, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                // End of file sets no errno, and fail prints errno as the reason.
                errno = EIO;
            }
            fail("cannot read a temporary file");
        }
        offset += static_cast<uint64_t>(got);
        count -= static_cast<uint64_t>(got);
        into += got;
    }
}

void SpillFile::copyTo(const std::function<void(std::string_view)>& write) const {
    constexpr uint64_t kPiece = uint64_t(1) << 20;
    std::vector<char> piece(kPiece);
    // With 2.5 MiB stored, write gets 1, 1 and 0.5 MiB; with nothing stored it isn't called. Each
    // view points into the reused buffer, so it holds only during that call.
    for (uint64_t at = 0; at < size_; at += kPiece) {
        const uint64_t count = std::min(kPiece, size_ - at);
        read(at, count, piece.data());
        write(std::string_view(piece.data(), count));
    }
}

} // namespace quenzel::cli
