// Shared pieces of the fuzz targets: decoding the fuzzer's bytes into shapes
// and values, property checks that stop the run, and a file that holds the
// fuzzer's bytes for the readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

// The libFuzzer entry point every target defines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace quenzel::fuzz {

/// Reports a broken property and aborts, which libFuzzer records as a
/// finding and the replay as a failed test.
[[noreturn]] void fail(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::quenzel::fuzz::fail(__FILE__, __LINE__, "" __VA_ARGS__);                             \
        }                                                                                          \
    } while (false)

/// Runs `body`; anything but a QZLException leaving it is a finding. A
/// QZLException is handed to `onException`.
template <class Body, class OnException> void guarded(Body&& body, OnException&& onException) {
    try {
        body();
    } catch (const QZLException& exception) {
        onException(exception);
    } catch (const std::exception& exception) {
        fail(__FILE__, __LINE__, "a foreign exception left the library: %s", exception.what());
    } catch (...) {
        fail(__FILE__, __LINE__, "an exception of unknown type left the library");
    }
}

/// Fails unless `exception` has this name and reason.
void expectException(const QZLException& exception, const std::string& name,
                     const std::string& reason);

/// The fuzzer's bytes as a stream of decisions. Past the end every read gives 0.
class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }
    /// A number in [0, n), n ≥ 1, from one or two bytes.
    uint64_t below(uint64_t n);
    /// One of the values given.
    template <class T> T oneOf(std::initializer_list<T> values) {
        return values.begin()[below(values.size())];
    }
    /// A double drawn mostly from the values that break arithmetic: ±0,
    /// NaN, ±infinity, denormals, the smallest and largest normals, 1e300,
    /// raw bit patterns; otherwise an ordinary value of magnitude up to
    /// `scale` in steps of scale / 32768.
    double value(double scale = 512.0);
    /// An ordinary value only.
    double ordinary(double scale = 512.0);
    bool exhausted() const { return position_ >= size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

/// A rows × cols matrix of FuzzInput::value(scale) values; null for 0 rows or
/// columns.
MatrixRef fuzzedMatrix(FuzzInput& input, uint64_t rows, uint64_t cols, double scale = 512.0);

/// The elements of a matrix, for before-and-after comparisons (empty for null).
std::vector<double> snapshot(const MatrixRef& matrix);

/// Equal doubles, bit for bit, except that any two NaNs are equal.
bool sameValue(double a, double b);
bool sameValues(const std::vector<double>& a, const std::vector<double>& b);
bool sameValues(const double* a, const double* b, size_t count);

/// |v| ≤ limit and not NaN.
inline bool within(double v, double limit) {
    return v >= -limit && v <= limit;
}

/// v lies between a and b, up to the rounding of a few operations: relative
/// 1e-12, or a few units of the smallest denormal, times `amplification` for
/// a rounding error that a later division magnifies.
bool between(double v, double a, double b, double amplification = 1.0);

/// An in-memory file (memfd) that holds given bytes, named by a path the
/// library can open. One per process, rewritten for each input.
class MemoryFile {
  public:
    static MemoryFile& instance();
    /// Replaces the content; returns the path.
    const std::string& hold(const uint8_t* data, size_t size);
    const std::string& path() const { return path_; }

  private:
    MemoryFile();
    int fd_ = -1;
    std::string path_;
};

} // namespace quenzel::fuzz
