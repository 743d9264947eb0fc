// linear_interpolation with fuzzed tables and queries against its documented
// behaviour: false without writing anything for abscissae that do not
// strictly increase; otherwise the queries before the first one without a
// segment (below x[0], at or past the last abscissa, NaN) are written with
// the segment j where x[j] ≤ q < x[j + 1] and a value between y[j] and
// y[j + 1], and the rest are left alone.
#include <cmath>
#include <memory>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint64_t n = input.below(12);
    const uint64_t nq = input.below(24);
    const bool increasing = input.flag();
    std::unique_ptr<double[]> x(new double[n]);
    std::unique_ptr<double[]> y(new double[n]);
    std::unique_ptr<double[]> xq(new double[nq]);
    std::unique_ptr<double[]> yq(new double[nq]);
    std::unique_ptr<uint64_t[]> idx(new uint64_t[nq]);
    double abscissa = input.ordinary(4.0);
    for (uint64_t i = 0; i < n; ++i) {
        if (increasing) {
            x[i] = abscissa;
            abscissa += std::fabs(input.ordinary(2.0));
        } else {
            x[i] = input.value(4.0);
        }
        y[i] = input.value(100.0);
    }
    for (uint64_t k = 0; k < nq; ++k) {
        xq[k] = input.byte() < 200 ? input.ordinary(8.0) : input.value(8.0);
        yq[k] = -7.5;
        idx[k] = 987654321;
    }
    const bool result =
        linear_interpolation(x.get(), y.get(), n, xq.get(), yq.get(), idx.get(), nq);

    bool strictlyIncreasing = true;
    for (uint64_t i = 0; i + 1 < n; ++i) {
        strictlyIncreasing = strictlyIncreasing && x[i + 1] - x[i] > 0.0;
    }
    uint64_t answered = nq;
    if (!strictlyIncreasing) {
        answered = 0;
    } else {
        for (uint64_t k = 0; k < nq; ++k) {
            const double q = xq[k];
            if (n < 2 || !(q >= x[0]) || !(q < x[n - 1])) {
                answered = k;
                break;
            }
        }
    }
    FUZZ_CHECK(result == (strictlyIncreasing && answered == nq),
               "returned %s, but %lu of %lu queries have a segment", result ? "true" : "false",
               static_cast<unsigned long>(answered), static_cast<unsigned long>(nq));
    for (uint64_t k = 0; k < nq; ++k) {
        if (k >= answered) {
            FUZZ_CHECK(yq[k] == -7.5 && idx[k] == 987654321, "query %lu was written",
                       static_cast<unsigned long>(k));
            continue;
        }
        const uint64_t j = idx[k];
        FUZZ_CHECK(j + 1 < n && x[j] <= xq[k] && xq[k] < x[j + 1], "query %.17g got segment %lu",
                   xq[k], static_cast<unsigned long>(j));
        // The formula's differences stay finite for a table of moderate numbers.
        const bool moderate = within(x[j], 1e300) && within(x[j + 1], 1e300) &&
                              within(y[j], 1e300) && within(y[j + 1], 1e300);
        if (moderate) {
            FUZZ_CHECK(between(yq[k], y[j], y[j + 1]),
                       "query %.17g: %.17g is not between %.17g and %.17g", xq[k], yq[k], y[j],
                       y[j + 1]);
        }
    }
    return 0;
}
