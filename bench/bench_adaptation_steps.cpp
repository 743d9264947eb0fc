// The per-sample steps of the adaptation one by one: the two clippings, the
// LUT lookup, and the display white with its 3 × 3 products written out
// against the same steps through one dotPreallocated per product.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "PerSample.h"
#include "quenzel/TandrilAdaptation.h"
#include "reference/DisplayWhite.h"
#include "reference/Samples.h"

namespace {

// xyY of the ambient samples, without the colour-space conversions.
MatrixRef chromaticities(uint64_t n) {
    MatrixRef xyY = quenzel::reference::ambientSamples(n);
    for (uint64_t i = 0; i < n; ++i) {
        const double sum = xyY->data()[0][i] + xyY->data()[1][i] + xyY->data()[2][i];
        const double Y = xyY->data()[1][i];
        xyY->data()[0][i] /= sum;
        xyY->data()[1][i] /= sum;
        xyY->data()[2][i] = Y;
    }
    return xyY;
}

// Lab samples spread over and beyond the clip polygons.
MatrixRef labSamples(uint64_t n) {
    std::mt19937_64 generator(20240612);
    std::uniform_real_distribution<double> a(-40.0, 50.0);
    std::uniform_real_distribution<double> b(-50.0, 90.0);
    MatrixRef lab = Matrix::initWithRows(3, n);
    for (uint64_t i = 0; i < n; ++i) {
        lab->data()[0][i] = 100.0;
        lab->data()[1][i] = a(generator);
        lab->data()[2][i] = b(generator);
    }
    return lab;
}

void blackbodyQuenzel(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const MatrixRef xyY = chromaticities(n);
    for (auto _ : state) {
        MatrixRef out = blackbodyClipping(xyY);
        benchmark::DoNotOptimize(out->dataBuffer());
    }
    QUENZEL_BENCH_PER_SAMPLE(state, n);
}

// The clipping works in place, so each iteration starts from a fresh copy of
// the samples (a plain copy of two rows, included in the time).
void polygonQuenzel(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const MatrixRef pristine = labSamples(n);
    const MatrixRef lab = pristine->copy();
    const MatrixRef polygon = generateAdaptedPolygon(0.5);
    for (auto _ : state) {
        std::memcpy(lab->data()[1], pristine->data()[1], 2 * n * sizeof(double));
        if (!polygonClipping(polygon, lab)) {
            state.SkipWithError("polygon clipping failed");
            break;
        }
        benchmark::DoNotOptimize(lab->dataBuffer());
    }
    QUENZEL_BENCH_PER_SAMPLE(state, n);
}

void lutQuenzel(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const MatrixRef pristine = labSamples(n);
    const MatrixRef lab = pristine->copy();
    const MatrixRef lut = generateAdaptedLUT(0.5);
    for (auto _ : state) {
        std::memcpy(lab->data()[1], pristine->data()[1], 2 * n * sizeof(double));
        applyAdaptingLUT(lut, lab, -1.575, 0.735);
        benchmark::DoNotOptimize(lab->dataBuffer());
    }
    QUENZEL_BENCH_PER_SAMPLE(state, n);
}

// The display white of a display white is again a valid colour, so the set is
// adapted in place on every iteration without being restored.
void displayWhiteQuenzel(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const MatrixRef samples = quenzel::reference::ambientSamples(n);
    for (auto _ : state) {
        computeDisplayWhite(samples);
        benchmark::DoNotOptimize(samples->dataBuffer());
    }
    QUENZEL_BENCH_PER_SAMPLE(state, n);
}

void displayWhiteLiteral(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const MatrixRef samples = quenzel::reference::ambientSamples(n);
    for (auto _ : state) {
        quenzel::reference::displayWhite(*samples);
        benchmark::DoNotOptimize(samples->dataBuffer());
    }
    QUENZEL_BENCH_PER_SAMPLE(state, n);
}

} // namespace

#define QUENZEL_SAMPLE_COUNTS(name)                                                                \
    BENCHMARK(name)                                                                                \
        ->RangeMultiplier(10)                                                                      \
        ->Range(1000, 1000000)                                                                     \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()

QUENZEL_SAMPLE_COUNTS(blackbodyQuenzel)->Name("blackbodyClipping/quenzel");
QUENZEL_SAMPLE_COUNTS(polygonQuenzel)->Name("polygonClipping/quenzel");
QUENZEL_SAMPLE_COUNTS(lutQuenzel)->Name("applyAdaptingLUT/quenzel");
QUENZEL_SAMPLE_COUNTS(displayWhiteQuenzel)->Name("computeDisplayWhite/quenzel");
QUENZEL_SAMPLE_COUNTS(displayWhiteLiteral)->Name("computeDisplayWhite/literal");
