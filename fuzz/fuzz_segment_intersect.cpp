// segment_intersect with fuzzed points: parallel lines (denominator exactly
// 0) give false and (NaN, NaN); otherwise the point of the two lines, the
// same bit for bit whichever segment comes first and whichever way each one
// runs, and true exactly when it lies in both bounding boxes widened by 1e-11
// (a NaN coordinate of a box ignored, a NaN point passing).
#include <cmath>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

namespace {

// The orders give the same point up to the sign of a zero coordinate: a
// numerator a − b becomes b − a, and +0 stays +0 while the denominator
// changes sign.
bool samePoint(double a, double b) {
    return sameValue(a, b) || (a == 0.0 && b == 0.0);
}

bool inBox(double v, double a, double b) {
    const double low = std::isnan(a) ? b : std::isnan(b) ? a : std::fmin(a, b);
    const double high = std::isnan(a) ? b : std::isnan(b) ? a : std::fmax(a, b);
    return !(v < low - 1e-11) && !(v > high + 1e-11);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    double p[8];
    for (double& v : p) {
        const uint8_t kind = input.byte();
        // Small integers make exact crossings, shared endpoints and parallels.
        v = kind < 96    ? static_cast<double>(kind % 9) - 4.0
            : kind < 192 ? input.ordinary(100.0)
                         : input.value(100.0);
    }
    const double* p1 = p;
    const double* p2 = p + 2;
    const double* q1 = p + 4;
    const double* q2 = p + 6;
    double out[2] = {1.5, 2.5};
    const bool result = segment_intersect(p1, p2, q1, q2, out);

    const double d = (p1[1] - p2[1]) * (q2[0] - q1[0]) - (q1[1] - q2[1]) * (p2[0] - p1[0]);
    if (d == 0.0) {
        FUZZ_CHECK(!result && std::isnan(out[0]) && std::isnan(out[1]),
                   "parallel lines gave %s and (%.17g, %.17g)", result ? "true" : "false", out[0],
                   out[1]);
        return 0;
    }
    const bool expected = inBox(out[0], p1[0], p2[0]) && inBox(out[0], q1[0], q2[0]) &&
                          inBox(out[1], p1[1], p2[1]) && inBox(out[1], q1[1], q2[1]);
    FUZZ_CHECK(result == expected, "(%.17g, %.17g) gave %s", out[0], out[1],
               result ? "true" : "false");
    const double* orders[][4] = {
        {q1, q2, p1, p2}, {p2, p1, q1, q2}, {p1, p2, q2, q1}, {q2, q1, p2, p1}};
    for (const auto& order : orders) {
        double other[2];
        const bool again = segment_intersect(order[0], order[1], order[2], order[3], other);
        FUZZ_CHECK(again == result && samePoint(other[0], out[0]) && samePoint(other[1], out[1]),
                   "another order of the same segments gave %s (%.17g, %.17g), not %s (%.17g, "
                   "%.17g)",
                   again ? "true" : "false", other[0], other[1], result ? "true" : "false", out[0],
                   out[1]);
    }
    return 0;
}
