// Reading a CSV matrix of N numbers: the library's reader against
// straightforward readers that convert every field with sscanf or strtod.
//
// The files hold 1000 columns of uniform random doubles in [-1000, 1000],
// printed with "%.17g" (matrixWithCSV) or "%f" (matrixWithCSVFixed).
// The counter heapPeakPerFileByte is the peak of the memory taken through
// operator new during one read (the file text and any scratch; the matrix
// itself comes from calloc), divided by the file's size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

namespace {

std::atomic<size_t> heapLive{0};
std::atomic<size_t> heapPeak{0};

void countAllocation(void* block) {
    const size_t now = heapLive += malloc_usable_size(block);
    size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    countAllocation(block);
    return block;
}

void operator delete(void* block) noexcept {
    if (block != nullptr) {
        heapLive -= malloc_usable_size(block);
        std::free(block);
    }
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

constexpr uint64_t columns = 1000;

// The generated files, removed at exit.
class Files {
  public:
    ~Files() {
        for (const auto& [key, path] : paths_) {
            std::remove(path.c_str());
        }
    }
    // A file of n values printed with `format`, made on first use.
    std::string get(uint64_t n, const char* format) {
        std::string& path = paths_[{n, format}];
        if (path.empty()) {
            path = make(n, format);
        }
        return path;
    }

  private:
    static std::string make(uint64_t n, const char* format) {
        char name[] = "/tmp/quenzel-bench-csv-XXXXXX";
        const int fd = ::mkstemp(name);
        std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        if (file == nullptr) {
            return {};
        }
        std::mt19937_64 random(n);
        std::uniform_real_distribution<double> value(-1000.0, 1000.0);
        for (uint64_t i = 0; i < n; ++i) {
            std::fprintf(file, format, value(random));
            std::fputc((i + 1) % columns == 0 ? '\n' : ',', file);
        }
        std::fclose(file);
        return name;
    }

    std::map<std::pair<uint64_t, std::string>, std::string> paths_;
};

std::string makeFile(uint64_t n, const char* format) {
    static Files files;
    return files.get(n, format);
}

std::string readWhole(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fseek(file, 0, SEEK_END);
        text.resize(static_cast<size_t>(std::ftell(file)));
        std::rewind(file);
        text.resize(std::fread(text.data(), 1, text.size(), file));
        std::fclose(file);
    }
    return text;
}

bool scanWithSscanf(const char* field, double& value) {
    return std::sscanf(field, "%lf", &value) == 1;
}

bool scanWithStrtod(const char* field, double& value) {
    char* stop = nullptr;
    const double read = std::strtod(field, &stop);
    if (stop == field) {
        return false;
    }
    value = read;
    return true;
}

// The plain way to read the same dialect (no skips): split the text into
// pieces at CR and LF and the pieces into fields at commas, copy each field
// into a terminated string and convert it. A first pass finds the shape.
template <bool (*scan)(const char*, double&)>
MatrixRef readStraightforward(const std::string& path) {
    const std::string text = readWhole(path);
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    uint64_t rows = 0;
    uint64_t width = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t stop = start;
        uint64_t fields = 1;
        for (; stop < text.size() && !isBreak(text[stop]); ++stop) {
            fields += text[stop] == ',';
        }
        width = std::max(width, fields);
        if (stop > start) {
            if (fields < width) {
                return nullptr;
            }
            ++rows;
        }
        start = stop + 1;
    }
    MatrixRef matrix = Matrix::initWithRows(rows, width);
    if (!matrix) {
        return nullptr;
    }
    std::string field;
    uint64_t r = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t stop = start;
        while (stop < text.size() && !isBreak(text[stop])) {
            ++stop;
        }
        if (stop > start) {
            uint64_t c = 0;
            for (size_t from = start; from <= stop; ++c) {
                size_t to = from;
                while (to < stop && text[to] != ',') {
                    ++to;
                }
                field.assign(text, from, to - from);
                double value = std::numeric_limits<double>::quiet_NaN();
                scan(field.c_str(), value);
                matrix->data()[r][c] = value;
                from = to + 1;
            }
            ++r;
        }
        start = stop + 1;
    }
    return matrix;
}

MatrixRef readQuenzel(const std::string& path) {
    return Matrix::matrixWithCSV(path, 0, 0, false);
}

bool sameBits(const MatrixRef& a, const MatrixRef& b) {
    return a && b && a->numRows() == b->numRows() && a->numCols() == b->numCols() &&
           std::memcmp(a->dataBuffer(), b->dataBuffer(),
                       a->numRows() * a->numCols() * sizeof(double)) == 0;
}

using Reader = MatrixRef (*)(const std::string&);

void benchRead(benchmark::State& state, Reader read, const char* format) {
    const uint64_t n = static_cast<uint64_t>(state.range(0));
    const std::string path = makeFile(n, format);
    // Every implementation must give the doubles that sscanf gives.
    if (!sameBits(read(path), readStraightforward<scanWithSscanf>(path))) {
        state.SkipWithError("result differs from the sscanf reader");
        return;
    }
    for (auto _ : state) {
        MatrixRef matrix = read(path);
        benchmark::DoNotOptimize(matrix->dataBuffer());
    }
    const double fileBytes = static_cast<double>(readWhole(path).size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    state.SetBytesProcessed(
        static_cast<int64_t>(static_cast<double>(state.iterations()) * fileBytes));

    const size_t before = heapLive.load();
    heapPeak = before;
    benchmark::DoNotOptimize(read(path));
    state.counters["heapPeakPerFileByte"] =
        static_cast<double>(heapPeak.load() - before) / fileBytes;
}

const bool registered = [] {
    const std::pair<const char*, Reader> readers[] = {
        {"quenzel", readQuenzel},
        {"sscanf", readStraightforward<scanWithSscanf>},
        {"strtod", readStraightforward<scanWithStrtod>},
    };
    const std::pair<const char*, const char*> files[] = {{"matrixWithCSV", "%.17g"},
                                                         {"matrixWithCSVFixed", "%f"}};
    for (const auto& [computation, format] : files) {
        for (const auto& [implementation, read] : readers) {
            const std::string name = std::string(computation) + "/" + implementation;
            benchmark::RegisterBenchmark(name.c_str(), benchRead, read, format)
                ->Arg(1000000)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

} // namespace
