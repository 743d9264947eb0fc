// The sine and the cosine rows of VectorMath::sinCos, each as a unary row
// function (the shape of sin, cos and cubeRoot), so that the tests and the
// error measurement can hold each row to its reference as they do the other
// functions. The row they do not return goes to a scratch buffer.
#pragma once

#include <cstddef>
#include <vector>

#include "vectormath/VectorMath.h"

namespace quenzel::detail {

/// out = the sine row of m.sinCos(x, ·, ·, n).
inline void sinCosSine(const VectorMath& m, const double* x, double* out, size_t n) {
    std::vector<double> cosine(n);
    m.sinCos(x, out, cosine.data(), n);
}

/// out = the cosine row of m.sinCos(x, ·, ·, n).
inline void sinCosCosine(const VectorMath& m, const double* x, double* out, size_t n) {
    std::vector<double> sine(n);
    m.sinCos(x, sine.data(), out, n);
}

} // namespace quenzel::detail
