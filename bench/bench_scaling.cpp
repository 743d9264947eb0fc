// Throughput over threads. The quenzel command's splitting of a large set
// into column blocks (quenzel/ColumnBlocks.h) on 1, 2, 4, … threads up to
// the core count, for delta E plus, the estimation and the adaptation; and concurrent
// calls of QZL_applyTandrilStrength through the strength queue, of 64 and of
// 1 sample each. Named "scaling/<job>/<threads>"; items are samples.
// Beside them, what bounds delta E plus on many threads, named
// "ceiling/QZL_deltaEPlus/<how>/...": the pool into a result made once
// (no fresh pages to fault in), the same blocks on each thread's own data
// without the pool, and the memory traffic of its bytes alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "quenzel/ColumnBlocks.h"
#include "quenzel/Quenzel.h"
#include "reference/Samples.h"

namespace {

using quenzel::reference::randomMatrix;

constexpr uint64_t samples = 1000000;

unsigned cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// 1, 2, 4, … and the core count.
std::vector<int> threadCounts() {
    std::vector<int> counts;
    for (unsigned t = 1; t < cores(); t *= 2) {
        counts.push_back(static_cast<int>(t));
    }
    counts.push_back(static_cast<int>(cores()));
    return counts;
}

using Job = std::function<MatrixRef(const std::vector<MatrixRef>&)>;

// The minor page faults of the process so far, on all its threads.
int64_t minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// computeInColumnBlocks of `job` over `inputs` on state.range(0) threads,
// with the page faults of a call (its result's pages new or not).
void splitOverThreads(benchmark::State& state, const std::vector<MatrixRef>& inputs,
                      uint64_t resultRows, const Job& job) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const int64_t faultsBefore = minorFaults();
    for (auto _ : state) {
        MatrixRef result = quenzel::computeInColumnBlocks(inputs, resultRows, {threads, {}}, job);
        if (!result) {
            state.SkipWithError("no result");
            break;
        }
        benchmark::DoNotOptimize(result->dataBuffer());
    }
    state.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore),
                                                  benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.front()->numCols()));
}

void deltaEPlus(benchmark::State& state) {
    const MatrixRef reference = randomMatrix(3, samples, 2.0, 110.0, 1);
    const MatrixRef test = randomMatrix(3, samples, 2.0, 110.0, 2);
    const MatrixRef lux = randomMatrix(1, samples, 0.0, 60.0, 3);
    splitOverThreads(state, {reference, test, lux}, 1, [](const std::vector<MatrixRef>& in) {
        return QZL_deltaEPlus(in[0], in[1], in[2]);
    });
}

// Delta E plus of the views into the target in column blocks.
bool deltaEPlusInBlocks(const std::vector<quenzel::ColumnSetView>& views,
                        const quenzel::ColumnSetTarget& target, unsigned threads) {
    return quenzel::computeInColumnBlocks(
        views, target, {threads, {}},
        [](const std::vector<MatrixRef>& in) { return QZL_deltaEPlus(in[0], in[1], in[2]); });
}

// The sets of delta E plus over n samples (reference and test of 3 rows,
// lux) and a result for them.
struct DeltaEPlusSets {
    explicit DeltaEPlusSets(uint64_t n, uint32_t seed)
        : reference(randomMatrix(3, n, 2.0, 110.0, seed)),
          test(randomMatrix(3, n, 2.0, 110.0, seed + 1)),
          lux(randomMatrix(1, n, 0.0, 60.0, seed + 2)), result(Matrix::initWithRows(1, n)) {}
    std::vector<quenzel::ColumnSetView> views() const {
        return {quenzel::columnSetView(*reference), quenzel::columnSetView(*test),
                quenzel::columnSetView(*lux)};
    }
    MatrixRef reference, test, lux;
    MatrixRef result; // zeroed when made: its pages are there
};

// Delta E plus of `sets` into their result on `threads` threads, timed.
void timeInBlocks(benchmark::State& state, const DeltaEPlusSets& sets, unsigned threads) {
    const auto views = sets.views();
    const quenzel::ColumnSetTarget target = quenzel::columnSetTarget(*sets.result);
    for (auto _ : state) {
        if (!deltaEPlusInBlocks(views, target, threads)) {
            state.SkipWithError("no result");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * target.cols));
}

// The pool on state.range(0) threads into one result made (and its pages
// faulted in) before the timing: the figure without fresh result storage.
void deltaEPlusPrefaulted(benchmark::State& state) {
    timeInBlocks(state, DeltaEPlusSets(samples, 1), static_cast<unsigned>(state.range(0)));
}

// Every benchmark thread computes its own share of the samples, from sets
// and into a result of its own made before the timing, block by block on
// itself (no pool): what the cores give for these blocks with nothing shared
// but the memory and the caches.
void deltaEPlusOwnData(benchmark::State& state) {
    const uint64_t share = samples / static_cast<uint64_t>(state.threads());
    timeInBlocks(state, DeltaEPlusSets(share, 10 + 3 * static_cast<uint32_t>(state.thread_index())),
                 1);
}

// The bytes of delta E plus alone, as STREAM moves them: every benchmark
// thread reads the seven values of each of its samples and writes one (their
// sum), over data of its own made before the timing.
void deltaEPlusMemory(benchmark::State& state) {
    const uint64_t share = samples / static_cast<uint64_t>(state.threads());
    const DeltaEPlusSets sets(share, 10 + 3 * static_cast<uint32_t>(state.thread_index()));
    const double* r = sets.reference->dataBuffer();
    const double* t = sets.test->dataBuffer();
    const double* lux = sets.lux->dataBuffer();
    double* out = sets.result->dataBuffer();
    for (auto _ : state) {
        for (uint64_t j = 0; j < share; ++j) {
            out[j] = r[j] + r[share + j] + r[2 * share + j] + t[j] + t[share + j] +
                     t[2 * share + j] + lux[j];
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * share));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * share * 8 * sizeof(double)));
}

void estimation(benchmark::State& state) {
    const MatrixRef training = randomMatrix(5, 1000, 0.05, 1.0, 4);
    const MatrixRef xyz = randomMatrix(3, 1000, 0.0, 1.0, 5);
    const MatrixRef counts = randomMatrix(5, samples, 0.05, 1.0, 6);
    splitOverThreads(state, {counts}, 3, [&](const std::vector<MatrixRef>& in) {
        return estimateXYZFromResponses(in[0], training, xyz);
    });
}

void adaptation(benchmark::State& state) {
    const MatrixRef ambient = quenzel::reference::ambientSamples(samples);
    QZL_configureForTandrilStrength(0.5, true);
    splitOverThreads(state, {ambient}, 3, [](const std::vector<MatrixRef>& in) {
        return QZL_applyTandrilStrength(in[0]);
    });
}

// Every benchmark thread calls the strength service on its own small set of
// `perCall` samples, as many callers of the library would; with one sample a
// call, the strength queue's own cost shows most.
void concurrentApplications(benchmark::State& state, uint64_t perCall) {
    const MatrixRef ambient = quenzel::reference::ambientSamples(perCall);
    if (state.thread_index() == 0) {
        QZL_configureForTandrilStrength(0.5, true);
    }
    for (auto _ : state) {
        MatrixRef result = QZL_applyTandrilStrength(ambient);
        benchmark::DoNotOptimize(result.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * perCall));
}

void overCallerThreads(benchmark::internal::Benchmark* benchmark) {
    for (int t : threadCounts()) {
        benchmark->Threads(t);
    }
    benchmark->UseRealTime();
}

void overThreads(benchmark::internal::Benchmark* benchmark) {
    for (int t : threadCounts()) {
        benchmark->Arg(t);
    }
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(deltaEPlus)->Name("scaling/QZL_deltaEPlus")->Apply(overThreads);
BENCHMARK(estimation)->Name("scaling/QZL_respToXYZ")->Apply(overThreads)->Iterations(1);
BENCHMARK(adaptation)->Name("scaling/QZL_applyTandrilStrength")->Apply(overThreads);
BENCHMARK(deltaEPlusPrefaulted)->Name("ceiling/QZL_deltaEPlus/prefaulted")->Apply(overThreads);
BENCHMARK(deltaEPlusOwnData)->Name("ceiling/QZL_deltaEPlus/own_data")->Apply(overCallerThreads);
BENCHMARK(deltaEPlusMemory)->Name("ceiling/QZL_deltaEPlus/memory")->Apply(overCallerThreads);
BENCHMARK_CAPTURE(concurrentApplications, many, 64)
    ->Name("scaling/QZL_applyTandrilStrength_calls")
    ->Apply(overCallerThreads);
BENCHMARK_CAPTURE(concurrentApplications, one, 1)
    ->Name("scaling/QZL_applyTandrilStrength_calls1")
    ->Apply(overCallerThreads);
