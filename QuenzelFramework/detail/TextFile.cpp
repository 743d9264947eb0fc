/*
 * Reads a regular file whole into a string and accepts it when every byte is 7-bit ASCII. The path
 * is opened once, and the kind check, the size and the bytes all come from that one descriptor,
 * which its owner closes on every way out. Failures end as a false return with the reason handed
 * to fillError. On false the string may still hold what was read, so callers go by the return
 * value.
 */
#include "detail/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "detail/Report.h"

namespace quenzel::detail {

namespace {

// Owns one descriptor and closes it at scope end. A negative value, from a failed open, is held
// but not closed. Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Returns false in every case, so a caller can report and leave in one statement. Callers give
// either `what` or an errno value, and the other part stays empty.
bool failRead(const std::string& path, const char* what, int errorNumber, QZLError* error) {
    fillError(error, QZLErrorFileRead, "Unable to read \"%s\": %s%s", path.c_str(), what,
              errorNumber != 0 ? std::strerror(errorNumber) : "");
    return false;
}

bool readAll(int fd, const std::string& path, off_t sizeHint, std::string& text, QZLError* error) {
    try {
        text.clear();
        // The size only reserves storage. The loop reads until end of file, so a file that grows
        // or shrinks meanwhile is still read to its end.
        text.reserve(sizeHint > 0 ? static_cast<size_t>(sizeHint) : 0);
        char chunk[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0) {
                // A signal interrupted the read before any byte arrived; trying again loses
                // nothing.
                if (errno == EINTR) {
                    continue;
                }
                return failRead(path, "", errno, error);
            }
            if (got == 0) {
                return true;
            }
            text.append(chunk, static_cast<size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        return failRead(path, "out of memory", 0, error);
    } catch (const std::length_error&) {
        return failRead(path, "file too large", 0, error);
    }
}

} // namespace

bool readASCIIFile(const std::string& path, std::string& text, QZLError* error) {
    // O_NONBLOCK so that opening a FIFO without a writer cannot hang; only
    // regular files are read.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        return failRead(path, "", errno, error);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return failRead(path, "", errno, error);
    }
    if (!S_ISREG(info.st_mode)) {
        return failRead(path, S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file", 0,
                        error);
    }
    if (!readAll(file.get(), path, info.st_size, text, error)) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, byte 0xE9 would compare as -23 and pass, hence the cast.
        if (static_cast<unsigned char>(text[i]) > 127) {
            fillError(error, QZLErrorFileNotASCII,
                      "Unable to read \"%s\": byte %zu is not 7-bit ASCII (value %u)", path.c_str(),
                      i, static_cast<unsigned>(static_cast<unsigned char>(text[i])));
            return false;
        }
    }
    return true;
}

} // namespace quenzel::detail
