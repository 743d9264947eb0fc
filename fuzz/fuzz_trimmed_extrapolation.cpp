// trimmedExtrapolation with fuzzed values and positions (NaN, infinite, huge,
// out of order): nothing is read or written outside the arrays (the sanitizer
// sees the exact allocations); indices below the first position or above the
// last are 0; with non-decreasing finite positions an index inside the range
// is interpolated between the neighbouring values, so it lies between them.
#include <cmath>
#include <memory>
#include <vector>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint64_t count = 1 + input.below(24);
    const uint64_t outputCount = input.below(40);
    const bool sorted = input.flag();
    // Exactly sized heap arrays, so that a stray access is caught.
    std::unique_ptr<double[]> values(new double[count]);
    std::unique_ptr<double[]> positions(new double[count]);
    std::unique_ptr<double[]> output(new double[outputCount + 1]);
    for (uint64_t i = 0; i < count; ++i) {
        values[i] = input.value(1000.0);
    }
    // Positions around the output's indices, climbing when sorted.
    double position = input.ordinary(48.0);
    for (uint64_t i = 0; i < count; ++i) {
        if (sorted) {
            positions[i] = position;
            position += std::fabs(input.ordinary(8.0));
        } else {
            positions[i] = input.byte() < 128 ? input.ordinary(48.0) : input.value(48.0);
        }
    }
    const double sentinel = 12345.678;
    output[outputCount] = sentinel;
    trimmedExtrapolation(values.get(), positions.get(), count, output.get(), outputCount);
    FUZZ_CHECK(sameValue(output[outputCount], sentinel), "written past outputCount");

    const double first = positions[0];
    const double last = positions[count - 1];
    for (uint64_t k = 0; k < outputCount; ++k) {
        const double x = static_cast<double>(k);
        const double v = output[k];
        if (std::isnan(first) || std::isnan(last) || x < first || x > last) {
            FUZZ_CHECK(v == 0.0, "index %lu outside [%.17g, %.17g] holds %.17g",
                       static_cast<unsigned long>(k), first, last, v);
            continue;
        }
        if (!sorted) {
            continue;
        }
        // The value at an input position, or between the two values around k.
        uint64_t m = 0;
        while (m + 1 < count && !(x <= positions[m + 1])) {
            ++m;
        }
        const double a = x == first ? values[0] : values[m];
        const double b = x == first ? values[0] : values[m + 1 < count ? m + 1 : m];
        if (!within(a, 1e300) || !within(b, 1e300)) {
            continue;
        }
        // The formula rounds (b − a)·(k − p_m) before dividing by p_m+1 − p_m,
        // which magnifies an absolute rounding error among denormals.
        const double gap = m + 1 < count ? positions[m + 1] - positions[m] : 1.0;
        FUZZ_CHECK(between(v, a, b, 1.0 + 1.0 / std::fmin(1.0, gap)),
                   "index %lu: %.17g is not between %.17g and %.17g", static_cast<unsigned long>(k),
                   v, a, b);
    }
    return 0;
}
