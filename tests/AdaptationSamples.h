// Values and samples shared by the adaptation suites.
#pragma once

#include <limits>
#include <utility>
#include <vector>

#include "quenzel/Quenzel.h"

inline constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr int lutSize = 55 * 29;

// A 3 × N Lab set with L* = 100 from (a*, b*) pairs.
inline MatrixRef labOf(const std::vector<std::pair<double, double>>& ab) {
    MatrixRef lab = Matrix::initWithRows(3, ab.size());
    for (size_t i = 0; i < ab.size(); ++i) {
        lab->data()[0][i] = 100.0;
        lab->data()[1][i] = ab[i].first;
        lab->data()[2][i] = ab[i].second;
    }
    return lab;
}
