// The plain row functions: loops over the C library's functions, which
// every processor runs (the plain instruction set).
#include "vectormath/VectorMath.h"

#include <cmath>

namespace quenzel::detail {

namespace {

void plainSin(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::sin(x[i]);
    }
}

void plainCos(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::cos(x[i]);
    }
}

void plainSinCos(const double* x, double* sine, double* cosine, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        sine[i] = std::sin(x[i]);
        cosine[i] = std::cos(x[i]);
    }
}

void plainExp(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::exp(x[i]);
    }
}

void plainAtan2(const double* y, const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::atan2(y[i], x[i]);
    }
}

void plainCubeRoot(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::pow(x[i], 0.3333333333333333);
    }
}

void plainPow(const double* x, double exponent, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::pow(x[i], exponent);
    }
}

} // namespace

// Every processor runs it; InstructionSets.cpp picks it for the plain set.
extern const VectorMath plainMath = {
    InstructionSet::plain,
    "C library (plain loops)",
    plainSin,
    plainCos,
    plainSin,
    plainSinCos,
    plainExp,
    plainAtan2,
    plainCubeRoot,
    plainPow,
};

} // namespace quenzel::detail
