// The per-sample weighted XYZ estimation: the library's batched form against
// the literal formulation, on random well-conditioned data; and the counts of
// lights (generateTrainingCounts, each sum in wavelength order) against one
// BLAS product of the same spectra (Spectra::dot). Run with
// OPENBLAS_NUM_THREADS=1 for single-thread figures of the literal one (the
// library's needs no BLAS).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "InstructionSets.h"
#include "peak_memory.h"
#include "quenzel/Quenzel.h"
#include "reference/Samples.h"
#include "reference/XYZEstimation.h"

namespace {

using quenzel::reference::randomMatrix;

using Estimator = MatrixRef (*)(const MatrixRef&, const MatrixRef&, const MatrixRef&);

void runEstimation(benchmark::State& state, Estimator estimate, uint64_t trainingSamples,
                   uint64_t channels) {
    const auto samples = static_cast<uint64_t>(state.range(0));
    const MatrixRef training = randomMatrix(channels, trainingSamples, 0.05, 1.0, 1);
    const MatrixRef xyz = randomMatrix(3, trainingSamples, 0.0, 1.0, 2);
    const MatrixRef test = randomMatrix(channels, samples, 0.05, 1.0, 3);
    int64_t extra = 0;
    int64_t resultBytes = 0;
    for (auto _ : state) {
        peak_memory::reset();
        MatrixRef result = estimate(test, training, xyz);
        extra = std::max(extra, peak_memory::extraSinceReset());
        if (!result) {
            state.SkipWithError("no result");
            break;
        }
        resultBytes = static_cast<int64_t>(result->numRows() * result->numCols() * sizeof(double));
        benchmark::DoNotOptimize(result->dataBuffer());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samples));
    // Extra heap at the peak of one call, its result included.
    state.counters["peak_MiB"] = static_cast<double>(extra) / (1024.0 * 1024.0);
    state.counters["result_MiB"] = static_cast<double>(resultBytes) / (1024.0 * 1024.0);
}

// The full N × T weight matrix alone, and the literal formulation's, the
// share of it that precedes its per-sample loop.
MatrixRef weightsOnly(const MatrixRef& test, const MatrixRef& training, const MatrixRef&) {
    return computeWeights(test, training);
}

MatrixRef literalWeightsOnly(const MatrixRef& test, const MatrixRef& training, const MatrixRef&) {
    return quenzel::reference::computeWeights(test, training);
}

// The counts of N lights on the default grid (401 wavelengths) for a sensor
// of 5 channels: what simulate computes per block.
void runCounts(benchmark::State& state, bool blas) {
    const auto lights = static_cast<uint64_t>(state.range(0));
    const SpectraRef sensor =
        Spectra::initWithMatrix(randomMatrix(5, 401, 0.0, 1.0, 4), 380, 780, 1);
    const SpectraRef spectra =
        Spectra::initWithMatrix(randomMatrix(lights, 401, 0.0, 2.0, 5), 380, 780, 1);
    for (auto _ : state) {
        MatrixRef counts = blas ? sensor->dot(*spectra) : generateTrainingCounts(sensor, spectra);
        if (!counts) {
            state.SkipWithError("no result");
            break;
        }
        benchmark::DoNotOptimize(counts->dataBuffer());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lights));
}

} // namespace

BENCHMARK_CAPTURE(runCounts, lightCounts / ordered, false)
    ->Arg(64)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(runCounts, lightCounts / blas, true)
    ->Arg(64)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void registerEstimations() {
    struct Shape {
        uint64_t trainingSamples, channels;
    };
    struct Run {
        const char* name;
        Estimator estimator;
    };
    // The built-in training set's 720 lights beside a larger and a smaller set:
    // the cost per sample follows T.
    for (const Shape shape : {Shape{1000, 5}, Shape{720, 5}, Shape{100, 4}}) {
        const std::string suffix =
            "_T" + std::to_string(shape.trainingSamples) + "_K" + std::to_string(shape.channels);
        for (const Run run :
             {Run{"estimate%/quenzel", estimateXYZFromResponses},
              Run{"estimate%/literal", quenzel::reference::estimateXYZFromResponses},
              Run{"computeWeights%/quenzel", weightsOnly},
              Run{"computeWeights%/literal", literalWeightsOnly}}) {
            std::string computation = run.name;
            computation.replace(computation.find('%'), 1, suffix);
            std::vector<benchmark::internal::Benchmark*> registered = {
                benchmark::RegisterBenchmark(computation.c_str(), runEstimation, run.estimator,
                                             shape.trainingSamples, shape.channels)};
            // The library's runs, on the other instruction sets too.
            const std::string library = "/quenzel";
            if (computation.ends_with(library)) {
                computation.resize(computation.size() - library.size());
                for (benchmark::internal::Benchmark* b :
                     onOtherInstructionSets(computation, [run, shape](benchmark::State& state) {
                         runEstimation(state, run.estimator, shape.trainingSamples, shape.channels);
                     })) {
                    registered.push_back(b);
                }
            }
            for (benchmark::internal::Benchmark* b : registered) {
                b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
    }
}

const quenzel::bench::AtStart atStart(registerEstimations);
