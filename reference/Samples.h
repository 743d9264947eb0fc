// Random sample sets shared by the tests and the benchmarks: the same set
// for the same seed, so every run sees the same data.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "quenzel/Matrix.h"

namespace quenzel::reference {

/// A rows × cols matrix of uniform values in [low, high).
inline MatrixRef randomMatrix(uint64_t rows, uint64_t cols, double low, double high,
                              uint32_t seed) {
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> uniform(low, high);
    MatrixRef m = Matrix::initWithRows(rows, cols);
    for (uint64_t i = 0; i < rows * cols; ++i) {
        m->dataBuffer()[i] = uniform(engine);
    }
    return m;
}

/// n uniform values in [low, high).
inline std::vector<double> randomValues(size_t n, double low, double high, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> value(low, high);
    std::vector<double> values(n);
    for (double& v : values) {
        v = value(generator);
    }
    return values;
}

/// n XYZ samples (3 × n), each channel `white`'s times a uniform ratio in
/// [low, high).
inline MatrixRef whiteRatioSamples(uint64_t n, uint64_t seed, double low, double high,
                                   const double (&white)[3]) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> ratio(low, high);
    MatrixRef set = Matrix::initWithRows(3, n);
    for (uint64_t j = 0; j < n; ++j) {
        for (int r = 0; r < 3; ++r) {
            set->data()[r][j] = ratio(generator) * white[r];
        }
    }
    return set;
}

/// Where ambientSamples draws from: chromaticity x, the offset of y from
/// the locus, and the luminance Y, each uniform in [low, high).
struct AmbientRange {
    double xLow, xHigh;
    double offLocusLow, offLocusHigh;
    double luminanceLow, luminanceHigh;
};

/// Around the blackbody locus between about 2500 K and 12000 K, some below
/// it, from dim to bright.
inline constexpr AmbientRange typicalAmbients{0.27, 0.47, -0.03, 0.04, 1.0, 1000.0};

/// n ambient XYZ samples (3 × n) with chromaticities along a straight
/// stand-in for the locus, drawn from `range`.
inline MatrixRef ambientSamples(uint64_t n, uint64_t seed = 20240611,
                                const AmbientRange& range = typicalAmbients) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> x(range.xLow, range.xHigh);
    std::uniform_real_distribution<double> offLocus(range.offLocusLow, range.offLocusHigh);
    std::uniform_real_distribution<double> luminance(range.luminanceLow, range.luminanceHigh);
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

/// Reference and test Lab sets (3 × n each) of a colour-difference test.
struct LabPairs {
    MatrixRef reference;
    MatrixRef test;
};

/// n random pairs: lightness in [0, 100), a and b in [-100, 100); the test
/// of every even sample within ±nudge of its reference in each channel, of
/// every odd sample anywhere; every achromaticEvery-th sample (none when 0)
/// has a = b = 0 in both sets.
inline LabPairs labPairs(uint64_t n, uint64_t seed, double nudge = 3.0,
                         uint64_t achromaticEvery = 11) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> lightness(0.0, 100.0);
    std::uniform_real_distribution<double> chroma(-100.0, 100.0);
    std::uniform_real_distribution<double> nudges(-nudge, nudge);
    LabPairs pairs{Matrix::initWithRows(3, n), Matrix::initWithRows(3, n)};
    for (uint64_t j = 0; j < n; ++j) {
        const double ref[3] = {lightness(generator), chroma(generator), chroma(generator)};
        const bool near = j % 2 == 0;
        for (int r = 0; r < 3; ++r) {
            const bool achromatic = r > 0 && achromaticEvery != 0 && j % achromaticEvery == 0;
            pairs.reference->data()[r][j] = achromatic ? 0.0 : ref[r];
            pairs.test->data()[r][j] =
                achromatic ? 0.0 : (near ? ref[r] + nudges(generator) : chroma(generator));
        }
    }
    return pairs;
}

} // namespace quenzel::reference
