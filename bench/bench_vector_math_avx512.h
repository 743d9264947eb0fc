// SLEEF's AVX-512 functions over rows of a multiple of 8 doubles, the peers of
// the layer's AVX-512 path; call them only where the processor has AVX-512
// (F, DQ, VL, BW).
#pragma once

#include <cstddef>

namespace quenzel::bench {

void sleefSinAVX512(const double* x, double* out, size_t n);
void sleefCosAVX512(const double* x, double* out, size_t n);
void sleefExpAVX512(const double* x, double* out, size_t n);
void sleefCubeRootAVX512(const double* x, double* out, size_t n);
void sleefAtan2AVX512(const double* y, const double* x, double* out, size_t n);

/// The hardware's 8-wide division (by a constant) and square root.
void hardwareDivideAVX512(const double* x, double* out, size_t n);
void hardwareSqrtAVX512(const double* x, double* out, size_t n);

} // namespace quenzel::bench
