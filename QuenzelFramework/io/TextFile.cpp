// Whole text files read into memory, with the failures named.
#include "io/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "core/Report.h"
#include "io/SystemErrorText.h"

namespace quenzel::detail {

namespace {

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

bool failRead(const std::string& path, const char* what, int errorNumber, QZLError* error) {
    fillError(error, QZLErrorFileRead, "Unable to read \"%s\": %s%s", path.c_str(), what,
              errorNumber != 0 ? systemErrorText(errorNumber).c_str() : "");
    return false;
}

// Reads straight into `text`, sized from the file's size, so the text is not
// copied on the way in; a file longer than its size said grows through a
// chunk.
bool readAll(int fd, const std::string& path, off_t sizeHint, std::string& text, QZLError* error) {
    try {
        text.resize(sizeHint > 0 ? static_cast<size_t>(sizeHint) : 0);
        size_t used = 0;
        char chunk[1 << 16];
        for (;;) {
            const bool inText = used < text.size();
            char* target = inText ? text.data() + used : chunk;
            const size_t room = inText ? text.size() - used : sizeof chunk;
            const ssize_t got = ::read(fd, target, room);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return failRead(path, "", errno, error);
            }
            if (got == 0) {
                text.resize(used);
                return true;
            }
            if (!inText) {
                text.append(chunk, static_cast<size_t>(got));
            }
            used += static_cast<size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        return failRead(path, "out of memory", 0, error);
    } catch (const std::length_error&) {
        return failRead(path, "file too large", 0, error);
    }
}

// The offset of the first byte above 127, or text.size(). Blocks are tested
// whole first, which the compiler turns into vector code.
size_t firstNonASCII(const std::string& text) {
    constexpr size_t block = 64;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    for (; text.size() - i >= block; i += block) {
        unsigned char any = 0;
        for (size_t j = 0; j < block; ++j) {
            any |= bytes[i + j];
        }
        if (any > 127) {
            break;
        }
    }
    while (i < text.size() && bytes[i] <= 127) {
        ++i;
    }
    return i;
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
    const size_t offset = firstNonASCII(text);
    if (offset < text.size()) {
        fillError(error, QZLErrorFileNotASCII,
                  "Unable to read \"%s\": byte %zu is not 7-bit ASCII (value %u)", path.c_str(),
                  offset, static_cast<unsigned>(static_cast<unsigned char>(text[offset])));
        return false;
    }
    return true;
}

} // namespace quenzel::detail
