// The per-sample report of the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

/// Reports the time per sample beside items per second.
#define QUENZEL_BENCH_PER_SAMPLE(state, n)                                                         \
    do {                                                                                           \
        (state).SetItemsProcessed(static_cast<int64_t>((state).iterations()) *                     \
                                  static_cast<int64_t>(n));                                        \
        (state).counters["time_per_sample"] = benchmark::Counter(                                  \
            static_cast<double>(n),                                                                \
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);          \
    } while (false)
