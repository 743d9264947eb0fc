// The estimation's per-sample systems: the condition number that decides
// whether a sample counts as singular, and the solve, against LAPACK's
// inverse through Matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "linalg/SmallSystems.h"
#include "quenzel/Matrix.h"

namespace {

// The entry in row r and column c is a[r * n + c], and a holds n * n values; the tests below index
// it by hand in that layout and hand a.data() to the routines together with n.
struct System {
    std::vector<double> a; // row-major
    uint64_t n;
};

// Random systems: partial pivoting swaps rows at several steps in most.
std::vector<System> pivotingSystems() {
    // The fixed seed gives the same 1000 systems (five orders times 200) to both tests that call
    // this, which keeps the count of swapping systems checked below repeatable.
    std::mt19937_64 generator(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<System> systems;
    for (uint64_t n : {2u, 3u, 4u, 5u, 6u}) {
        for (int k = 0; k < 200; ++k) {
            System s{std::vector<double>(n * n), n};
            for (double& v : s.a) {
                v = value(generator);
            }
            systems.push_back(s);
        }
    }
    return systems;
}

// 1 / (‖a‖₁ ‖a⁻¹‖₁) with LAPACK's inverse.
double lapackReciprocalCondition(const System& s) {
    // inverse() overwrites its matrix, so it works on a copy; s.a must stay intact for the norm in
    // the return line.
    const MatrixRef m = Matrix::initWithRows(s.n, s.n);
    std::copy(s.a.begin(), s.a.end(), m->dataBuffer());
    // An ASSERT here would not compile, because it returns without a value.
    EXPECT_TRUE(m->inverse());
    double normInverse = 0.0;
    for (uint64_t c = 0; c < s.n; ++c) {
        // The 1-norm is the largest column sum of magnitudes: for rows (1, -2) and (3, 4) the sums
        // are 4 and 6, so the norm is 6.
        double sum = 0.0;
        for (uint64_t r = 0; r < s.n; ++r) {
            sum += std::fabs(m->data()[r][c]);
        }
        normInverse = std::max(normInverse, sum);
    }
    return 1.0 / (quenzel::detail::oneNorm(s.a.data(), s.n) * normInverse);
}

TEST(SmallSystems, ConditionNumberIsTheInverseNormsEvenWhenRowsSwapAtEveryStep) {
    int swapsAtSeveralSteps = 0;
    for (const System& s : pivotingSystems()) {
        std::vector<double> lu = s.a;
        std::vector<uint64_t> pivots(s.n);
        std::vector<double> scratch(s.n * s.n);
        // The norm comes from the untouched s.a, since lu is overwritten by the factorisation in
        // the next step.
        const double normA = quenzel::detail::oneNorm(s.a.data(), s.n);
        ASSERT_TRUE(quenzel::detail::factorInPlace(lu.data(), pivots.data(), s.n));
        int swaps = 0;
        for (uint64_t col = 0; col < s.n; ++col) {
            swaps += pivots[col] != col;
        }
        swapsAtSeveralSteps += swaps > 1;
        const double rcond = quenzel::detail::reciprocalCondition(normA, lu.data(), pivots.data(),
                                                                  scratch.data(), s.n);
        const double expected = lapackReciprocalCondition(s);
        EXPECT_NEAR(rcond, expected, 1e-10 * expected) << "order " << s.n;
    }
    // The cases that matter: several swaps, where a mispermuted inverse shows.
    EXPECT_GT(swapsAtSeveralSteps, 300);
}

TEST(SmallSystems, SolveGivesTheSystemsSolution) {
    for (const System& s : pivotingSystems()) {
        std::vector<double> lu = s.a;
        std::vector<uint64_t> pivots(s.n);
        ASSERT_TRUE(quenzel::detail::factorInPlace(lu.data(), pivots.data(), s.n));
        std::vector<double> x(s.n);
        for (uint64_t i = 0; i < s.n; ++i) {
            // The solution is chosen first, as 1, 2, ..., n, and c is then built as A x, so the
            // answer is known without a second solver.
            x[i] = 1.0 + static_cast<double>(i);
        }
        std::vector<double> c(s.n, 0.0);
        for (uint64_t r = 0; r < s.n; ++r) {
            for (uint64_t k = 0; k < s.n; ++k) {
                c[r] += s.a[r * s.n + k] * x[k];
            }
        }
        quenzel::detail::solveFactored(lu.data(), pivots.data(), c.data(), s.n);
        const double rcond = lapackReciprocalCondition(s);
        for (uint64_t i = 0; i < s.n; ++i) {
            // The allowed error grows with the condition number: rcond 1e-3 at order 4 allows
            // 1e-13 / 1e-3 * 4 = 4e-10.
            EXPECT_NEAR(c[i], x[i], 1e-13 / rcond * static_cast<double>(s.n)) << "order " << s.n;
        }
    }
}

// In the equal-rows case, elimination turns row 1 into zeros; the row swap at the next step leaves
// that 0 as the last pivot. A NaN still factors, so callers have to look at the condition number
// to notice it.
TEST(SmallSystems, ExactZeroPivotIsSingularAndNaNPropagates) {
    struct Case {
        const char* name;
        std::vector<double> a;
        bool factors;
        bool nanCondition;
    };
    const double nan = std::nan("");
    for (const Case& c : std::vector<Case>{
             {"zero column", {1, 0, 2, 0}, false, false},
             {"equal rows", {1, 2, 3, 1, 2, 3, 0, 1, 5}, false, false},
             {"NaN entry", {1, nan, 2, 3}, true, true},
         }) {
        const auto n = static_cast<uint64_t>(std::lround(std::sqrt(c.a.size())));
        std::vector<double> lu = c.a;
        std::vector<uint64_t> pivots(n);
        std::vector<double> scratch(n * n);
        const double normA = quenzel::detail::oneNorm(c.a.data(), n);
        const bool factors = quenzel::detail::factorInPlace(lu.data(), pivots.data(), n);
        EXPECT_EQ(factors, c.factors) << c.name;
        if (factors) {
            EXPECT_EQ(std::isnan(quenzel::detail::reciprocalCondition(
                          normA, lu.data(), pivots.data(), scratch.data(), n)),
                      c.nanCondition)
                << c.name;
        }
    }
}

} // namespace
