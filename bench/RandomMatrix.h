// Random test data shared by the benchmarks and the tests that use them.
#pragma once

#include <cstdint>
#include <random>

#include "quenzel/Matrix.h"

/// A rows × cols matrix of uniform values in [low, high), the same for the
/// same seed.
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
