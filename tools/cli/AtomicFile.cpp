#include "cli/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/CommandError.h"

namespace quenzel::cli {

namespace {

// The temporary file being written, removed by the handler of the signals
// that end the command, so that an interrupted write leaves nothing behind.
char pendingTemporary[4096];
volatile std::sig_atomic_t pendingSet = 0;

extern "C" void removePendingAndExit(int signal) {
    if (pendingSet) {
        ::unlink(pendingTemporary);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void setPending(const std::string& path) {
    pendingSet = 0;
    if (path.size() < sizeof pendingTemporary) {
        std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
        pendingSet = 1;
    }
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

} // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temporary_ = directory + "." + base + ".XXXXXX";
    const int fd = ::mkstemp(temporary_.data());
    if (fd < 0) {
        fail(path, "", errno);
    }
    setPending(temporary_);
    // mkstemp creates the file private; give it the permissions a new file
    // gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "w");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        pendingSet = 0;
        fail(path, "", error);
    }
}

AtomicFile::~AtomicFile() {
    if (file_) {
        std::fclose(file_);
    }
    if (!committed_) {
        ::unlink(temporary_.c_str());
    }
    pendingSet = 0;
}

void AtomicFile::commit() {
    const bool written =
        std::fflush(file_) == 0 && !std::ferror(file_) && ::fsync(::fileno(file_)) == 0;
    const int error = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        fail(path_, "write failed: ", written ? errno : error);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail(path_, "", errno);
    }
    committed_ = true;
}

void writeFileAtomically(const std::string& path, const std::string& content) {
    AtomicFile file(path);
    if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size()) {
        fail(path, "write failed: ", errno);
    }
    file.commit();
}

} // namespace quenzel::cli
