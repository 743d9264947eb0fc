// Linear least squares by the one-sided Jacobi SVD, for the calibration
// fits.
#include "linalg/LeastSquares.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace quenzel::detail {

namespace {

double dot(const double* a, const double* b, uint64_t m) {
    double sum = 0.0;
    for (uint64_t i = 0; i < m; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

} // namespace

JacobiSVD jacobiSVD(std::vector<double> columns, uint64_t m, uint64_t n) {
    JacobiSVD svd;
    svd.m = m;
    svd.n = n;
    // V starts as the identity, so that columns = D · V holds before the first rotation; each
    // later step must preserve it.
    svd.v.assign(n * n, 0.0);
    for (uint64_t j = 0; j < n; ++j) {
        svd.v[j * n + j] = 1.0;
    }
    const double tolerance = static_cast<double>(m) * DBL_EPSILON;
    constexpr int kMaxSweeps = 60;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        bool rotated = false;
        for (uint64_t p = 0; p + 1 < n; ++p) {
            for (uint64_t q = p + 1; q < n; ++q) {
                double* gp = columns.data() + p * m;
                double* gq = columns.data() + q * m;
                const double alpha = dot(gp, gp, m);
                const double beta = dot(gq, gq, m);
                const double gamma = dot(gp, gq, m);
                // A NaN fails this test and is left to the condition number.
                if (!(std::fabs(gamma) > tolerance * std::sqrt(alpha * beta))) {
                    // A zero column gives gamma = 0 against a threshold of 0 and is skipped here,
                    // so the division by gamma below never sees zero.
                    continue;
                }
                rotated = true;
                const double zeta = (beta - alpha) / (2.0 * gamma);
                // The smaller root of t² + 2ζt − 1 = 0, so |t| ≤ 1 and the rotation stays within
                // 45°. Columns (1, 0) and (1, 1) give ζ = 0.5 and t ≈ 0.618, and become (0.325,
                // −0.526) and (1.376, 0.851), whose dot product is 0.
                const double t =
                    std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = c * t;
                for (uint64_t i = 0; i < m; ++i) {
                    const double a = gp[i];
                    const double b = gq[i];
                    gp[i] = c * a - s * b;
                    gq[i] = s * a + c * b;
                }
                // V takes the same rotation in its columns p and q; without it, columns = D · V
                // would break.
                for (uint64_t i = 0; i < n; ++i) {
                    const double a = svd.v[i * n + p];
                    const double b = svd.v[i * n + q];
                    svd.v[i * n + p] = c * a - s * b;
                    svd.v[i * n + q] = s * a + c * b;
                }
            }
        }
        // A later rotation can disturb a pair already made orthogonal, so only a whole sweep
        // without rotations ends the loop early.
        if (!rotated) {
            break;
        }
    }
    svd.sigma.resize(n);
    for (uint64_t j = 0; j < n; ++j) {
        const double* g = columns.data() + j * m;
        svd.sigma[j] = std::sqrt(dot(g, g, m));
    }
    svd.scaledU = std::move(columns);
    return svd;
}

double JacobiSVD::condition() const {
    double largest = 0.0;
    double smallest = std::numeric_limits<double>::infinity();
    for (const double s : sigma) {
        // std::max and std::min would drop a NaN in this argument order, since comparisons with it
        // are false, hence the early return.
        if (std::isnan(s)) {
            return s;
        }
        largest = std::max(largest, s);
        smallest = std::min(smallest, s);
    }
    return smallest > 0.0 ? largest / smallest : std::numeric_limits<double>::infinity();
}

void JacobiSVD::solve(const double* b, double* x) const {
    // x is cleared before b is read, so the two must not overlap.
    std::fill(x, x + n, 0.0);
    for (uint64_t j = 0; j < n; ++j) {
        // (U Σ)ᵀ b / σ² = Uᵀ b / σ, then V times that.
        const double coefficient = dot(scaledU.data() + j * m, b, m) / (sigma[j] * sigma[j]);
        for (uint64_t i = 0; i < n; ++i) {
            x[i] += v[i * n + j] * coefficient;
        }
    }
}

} // namespace quenzel::detail
