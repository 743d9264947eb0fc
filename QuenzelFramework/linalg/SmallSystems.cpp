// LU factorisation, solution and condition number of small dense systems,
// specialised by size.
#include "linalg/SmallSystems.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

namespace {

// f(Order) with Order a std::integral_constant: the sensors' 4 and 5 channels
// fixed at compile time, so that the loops over them unroll, and 0 for any
// other n, which the templates below then read at run time.
template <class F> decltype(auto) withOrder(uint64_t n, F&& f) {
    switch (n) {
    case 4:
        return f(std::integral_constant<uint64_t, 4>{});
    case 5:
        return f(std::integral_constant<uint64_t, 5>{});
    default:
        return f(std::integral_constant<uint64_t, 0>{});
    }
}

// N > 0 is the order fixed at compile time (withOrder); 0 leaves it to
// `order`.
template <uint64_t N> bool factor(double* a, uint64_t* pivots, uint64_t order) {
    const uint64_t n = N > 0 ? N : order;
    for (uint64_t col = 0; col < n; ++col) {
        uint64_t pivot = col;
        double largest = std::fabs(a[col * n + col]);
        for (uint64_t r = col + 1; r < n; ++r) {
            if (std::fabs(a[r * n + col]) > largest) {
                largest = std::fabs(a[r * n + col]);
                pivot = r;
            }
        }
        pivots[col] = pivot;
        if (a[pivot * n + col] == 0.0) {
            return false;
        }
        if (pivot != col) {
            std::swap_ranges(a + col * n + col, a + col * n + n, a + pivot * n + col);
        }
        const double* pivotRow = a + col * n;
        const double pivotValue = pivotRow[col];
        const bool useReciprocal = std::fabs(pivotValue) >= DBL_MIN;
        const double reciprocal = 1.0 / pivotValue;
        for (uint64_t r = col + 1; r < n; ++r) {
            double* row = a + r * n;
            const double multiplier = useReciprocal ? row[col] * reciprocal : row[col] / pivotValue;
            row[col] = multiplier;
            for (uint64_t j = col + 1; j < n; ++j) {
                row[j] -= multiplier * pivotRow[j];
            }
        }
    }
    return true;
}

// c ← L⁻¹·P·c, the steps applied in the order factor() took them.
template <uint64_t N>
void forward(const double* lu, const uint64_t* pivots, double* c, uint64_t order) {
    const uint64_t n = N > 0 ? N : order;
    for (uint64_t col = 0; col < n; ++col) {
        std::swap(c[col], c[pivots[col]]);
        for (uint64_t r = col + 1; r < n; ++r) {
            c[r] -= lu[r * n + col] * c[col];
        }
    }
}

template <uint64_t N>
void solve(const double* lu, const uint64_t* pivots, double* c, uint64_t order) {
    const uint64_t n = N > 0 ? N : order;
    forward<N>(lu, pivots, c, n);
    for (uint64_t col = n; col-- > 0;) {
        double sum = c[col];
        for (uint64_t j = col + 1; j < n; ++j) {
            sum -= lu[col * n + j] * c[j];
        }
        c[col] = sum / lu[col * n + col];
    }
}

// ‖a⁻¹‖₁ from the columns a⁻¹·e, all formed at once: column e of `inverse`
// (n × n scratch) is solved as solve() would, but multiplied by the
// reciprocals of U's diagonal: only the norm's magnitude matters.
template <uint64_t N>
double inverseNorm(const double* lu, const uint64_t* pivots, double* inverse, uint64_t order) {
    const uint64_t n = N > 0 ? N : order;
    // Row r holds element r of every column; the unit columns in P's order.
    std::fill(inverse, inverse + n * n, 0.0);
    for (uint64_t e = 0; e < n; ++e) {
        inverse[e * n + e] = 1.0;
    }
    for (uint64_t col = 0; col < n; ++col) {
        if (pivots[col] != col) {
            std::swap_ranges(inverse + col * n, inverse + col * n + n, inverse + pivots[col] * n);
        }
        for (uint64_t r = col + 1; r < n; ++r) {
            const double multiplier = lu[r * n + col];
            for (uint64_t e = 0; e < n; ++e) {
                inverse[r * n + e] -= multiplier * inverse[col * n + e];
            }
        }
    }
    for (uint64_t col = n; col-- > 0;) {
        const double reciprocal = 1.0 / lu[col * n + col];
        for (uint64_t j = col + 1; j < n; ++j) {
            const double u = lu[col * n + j];
            for (uint64_t e = 0; e < n; ++e) {
                inverse[col * n + e] -= u * inverse[j * n + e];
            }
        }
        for (uint64_t e = 0; e < n; ++e) {
            inverse[col * n + e] *= reciprocal;
        }
    }
    return quenzel::detail::oneNorm(inverse, n);
}

} // namespace

bool quenzel::detail::factorInPlace(double* a, uint64_t* pivots, uint64_t n) {
    return withOrder(n, [&](auto order) { return factor<order>(a, pivots, n); });
}

void quenzel::detail::solveFactored(const double* lu, const uint64_t* pivots, double* c,
                                    uint64_t n) {
    withOrder(n, [&](auto order) { solve<order>(lu, pivots, c, n); });
}

double quenzel::detail::oneNorm(const double* a, uint64_t n) {
    double norm = 0.0;
    for (uint64_t c = 0; c < n; ++c) {
        double sum = 0.0;
        for (uint64_t r = 0; r < n; ++r) {
            sum += std::fabs(a[r * n + c]);
        }
        norm = std::isnan(sum) || sum > norm ? sum : norm;
    }
    return norm;
}

double quenzel::detail::reciprocalCondition(double normA, const double* lu, const uint64_t* pivots,
                                            double* inverse, uint64_t n) {
    const double normInverse =
        withOrder(n, [&](auto order) { return inverseNorm<order>(lu, pivots, inverse, n); });
    return 1.0 / (normA * normInverse);
}
