/*
 * Turns fuzzer bytes into numbers and matrices, compares results, and hands bytes to readers
 * through a file in memory. FuzzInput consumes its bytes in call order, so adding or moving a draw
 * changes what saved inputs mean from there on. The checks end in fail, which aborts rather than
 * throws, so guarded can't catch a broken property as an exception.
 */
#include "FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <limits>

namespace quenzel::fuzz {

void fail(const char* file, int line, const char* format, ...) {
    std::fprintf(stderr, "%s:%d: property broken: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

void expectException(const QZLException& exception, const std::string& name,
                     const std::string& reason) {
    FUZZ_CHECK(exception.name() == name && exception.reason() == reason,
               "expected %s \"%s\", got %s \"%s\"", name.c_str(), reason.c_str(),
               exception.name().c_str(), exception.reason().c_str());
}

// Consumes no byte for n of 0 or 1, one byte up to 256 and two above that, so results stay below
// 65536 even for a larger n.
uint64_t FuzzInput::below(uint64_t n) {
    if (n <= 1) {
        return 0;
    }
    const uint64_t raw = n <= 256 ? byte() : (uint64_t{byte()} << 8) | byte();
    return raw % n;
}

// The 16 bits are read as signed, giving the range from -scale up to just below scale: at scale
// 512, a raw 16384 becomes 256.
double FuzzInput::ordinary(double scale) {
    const auto raw = static_cast<int16_t>((uint16_t{byte()} << 8) | byte());
    return static_cast<double>(raw) * (scale / 32768.0);
}

double FuzzInput::value(double scale) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double denormal = std::numeric_limits<double>::denorm_min();
    // Fourteen of the 24 cases are special values and the other ten are ordinary. Exhausted input
    // reads as 0, so it yields 0.0.
    switch (byte() % 24) {
    case 0:
        return 0.0;
    case 1:
        return -0.0;
    case 2:
        return nan;
    case 3:
        return -nan;
    case 4:
        return inf;
    case 5:
        return -inf;
    case 6:
        return denormal;
    case 7:
        return -denormal * 3.0;
    case 8:
        return DBL_MIN;
    case 9:
        return DBL_MAX;
    case 10:
        return -DBL_MAX;
    case 11:
        return 1e300;
    case 12:
        return -1e300;
    case 13: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits = (bits << 8) | byte();
        }
        double v = 0.0;
        // Copies the representation, so any bit pattern can appear, including NaNs with payloads.
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    default:
        return ordinary(scale);
    }
}

MatrixRef fuzzedMatrix(FuzzInput& input, uint64_t rows, uint64_t cols, double scale) {
    MatrixRef matrix = Matrix::initWithRows(rows, cols);
    if (matrix) {
        double* v = matrix->dataBuffer();
        for (uint64_t i = 0; i < rows * cols; ++i) {
            v[i] = input.value(scale);
        }
    }
    return matrix;
}

std::vector<double> snapshot(const MatrixRef& matrix) {
    if (!matrix) {
        return {};
    }
    const double* v = matrix->dataBuffer();
    return std::vector<double>(v, v + matrix->numRows() * matrix->numCols());
}

bool sameValue(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    // Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameValues(const double* a, const double* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!sameValue(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && sameValues(a.data(), b.data(), a.size());
}

// The ends may come in either order. For 100 and 200 the slack is about 2e-10; near zero the
// denormal term takes over. A NaN v fails both comparisons and gives false.
bool between(double v, double a, double b, double amplification) {
    const double low = std::fmin(a, b);
    const double high = std::fmax(a, b);
    const double slack = 1e-12 * std::fmax(std::fabs(low), std::fabs(high)) +
                         64 * amplification * std::numeric_limits<double>::denorm_min();
    return v >= low - slack && v <= high + slack;
}

MemoryFile& MemoryFile::instance() {
    static MemoryFile file;
    return file;
}

MemoryFile::MemoryFile() {
    fd_ = ::memfd_create("quenzel-fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(fd_ >= 0, "memfd_create failed");
    // Names the descriptor through /proc, so the path works only while fd_ stays open and only
    // within this process.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

const std::string& MemoryFile::hold(const uint8_t* data, size_t size) {
    // Empties the file first; otherwise a shorter input would keep the tail of the one before.
    FUZZ_CHECK(::ftruncate(fd_, 0) == 0, "ftruncate failed");
    size_t written = 0;
    while (written < size) {
        const ssize_t n =
            ::pwrite(fd_, data + written, size - written, static_cast<off_t>(written));
        FUZZ_CHECK(n > 0, "pwrite failed");
        written += static_cast<size_t>(n);
    }
    return path_;
}

} // namespace quenzel::fuzz
