// The adapted-XYZ pipeline as the library runs it, against the same pipeline
// with the display white computed through one dotPreallocated per 3 × 3
// product per sample.
#include <benchmark/benchmark.h>

#include <cstring>

#include "AdaptationSamples.h"
#include "LiteralDisplayWhite.h"
#include "quenzel/ColorSpaces.h"
#include "quenzel/TandrilAdaptation.h"

namespace {

constexpr double strength = 0.5;

struct Configuration {
    MatrixRef polygon = generateAdaptedPolygon(strength);
    MatrixRef lut = generateAdaptedLUT(strength);
    OffsetPair offset = generateKSFOffset(strength);
};

// The pipeline step by step, with the literal display white.
MatrixRef literalAdaptedXYZ(const MatrixRef& XYZ, const Configuration& c) {
    MatrixRef lab = XYZtoLab(xyYtoXYZ(blackbodyClipping(XYZtoxyY(XYZ))), true, D65_WhitePoint);
    if (!polygonClipping(c.polygon, lab)) {
        return nullptr;
    }
    applyAdaptingLUT(c.lut, lab, c.offset.offsetA, c.offset.offsetB);
    MatrixRef white = LabtoXYZ(lab, D65_WhitePoint);
    quenzel::reference::literalDisplayWhite(*white);
    MatrixRef whiteXyY = XYZtoxyY(white);
    std::memcpy(whiteXyY->data()[2], XYZ->data()[1], XYZ->numCols() * sizeof(double));
    return xyYtoXYZ(whiteXyY);
}

void adaptedQuenzel(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const MatrixRef samples = quenzel::bench::ambientSamples(n);
    const Configuration c;
    for (auto _ : state) {
        MatrixRef out =
            computeTandrilAdaptedXYZ(samples, c.polygon, c.lut, c.offset.offsetA, c.offset.offsetB);
        if (!out) {
            state.SkipWithError("polygon clipping failed");
            break;
        }
        benchmark::DoNotOptimize(out->dataBuffer());
    }
    QUENZEL_BENCH_PER_SAMPLE(state, n);
}

void adaptedLiteral(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const MatrixRef samples = quenzel::bench::ambientSamples(n);
    const Configuration c;
    for (auto _ : state) {
        MatrixRef out = literalAdaptedXYZ(samples, c);
        if (!out) {
            state.SkipWithError("polygon clipping failed");
            break;
        }
        benchmark::DoNotOptimize(out->dataBuffer());
    }
    QUENZEL_BENCH_PER_SAMPLE(state, n);
}

} // namespace

BENCHMARK(adaptedQuenzel)
    ->Name("computeTandrilAdaptedXYZ/quenzel")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(adaptedLiteral)
    ->Name("computeTandrilAdaptedXYZ/literal")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
