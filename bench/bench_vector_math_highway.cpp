// Highway's AVX2 functions over rows, compiled for the static target that
// the compiler flags allow (-march=haswell: AVX2 + FMA).
#include "bench_vector_math_highway.h"

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

namespace hn = hwy::HWY_NAMESPACE;

namespace quenzel::bench {

namespace {

// Takes the vector width from the tag and runs whole vectors only. With 4 lanes and n = 10 it
// stops after element 7 and leaves out[8] and out[9] as they were, so n should be a multiple of
// the width.
template <class F> void overRow(const double* x, double* out, size_t n, F f) {
    const hn::ScalableTag<double> d;
    const size_t lanes = hn::Lanes(d);
    for (size_t i = 0; i + lanes <= n; i += lanes) {
        hn::StoreU(f(d, hn::LoadU(d, x + i)), d, out + i);
    }
}

} // namespace

void highwaySin(const double* x, double* out, size_t n) {
    overRow(x, out, n, [](auto d, auto v) { return hn::Sin(d, v); });
}

void highwayCos(const double* x, double* out, size_t n) {
    overRow(x, out, n, [](auto d, auto v) { return hn::Cos(d, v); });
}

void highwayExp(const double* x, double* out, size_t n) {
    overRow(x, out, n, [](auto d, auto v) { return hn::Exp(d, v); });
}

// For x = 8 the logarithm 2.079 becomes 0.693 after the product, and its exponential is 2. The
// real logarithm needs x > 0, so zero and negative arguments do not get their cube root this way.
void highwayCubeRoot(const double* x, double* out, size_t n) {
    overRow(x, out, n, [](auto d, auto v) {
        return hn::Exp(d, hn::Mul(hn::Log(d, v), hn::Set(d, 1.0 / 3.0)));
    });
}

} // namespace quenzel::bench
