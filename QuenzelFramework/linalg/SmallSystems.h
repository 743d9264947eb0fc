// Dense linear systems of a few unknowns (the estimation's per-sample normal
// equations, one unknown per sensor channel): factorisation, solution and
// exact condition number.
#pragma once

#include <cstdint>

namespace quenzel::detail {

/// Factors the n × n row-major matrix `a` in place as P·a = L·U by Gaussian
/// elimination with partial pivoting: U on and above the diagonal, the
/// multipliers of L below it, and in pivots[col] the row swapped into row
/// `col` at step `col`. Rows are swapped from column `col` on only, so each
/// multiplier stays with the step that formed it. Multipliers are formed by
/// the reciprocal of the pivot unless it is subnormal, as LAPACK's dgetf2
/// forms them, so that both meet the same exact zeros. Returns false on an
/// exact zero pivot (the case LU factorisation reports as singular; `a` is
/// then partly factored). A NaN pivot is not zero: it propagates.
bool factorInPlace(double* a, uint64_t* pivots, uint64_t n);

/// Replaces c (n values) by a⁻¹·c, from the factors and pivots that
/// factorInPlace left of a, by forward and back substitution, dividing by
/// each diagonal element of U.
void solveFactored(const double* lu, const uint64_t* pivots, double* c, uint64_t n);

/// The 1-norm of the n × n row-major matrix a, its largest column sum of
/// absolute values; NaN when a holds a NaN.
double oneNorm(const double* a, uint64_t n);

/// The reciprocal condition number 1 / (‖a‖₁ · ‖a⁻¹‖₁), from `normA` (the
/// oneNorm of a) and the factors and pivots of a; a⁻¹ is formed whole in
/// `inverse` (n × n doubles of scratch), so the norm is exact to rounding
/// rather than estimated as LAPACK's dgecon does: the systems are a few
/// unknowns wide. NaN when a held a NaN.
double reciprocalCondition(double normA, const double* lu, const uint64_t* pivots, double* inverse,
                           uint64_t n);

} // namespace quenzel::detail
