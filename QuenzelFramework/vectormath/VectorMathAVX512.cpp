// The AVX-512 implementation of VectorMath.h: SLEEF's 8-wide functions, and
// the rows' short tails through masks. This source is compiled for AVX-512
// (F, DQ, VL, BW) and FMA and runs only on processors that have them. The
// library's own functions (cube root, central sine, sinCos, integer powers)
// do the same arithmetic as on the AVX2 path, eight lanes at a time, and so
// give its bits.
#include <immintrin.h>
#include <sleef.h>

#include "vectormath/VectorMath.h"
#include "vectormath/VectorMathRows.h"

namespace {

struct Avx512 {
    using V = __m512d;
    static constexpr size_t width = 8;
    static constexpr bool masked = true;
    static constexpr bool onePass = true;
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static __mmask8 firstLanes(size_t count) { return static_cast<__mmask8>((1u << count) - 1); }
    static V loadFirst(const double* p, size_t count, double pad) {
        return _mm512_mask_loadu_pd(_mm512_set1_pd(pad), firstLanes(count), p);
    }
    static void storeFirst(double* p, V v, size_t count) {
        _mm512_mask_storeu_pd(p, firstLanes(count), v);
    }
    static double mulAdd(double a, double b, double c) { return __builtin_fma(a, b, c); }
};

} // namespace

namespace quenzel::detail {

extern const VectorMath sleefAVX512Math = {
    InstructionSet::avx512,
    "SLEEF AVX-512",
    trigonometricRow<Avx512, Sleef_sind8_u35avx512f>,
    trigonometricRow<Avx512, Sleef_cosd8_u35avx512f>,
    centralSineRow<Avx512, Sleef_sind8_u35avx512f>,
    sinCosRow<Avx512, Sleef_sind8_u35avx512f, Sleef_cosd8_u35avx512f>,
    unaryRow<Avx512, Sleef_expd8_u10avx512f>,
    binaryRow<Avx512, Sleef_atan2d8_u35avx512f>,
    cubeRootRow<Avx512>,
    powRow<Avx512, Sleef_powd8_u10avx512f>,
};

} // namespace quenzel::detail
