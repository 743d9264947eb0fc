// Element-wise passes over rows of doubles, and the blocking that keeps a
// kernel's work rows in the first-level cache.
//
// The colour kernels run every step as a pass over one block of samples:
// arithmetic as plain loops in the kernels, the mathematics-library functions
// through the passes below, which hand them to the vector-math layer
// (VectorMath.h). Each pass reads `n` contiguous doubles per input and writes
// `n` contiguous doubles; `out` may be the same array as an input, but must
// not overlap it otherwise. Every element depends on its own inputs only, so
// a kernel gives the same bits whether it runs over one block or many.
// Sources that use them are compiled with -fno-math-errno and
// -fno-trapping-math (the library reads neither errno nor the exception
// flags), which lets square roots and per-sample selections vectorise; no
// value changes. The kernels, compiled once per instruction set, include
// this header: everything here has internal linkage, so that the linker never
// merges one set's copy of a pass with another's.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/Sanitizers.h"
#include "vectormath/VectorMath.h"

namespace quenzel::detail {
namespace {

/// Samples per block of the blocked kernels. The CIEDE2000 kernel keeps 12
/// work rows of this length (24 KiB), which stay in the first-level cache.
inline constexpr size_t passBlockSize = 256;

/// Doubles per vector register of the instruction set the including source
/// is compiled for: 8 with AVX-512, 4 with AVX2, 2 otherwise (SSE2). The
/// width of the kernels' explicit vectors; each lane is rounded as the
/// scalar expression would be, so the width changes no bit.
#if defined(__AVX512F__)
inline constexpr size_t registerDoubles = 8;
#elif defined(__AVX2__)
inline constexpr size_t registerDoubles = 4;
#else
inline constexpr size_t registerDoubles = 2;
#endif

/// Calls body(begin, n) for consecutive blocks [begin, begin + n) that cover
/// [0, count), each n at most passBlockSize.
template <class Body> void forEachBlock(uint64_t count, Body&& body) {
    for (uint64_t begin = 0; begin < count; begin += passBlockSize) {
        const uint64_t left = count - begin;
        body(begin, static_cast<size_t>(left < passBlockSize ? left : passBlockSize));
    }
}

/// out[i] = sqrt(x[i]). Correctly rounded in every instruction set, so the
/// vector forms give std::sqrt's values.
inline void sqrtPass(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::sqrt(x[i]);
    }
}

/// out[i] = sin(x[i]), and so on: the functions of the vector-math layer.
inline void sinPass(const double* x, double* out, size_t n) {
    vectorMath().sin(x, out, n);
}

inline void cosPass(const double* x, double* out, size_t n) {
    vectorMath().cos(x, out, n);
}

/// sin for |x| ≤ π/2 (VectorMath::sinCentral).
inline void sinCentralPass(const double* x, double* out, size_t n) {
    vectorMath().sinCentral(x, out, n);
}

/// sine = sin x and cosine = cos x (VectorMath::sinCos).
inline void sinCosPass(const double* x, double* sine, double* cosine, size_t n) {
    vectorMath().sinCos(x, sine, cosine, n);
}

inline void expPass(const double* x, double* out, size_t n) {
    vectorMath().exp(x, out, n);
}

inline void atan2Pass(const double* y, const double* x, double* out, size_t n) {
    vectorMath().atan2(y, x, out, n);
}

/// out[i] = pow(x[i], 0.3333333333333333).
inline void cubeRootPass(const double* x, double* out, size_t n) {
    vectorMath().cubeRoot(x, out, n);
}

inline void powPass(const double* x, double exponent, double* out, size_t n) {
    vectorMath().pow(x, exponent, out, n);
}

} // namespace
} // namespace quenzel::detail
