// The SSE2 implementation of VectorMath.h: SLEEF's 2-wide functions, for
// every x86-64 processor.
#include <emmintrin.h>
#include <sleef.h>

#include "vectormath/VectorMath.h"
#include "vectormath/VectorMathRows.h"

namespace {

struct Sse2 {
    using V = __m128d;
    static constexpr size_t width = 2;
    // With two lanes a short tail is one element, which loadFirst and storeFirst pass through a
    // two-element stack buffer, so nothing past the row's end is touched.
    static constexpr bool masked = false;
    static constexpr bool onePass = false;
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    // Rounds the product before adding, so cLow in usualCubeRoot comes out as zero here.
    static double mulAdd(double a, double b, double c) { return a * b + c; }
};

} // namespace

namespace quenzel::detail {

// Entries are positional: sine and cosine rows share a signature, so swapping them would still
// compile.
extern const VectorMath sleefSSE2Math = {
    InstructionSet::sse2,
    "SLEEF SSE2",
    trigonometricRow<Sse2, Sleef_sind2_u35sse2>,
    trigonometricRow<Sse2, Sleef_cosd2_u35sse2>,
    centralSineRow<Sse2, Sleef_sind2_u35sse2>,
    sinCosRow<Sse2, Sleef_sind2_u35sse2, Sleef_cosd2_u35sse2>,
    unaryRow<Sse2, Sleef_expd2_u10sse2>,
    binaryRow<Sse2, Sleef_atan2d2_u35sse2>,
    cubeRootRow<Sse2>,
    powRow<Sse2, Sleef_powd2_u10sse2>,
};

} // namespace quenzel::detail
