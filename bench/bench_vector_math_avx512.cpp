// Compiled for AVX-512 (the flags of the library's AVX-512 path).
#include "bench_vector_math_avx512.h"

#include <immintrin.h>
#include <sleef.h>

namespace quenzel::bench {

namespace {

// Goes through the row in whole vectors of 8, with unaligned loads and stores, so the arrays need
// no special alignment. There is no tail loop: n = 12 would start a second step at 8 and touch
// elements 8 to 15, so n must be a multiple of 8. With n = 0 nothing is read or written.
template <auto f> void overRow(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        _mm512_storeu_pd(out + i, f(_mm512_loadu_pd(x + i)));
    }
}

} // namespace

void sleefSinAVX512(const double* x, double* out, size_t n) {
    overRow<Sleef_sind8_u35avx512f>(x, out, n);
}

void sleefCosAVX512(const double* x, double* out, size_t n) {
    overRow<Sleef_cosd8_u35avx512f>(x, out, n);
}

void sleefExpAVX512(const double* x, double* out, size_t n) {
    overRow<Sleef_expd8_u10avx512f>(x, out, n);
}

void sleefCubeRootAVX512(const double* x, double* out, size_t n) {
    overRow<Sleef_cbrtd8_u35avx512f>(x, out, n);
}

// Has its own loop because overRow passes one input. y goes first, as in std::atan2, and swapping
// the two would give a different angle.
void sleefAtan2AVX512(const double* y, const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        _mm512_storeu_pd(out + i,
                         Sleef_atan2d8_u35avx512f(_mm512_loadu_pd(y + i), _mm512_loadu_pd(x + i)));
    }
}

void hardwareDivideAVX512(const double* x, double* out, size_t n) {
    const __m512d divisor = _mm512_set1_pd(1.0473);
    for (size_t i = 0; i < n; i += 8) {
        _mm512_storeu_pd(out + i, _mm512_div_pd(_mm512_loadu_pd(x + i), divisor));
    }
}

// Mask 0xFF selects all 8 lanes, so none is zeroed.
void hardwareSqrtAVX512(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        // The masked form: GCC 12 warns of the plain one's undefined source.
        _mm512_storeu_pd(out + i, _mm512_maskz_sqrt_pd(0xFF, _mm512_loadu_pd(x + i)));
    }
}

} // namespace quenzel::bench
