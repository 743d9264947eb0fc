// The AVX2 + FMA implementation of VectorMath.h: SLEEF's 4-wide functions.
// This source is compiled with -mavx2 -mfma and runs only on processors that
// have both (see VectorMath.cpp).
#include <immintrin.h>
#include <sleef.h>

#include "vectormath/VectorMath.h"
#include "vectormath/VectorMathRows.h"

namespace {

struct Avx2 {
    using V = __m256d;
    static constexpr size_t width = 4;
    static constexpr bool masked = false;
    static constexpr bool onePass = true;
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static double mulAdd(double a, double b, double c) { return __builtin_fma(a, b, c); }
};

} // namespace

namespace quenzel::detail {

extern const VectorMath sleefAVX2Math = {
    InstructionSet::avx2,
    "SLEEF AVX2+FMA",
    trigonometricRow<Avx2, Sleef_sind4_u35avx2>,
    trigonometricRow<Avx2, Sleef_cosd4_u35avx2>,
    centralSineRow<Avx2, Sleef_sind4_u35avx2>,
    sinCosRow<Avx2, Sleef_sind4_u35avx2, Sleef_cosd4_u35avx2>,
    unaryRow<Avx2, Sleef_expd4_u10avx2>,
    binaryRow<Avx2, Sleef_atan2d4_u35avx2>,
    cubeRootRow<Avx2>,
    powRow<Avx2, Sleef_powd4_u10avx2>,
};

} // namespace quenzel::detail
