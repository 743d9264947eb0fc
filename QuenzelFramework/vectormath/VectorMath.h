// The mathematics-library functions of the element-wise passes, over rows of
// doubles, in one implementation per instruction set (InstructionSets.h), the
// one of the set in use:
//
//   avx512 SLEEF's 8-wide AVX-512 functions, where the processor has AVX-512
//          F, DQ, VL and BW and FMA;
//   avx2   SLEEF's 4-wide AVX2 + FMA functions, where the processor has both;
//   sse2   SLEEF's 2-wide SSE2 functions, on every other x86-64 processor;
//   plain  a loop over the C library's functions (other processors, and the
//          reference the tests hold the vector forms to).
//
// Every function reads n contiguous doubles per input and writes n doubles to
// `out`, which may be one of the inputs but must not overlap it otherwise.
// Each value depends only on its own inputs, so a row gives the same values
// whether it is passed whole or in pieces. The vector forms differ from the C
// library's values by at most the bounds stated per function; the kernels'
// tests bound what that does to their results.
#pragma once

#include <cstddef>

#include "vectormath/InstructionSets.h"

namespace quenzel::detail {

/// One implementation of the row functions.
struct VectorMath {
    /// The set whose implementation this is (plain for the C library's).
    InstructionSet path;
    /// Names the back end and instruction set, for diagnostics.
    const char* name;
    /// sin and cos within 3.5 ULP of the correctly rounded value, over the
    /// whole range of doubles (SLEEF's u35 functions: the CIEDE2000 terms
    /// they feed stay within 1e-12 of the plain path's, at three quarters of
    /// the u10 functions' time); exp within 1 ULP (u10).
    void (*sin)(const double* x, double* out, size_t n);
    void (*cos)(const double* x, double* out, size_t n);
    /// sin for arguments of magnitude up to π/2, the kernels' half angles and
    /// rotations: the vector forms evaluate its Taylor polynomial, without
    /// argument reduction, within 2.1 ULP of the true sine (measured over
    /// 4·10⁶ arguments: 1.9 with FMA, 2.1 without; the polynomial's own
    /// error is below 1.3e-18); other arguments get `sin`'s values. The plain
    /// form is the C library's sin.
    void (*sinCentral)(const double* x, double* out, size_t n);
    /// sine = sin x and cosine = cos x (the three rows must not overlap):
    /// where |x| < 15 the vector forms reduce by π/2 once for both and
    /// evaluate Taylor polynomials, within 1.5 ULP of the true values
    /// (measured over 4·10⁶ arguments, those beside the multiples of π/2
    /// among them: 1.47); other arguments get `sin`'s and `cos`'s values. The
    /// plain form is the C library's sin and cos.
    void (*sinCos)(const double* x, double* sine, double* cosine, size_t n);
    void (*exp)(const double* x, double* out, size_t n);
    /// out = atan2(y, x), within 3.5 ULP (u35), with the C library's special
    /// cases (signed zeros, infinities).
    void (*atan2)(const double* y, const double* x, double* out, size_t n);
    /// out = pow(x, 0.3333333333333333), the cube root as the colour
    /// conversions define it. The vector forms take the cube root itself,
    /// without a division: within 0.5 ULP of it plus 1e-19 relative where the
    /// processor has FMA, so the correctly rounded value unless the cube root
    /// lies within about 0.0005 ULP of a midpoint between two doubles
    /// (measured over 10^7 arguments: 0.50036 ULP at most); within 2 ULP
    /// without FMA (SSE2; measured 1.63).
    /// The two exponents differ by 1.9e-17, which moves the result by
    /// |ln x|·1.9e-17 relative (below 1.4e-14 for any double, below 1e-16
    /// for the ratios to a white point met in practice). ±0 gives 0, a
    /// negative or NaN argument NaN, ±inf +inf, as pow does.
    void (*cubeRoot)(const double* x, double* out, size_t n);
    /// out = pow(x, exponent). The vector forms raise to the integer
    /// exponents 2 to 8 by repeated multiplication (within 4 ULP), and to any
    /// other exponent through SLEEF's pow (within 1 ULP).
    void (*pow)(const double* x, double exponent, double* out, size_t n);
};

/// The implementation of the instruction set in use (instructionSet()).
/// Safe to call from any thread. Not exported, like InstructionSets.h: the
/// tests and benchmarks that call them link the static quenzel-internal.
const VectorMath& vectorMath();

} // namespace quenzel::detail
