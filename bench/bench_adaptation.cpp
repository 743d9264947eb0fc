// The adaptation as the library runs it, through the strength service,
// against the pipeline written as its steps read (reference/AdaptedXYZ.h).
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "InstructionSets.h"
#include "PerSample.h"
#include "quenzel/Quenzel.h"
#include "reference/AdaptedXYZ.h"
#include "reference/Samples.h"

namespace {

// Times the adaptation of 1,000 to 1,000,000 ambient samples at one fixed strength in two ways.
// The service is configured once before its loop and then called with the samples alone; the
// literal pipeline is handed its polygon, LUT and offsets on each call from a Configuration built
// before its loop. Both get their samples from the same call and report time per sample, so their
// rows compare directly. The service run is registered again at start-up for the other instruction
// sets.
constexpr double strength = 0.5;

struct Configuration {
    MatrixRef polygon = generateAdaptedPolygon(strength);
    MatrixRef lut = generateAdaptedLUT(strength);
    OffsetPair offset = generateKSFOffset(strength);
};

void adaptedQuenzel(benchmark::State& state) {
    const auto n = static_cast<uint64_t>(state.range(0));
    const MatrixRef samples = quenzel::reference::ambientSamples(n);
    // The strength is set before the loop because the timed call takes only the samples.
    QZL_configureForTandrilStrength(strength, true);
    for (auto _ : state) {
        MatrixRef out = QZL_applyTandrilStrength(samples);
        // SkipWithError does not leave the loop by itself, so the break keeps a null result from
        // being dereferenced below.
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
    const MatrixRef samples = quenzel::reference::ambientSamples(n);
    const Configuration c;
    for (auto _ : state) {
        MatrixRef out = quenzel::reference::adaptedXYZ(*samples, *c.polygon, *c.lut,
                                                       c.offset.offsetA, c.offset.offsetB);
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
    ->Name("QZL_applyTandrilStrength/quenzel")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(adaptedLiteral)
    ->Name("QZL_applyTandrilStrength/literal")
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The library's runs on the other instruction sets.
void registerOnOtherInstructionSets() {
    for (benchmark::internal::Benchmark* b :
         onOtherInstructionSets("QZL_applyTandrilStrength", adaptedQuenzel)) {
        // The same counts and units as the static registrations, so each row has a counterpart.
        b->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

const quenzel::bench::AtStart atStart(registerOnOtherInstructionSets);
