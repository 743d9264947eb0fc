// Ambient XYZ samples for the adaptation benchmarks: chromaticities around
// the blackbody locus between about 2500 K and 12000 K, some below it, at
// luminances from dim to bright. Fixed seed, so every run sees the same set.
#pragma once

#include <cstdint>
#include <random>

#include "quenzel/Matrix.h"

namespace quenzel::bench {

inline MatrixRef ambientSamples(uint64_t n) {
    std::mt19937_64 generator(20240611);
    std::uniform_real_distribution<double> x(0.27, 0.47);
    std::uniform_real_distribution<double> offLocus(-0.03, 0.04);
    std::uniform_real_distribution<double> luminance(1.0, 1000.0);
    MatrixRef samples = Matrix::initWithRows(3, n);
    for (uint64_t i = 0; i < n; ++i) {
        const double cx = x(generator);
        // A straight stand-in for the locus over this range of x.
        const double cy = 0.3142 + (cx - 0.3032) * 0.84 + offLocus(generator);
        const double Y = luminance(generator);
        samples->data()[0][i] = cx / cy * Y;
        samples->data()[1][i] = Y;
        samples->data()[2][i] = (1.0 - cx - cy) / cy * Y;
    }
    return samples;
}

/// Reports the time per sample beside items per second.
#define QUENZEL_BENCH_PER_SAMPLE(state, n)                                                         \
    do {                                                                                           \
        (state).SetItemsProcessed(static_cast<int64_t>((state).iterations()) *                     \
                                  static_cast<int64_t>(n));                                        \
        (state).counters["time_per_sample"] = benchmark::Counter(                                  \
            static_cast<double>(n),                                                                \
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);          \
    } while (false)

} // namespace quenzel::bench
