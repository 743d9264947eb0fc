// Colour conversions and differences side by side with Little CMS, with a
// plain per-sample loop of the same formulas, and with the memory-bandwidth
// limit of the conversions. Single-threaded; every benchmark processes N
// samples per iteration. The library's runs also report the extra heap of
// one call at its peak (peak_MiB), the result included.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <lcms2.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "BenchMain.h"
#include "InstructionSets.h"
#include "colour/ColourKernels.h"
#include "core/ElementStorage.h"
#include "peak_memory.h"
#include "quenzel/Quenzel.h"
#include "reference/ColourDifference.h"
#include "reference/Samples.h"
#include "vectormath/VectorMath.h"
#include "vectormath/VectorPasses.h"

namespace {

// XYZ on the scale of D65 (ratios 0.02 to 1.2 of the white) and a lux each.
struct XYZPairs {
    MatrixRef reference;
    MatrixRef test;
    MatrixRef lux;
};

XYZPairs makeXYZPairs(uint64_t n) {
    const double white[3] = {D65_WhitePoint.X, D65_WhitePoint.Y, D65_WhitePoint.Z};
    return {quenzel::reference::whiteRatioSamples(n, 20050101, 0.02, 1.2, white),
            quenzel::reference::whiteRatioSamples(n, 20050102, 0.02, 1.2, white),
            quenzel::reference::randomMatrix(1, n, 0.0, 60.0, 20050103)};
}

// Lab pairs: half close to their reference, half anywhere.
using quenzel::reference::LabPairs;

LabPairs makeLabPairs(uint64_t n) {
    return quenzel::reference::labPairs(n, 142, 4.0, 0);
}

cmsCIELab labColumn(const Matrix& set, uint64_t j) {
    return {set.data()[0][j], set.data()[1][j], set.data()[2][j]};
}

double scalarDeltaE2000(cmsCIELab t, cmsCIELab r) {
    return quenzel::reference::deltaE2000({t.L, t.a, t.b}, {r.L, r.a, r.b});
}

const cmsCIEXYZ lcmsD65 = {95.05, 100.0, 108.9};

// cmsXYZ2Lab of column j, scaled to Y = 100 first when `normalize`.
cmsCIELab lcmsLab(const Matrix& xyz, uint64_t j, bool normalize) {
    cmsCIEXYZ sample = {xyz.data()[0][j], xyz.data()[1][j], xyz.data()[2][j]};
    if (normalize) {
        const double scale = 100.0 / sample.Y;
        sample = {sample.X * scale, sample.Y * scale, sample.Z * scale};
    }
    cmsCIELab lab;
    cmsXYZ2Lab(&lcmsD65, &lab, &sample);
    return lab;
}

void finish(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The minor page faults of the process so far.
int64_t minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Runs `call` (which returns the result matrix) once per iteration and
// reports the extra heap at the peak of a call and the page faults of a
// call (what decides whether a large result's pages were new). With
// `newPages`, the library and the allocator give their free memory back to
// the system before each call (outside the timing), so that every result is
// on pages new to the process, as a first call's is.
template <class Call> void measured(benchmark::State& state, Call call, bool newPages = false) {
    int64_t extra = 0;
    const int64_t faultsBefore = minorFaults();
    for (auto _ : state) {
        if (newPages) {
            state.PauseTiming();
            quenzel::detail::releaseKeptElements();
            malloc_trim(0);
            state.ResumeTiming();
        }
        peak_memory::reset();
        MatrixRef result = call();
        extra = std::max(extra, peak_memory::extraSinceReset());
        benchmark::DoNotOptimize(result->dataBuffer());
    }
    const int64_t faults = minorFaults() - faultsBefore;
    finish(state);
    state.counters["peak_MiB"] = static_cast<double>(extra) / (1024.0 * 1024.0);
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

void deltaE2000Quenzel(benchmark::State& state) {
    const LabPairs pairs = makeLabPairs(state.range(0));
    measured(state, [&] { return computeDeltaE2000(pairs.reference, pairs.test); });
}

void deltaE2000Lcms(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const LabPairs pairs = makeLabPairs(n);
    std::vector<double> out(n);
    for (auto _ : state) {
        for (uint64_t j = 0; j < n; ++j) {
            cmsCIELab reference = labColumn(*pairs.reference, j);
            cmsCIELab test = labColumn(*pairs.test, j);
            out[j] = cmsCIE2000DeltaE(&reference, &test, 1.0, 1.0, 1.0);
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

void deltaE2000Scalar(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const LabPairs pairs = makeLabPairs(n);
    std::vector<double> out(n);
    // The plain loop is only a fair comparison if it computes the same bits
    // as the library on its plain path (the C library's functions).
    const quenzel::detail::InstructionSet path = quenzel::detail::instructionSet();
    quenzel::detail::useInstructionSet(quenzel::detail::InstructionSet::plain);
    MatrixRef expected = computeDeltaE2000(pairs.reference, pairs.test);
    quenzel::detail::useInstructionSet(path);
    for (uint64_t j = 0; j < n; ++j) {
        const double v =
            scalarDeltaE2000(labColumn(*pairs.test, j), labColumn(*pairs.reference, j));
        if (std::memcmp(&v, &expected->data()[0][j], sizeof v) != 0) {
            state.SkipWithError("plain loop and computeDeltaE2000 disagree");
            return;
        }
    }
    for (auto _ : state) {
        for (uint64_t j = 0; j < n; ++j) {
            out[j] = scalarDeltaE2000(labColumn(*pairs.test, j), labColumn(*pairs.reference, j));
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

template <bool normalize> void XYZtoLabQuenzel(benchmark::State& state) {
    const XYZPairs pairs = makeXYZPairs(state.range(0));
    measured(state, [&] { return XYZtoLab(pairs.reference, normalize, D65_WhitePoint); });
}

// XYZtoLab with its result on pages new to the process on every call.
void XYZtoLabFirstCall(benchmark::State& state) {
    const XYZPairs pairs = makeXYZPairs(state.range(0));
    measured(
        state, [&] { return XYZtoLab(pairs.reference, true, D65_WhitePoint); }, true);
}

// The memory traffic of a conversion without its arithmetic: the 24 bytes of
// a sample read and 24 written, into a matrix made once.
void XYZtoLabBandwidth(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const XYZPairs pairs = makeXYZPairs(n);
    MatrixRef out = Matrix::initWithRows(3, n);
    for (auto _ : state) {
        std::memcpy(out->dataBuffer(), pairs.reference->dataBuffer(), 3 * n * sizeof(double));
        benchmark::DoNotOptimize(out->dataBuffer());
        benchmark::ClobberMemory();
    }
    finish(state);
}

// A 3 × n result made on each call as the library makes its own: malloc'd,
// not zeroed (Matrix::initWithRows zeroes, which is a pass of its own). From
// the third call on, glibc hands a freed block of this size back from its
// heap (its mmap threshold rises to the size freed), so these pages are
// already faulted in, as the library's results are in a loop of calls.
struct FreshResult {
    explicit FreshResult(uint64_t n)
        : values(static_cast<double*>(std::malloc(3 * n * sizeof(double)))) {}
    ~FreshResult() { std::free(values); }
    FreshResult(const FreshResult&) = delete;
    FreshResult& operator=(const FreshResult&) = delete;
    double* values;
};

// The same copy into a result made on each call.
void XYZtoLabFreshBandwidth(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const XYZPairs pairs = makeXYZPairs(n);
    for (auto _ : state) {
        FreshResult out(n);
        std::memcpy(out.values, pairs.reference->dataBuffer(), 3 * n * sizeof(double));
        benchmark::DoNotOptimize(out.values);
        benchmark::ClobberMemory();
    }
    finish(state);
}

// n doubles copied with non-temporal stores: the destination's lines are
// written without being read into the cache first (no write-allocate), and
// leave it at once.
void streamCopy(double* to, const double* from, size_t n) {
    size_t i = 0;
    for (; i < n && reinterpret_cast<uintptr_t>(to + i) % 16 != 0; ++i) {
        to[i] = from[i];
    }
    for (; i + 2 <= n; i += 2) {
        _mm_stream_pd(to + i, _mm_loadu_pd(from + i));
    }
    for (; i < n; ++i) {
        to[i] = from[i];
    }
}

// The copy of XYZtoLab/bandwidth with non-temporal stores, into a matrix
// made once, or (`fresh`) into a result made on each call.
template <bool fresh> void XYZtoLabStreamBandwidth(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const XYZPairs pairs = makeXYZPairs(n);
    MatrixRef once = Matrix::initWithRows(3, n);
    for (auto _ : state) {
        FreshResult made(fresh ? n : 0);
        double* out = fresh ? made.values : once->dataBuffer();
        streamCopy(out, pairs.reference->dataBuffer(), 3 * n);
        _mm_sfence();
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    finish(state);
}

// What a result's pages cost when they are new to the process (its first
// call, or after the allocator gave them back): a 3 × n block mapped on each
// call with one double written per 4 KiB page, so that the system faults
// each page in and zeroes it; with `huge`, on a huge-page boundary, whole
// huge pages and advised as such, as the library's large results are.
template <bool huge> void XYZtoLabNewPages(benchmark::State& state) {
    using quenzel::detail::hugePageBytes;
    const uint64_t n = state.range(0);
    const size_t bytes = 3 * n * sizeof(double);
    const size_t span = huge ? (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes : bytes;
    const size_t mapped = huge ? span + hugePageBytes : bytes;
    for (auto _ : state) {
        void* block =
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            state.SkipWithError("mmap failed");
            break;
        }
        auto* values = static_cast<double*>(block);
        if (huge) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(block);
            values =
                reinterpret_cast<double*>((at + hugePageBytes - 1) / hugePageBytes * hugePageBytes);
            madvise(values, span, MADV_HUGEPAGE);
        }
        for (uint64_t i = 0; i < 3 * n; i += 512) {
            values[i] = 1.0;
        }
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
        munmap(block, mapped);
    }
    finish(state);
}

// The library's conversion kernels as XYZtoLab runs them, block by block,
// into a result made once: XYZtoLab without its allocation and page faults.
// With `streamed`, each block is converted into a block in cache and copied
// out with non-temporal stores, into a result made on each call.
template <bool streamed> void XYZtoLabKernels(benchmark::State& state) {
    using quenzel::detail::Components;
    using quenzel::detail::passBlockSize;
    const uint64_t n = state.range(0);
    const XYZPairs pairs = makeXYZPairs(n);
    MatrixRef once = Matrix::initWithRows(3, n);
    std::vector<double> work(quenzel::detail::conversionWorkPerSample * passBlockSize);
    std::vector<double> block(3 * passBlockSize);
    double** in = pairs.reference->data();
    for (auto _ : state) {
        FreshResult made(streamed ? n : 0);
        double* const result = streamed ? made.values : once->dataBuffer();
        double* const lab[3] = {result, result + n, result + 2 * n};
        quenzel::detail::forEachBlock(n, [&](uint64_t begin, size_t count) {
            const Components xyz = {{in[0] + begin, in[1] + begin, in[2] + begin}};
            if (!streamed) {
                const Components into = {{lab[0] + begin, lab[1] + begin, lab[2] + begin}};
                quenzel::detail::colourKernels().XYZtoLab(xyz, into, true, D65_WhitePoint, count,
                                                          work.data());
                return;
            }
            double* rows = block.data();
            const Components into = {{rows, rows + passBlockSize, rows + 2 * passBlockSize}};
            quenzel::detail::colourKernels().XYZtoLab(xyz, into, true, D65_WhitePoint, count,
                                                      work.data());
            for (int r = 0; r < 3; ++r) {
                streamCopy(lab[r] + begin, into.row[r], count);
            }
        });
        _mm_sfence();
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    finish(state);
}

template <bool normalize> void XYZtoLabLcms(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const XYZPairs pairs = makeXYZPairs(n);
    MatrixRef out = Matrix::initWithRows(3, n);
    double** lab = out->data();
    for (auto _ : state) {
        for (uint64_t j = 0; j < n; ++j) {
            const cmsCIELab value = lcmsLab(*pairs.reference, j, normalize);
            lab[0][j] = value.L;
            lab[1][j] = value.a;
            lab[2][j] = value.b;
        }
        benchmark::DoNotOptimize(out->dataBuffer());
    }
    finish(state);
}

void deltaEPlusQuenzel(benchmark::State& state) {
    const XYZPairs pairs = makeXYZPairs(state.range(0));
    measured(state, [&] { return QZL_deltaEPlus(pairs.reference, pairs.test, pairs.lux); });
}

void deltaEPlusLcms(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const XYZPairs pairs = makeXYZPairs(n);
    std::vector<double> out(n);
    const double* lux = pairs.lux->dataBuffer();
    for (auto _ : state) {
        for (uint64_t j = 0; j < n; ++j) {
            cmsCIELab reference = lcmsLab(*pairs.reference, j, true);
            cmsCIELab test = lcmsLab(*pairs.test, j, true);
            const double deltaE = cmsCIE2000DeltaE(&reference, &test, 1.0, 1.0, 1.0);
            out[j] =
                quenzel::reference::weight(test.a - reference.a, test.b - reference.b, lux[j]) *
                deltaE;
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

void sampleCounts(benchmark::internal::Benchmark* benchmark) {
    for (int64_t n : {1000, 10000, 100000, 1000000}) {
        benchmark->Arg(n);
    }
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(deltaE2000Quenzel)->Name("computeDeltaE2000/quenzel")->Apply(sampleCounts);
BENCHMARK(deltaE2000Lcms)->Name("computeDeltaE2000/lcms")->Apply(sampleCounts);
BENCHMARK(deltaE2000Scalar)->Name("computeDeltaE2000/scalar")->Apply(sampleCounts);
BENCHMARK(XYZtoLabQuenzel<true>)->Name("XYZtoLab/quenzel")->Apply(sampleCounts);
BENCHMARK(XYZtoLabLcms<true>)->Name("XYZtoLab/lcms")->Apply(sampleCounts);
BENCHMARK(XYZtoLabBandwidth)->Name("XYZtoLab/bandwidth")->Apply(sampleCounts);
BENCHMARK(XYZtoLabFreshBandwidth)->Name("XYZtoLab/bandwidth_fresh")->Apply(sampleCounts);
BENCHMARK(XYZtoLabStreamBandwidth<false>)->Name("XYZtoLab/bandwidth_stream")->Apply(sampleCounts);
BENCHMARK(XYZtoLabStreamBandwidth<true>)
    ->Name("XYZtoLab/bandwidth_stream_fresh")
    ->Apply(sampleCounts);
BENCHMARK(XYZtoLabFirstCall)->Name("XYZtoLab/first_call")->Apply(sampleCounts);
BENCHMARK(XYZtoLabNewPages<false>)->Name("XYZtoLab/new_pages")->Apply(sampleCounts);
BENCHMARK(XYZtoLabNewPages<true>)->Name("XYZtoLab/new_huge_pages")->Apply(sampleCounts);
BENCHMARK(XYZtoLabKernels<false>)->Name("XYZtoLab/kernels_prefaulted")->Apply(sampleCounts);
BENCHMARK(XYZtoLabKernels<true>)->Name("XYZtoLab/kernels_stream_fresh")->Apply(sampleCounts);
BENCHMARK(XYZtoLabQuenzel<false>)->Name("XYZtoLabRaw/quenzel")->Apply(sampleCounts);
BENCHMARK(XYZtoLabLcms<false>)->Name("XYZtoLabRaw/lcms")->Apply(sampleCounts);
BENCHMARK(XYZtoLabBandwidth)->Name("XYZtoLabRaw/bandwidth")->Apply(sampleCounts);
BENCHMARK(deltaEPlusQuenzel)->Name("QZL_deltaEPlus/quenzel")->Apply(sampleCounts);
BENCHMARK(deltaEPlusLcms)->Name("QZL_deltaEPlus/lcms")->Apply(sampleCounts);

// The context, and the library's runs on the other instruction sets.
void startUp() {
    benchmark::AddCustomContext("vector_math", quenzel::detail::vectorMath().name);
    const std::pair<const char*, void (*)(benchmark::State&)> library[] = {
        {"computeDeltaE2000", deltaE2000Quenzel},
        {"XYZtoLab", XYZtoLabQuenzel<true>},
        {"XYZtoLabRaw", XYZtoLabQuenzel<false>},
        {"QZL_deltaEPlus", deltaEPlusQuenzel},
    };
    for (const auto& [computation, run] : library) {
        for (benchmark::internal::Benchmark* b : onOtherInstructionSets(computation, run)) {
            b->Apply(sampleCounts);
        }
    }
}

const quenzel::bench::AtStart atStart(startUp);
