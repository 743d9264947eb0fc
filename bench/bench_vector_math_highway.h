// Highway's functions over rows, for the vector-math benchmark.
#pragma once

#include <cstddef>

namespace quenzel::bench {

void highwaySin(const double* x, double* out, size_t n);
void highwayCos(const double* x, double* out, size_t n);
void highwayExp(const double* x, double* out, size_t n);
/// exp(log(x) / 3): Highway 1.0 has no cube root or pow.
void highwayCubeRoot(const double* x, double* out, size_t n);

} // namespace quenzel::bench
