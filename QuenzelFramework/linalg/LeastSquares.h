// Linear least squares of a few unknowns over many equations by the singular
// value decomposition (one-sided Jacobi), for the calibration fits: accurate
// to the design's own condition, where the normal equations square it.
#pragma once

#include <cstdint>
#include <vector>

namespace quenzel::detail {

/// The singular value decomposition D = U Σ Vᵀ of an m × n design (m ≥ n),
/// kept in the form the solution needs.
struct JacobiSVD {
    uint64_t m = 0, n = 0;
    /// Column j of U Σ (m values each, columns one after another).
    std::vector<double> scaledU;
    /// V, n × n, row-major.
    std::vector<double> v;
    /// σ_j, the length of column j of scaledU.
    std::vector<double> sigma;

    /// The ratio of the largest to the smallest singular value: infinity
    /// for a rank-deficient design, NaN when the design held a NaN.
    double condition() const;

    /// x minimising ‖D x − b‖: x = V Σ⁻² (U Σ)ᵀ b, for b of m values, into x
    /// of n values. Only meaningful for a finite condition().
    void solve(const double* b, double* x) const;
};

/// Decomposes the m × n design given as its n columns of m values each, one
/// after another (`columns`, m · n values), by one-sided Jacobi rotations
/// of column pairs until every pair is orthogonal to within m · DBL_EPSILON
/// of its lengths (at most 60 sweeps; a handful for n ≤ 5). Throws
/// std::bad_alloc when storage is exhausted.
JacobiSVD jacobiSVD(std::vector<double> columns, uint64_t m, uint64_t n);

} // namespace quenzel::detail
