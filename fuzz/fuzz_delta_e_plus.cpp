// QZL_deltaEPlus on sets of fuzzed shapes and values: the documented checks
// in their order, a 1 × N result, unchanged arguments, every sample's value
// independent of the others (the same as for that sample alone), NaN for a
// non-finite a*, b* difference or lux, and for finite, moderate Lab values a
// finite weighted difference between 0.543 and 1.0 times CIEDE2000.
#include <cmath>
#include <string>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

namespace {

uint64_t rowsOf(const MatrixRef& m) {
    return m ? m->numRows() : 0;
}
uint64_t colsOf(const MatrixRef& m) {
    return m ? m->numCols() : 0;
}

// Mostly the valid row count, sometimes another one or no matrix at all.
uint64_t fuzzedRows(FuzzInput& input, uint64_t valid) {
    const uint8_t b = input.byte();
    return b < 224 ? valid : (b - 224) % 6;
}

// Sample counts that cross the kernels' blocks of 256 now and then.
uint64_t fuzzedSamples(FuzzInput& input) {
    return input.byte() < 240 ? 1 + input.below(24) : 250 + input.below(270);
}

// The exception QZL_deltaEPlus must raise, or an empty name.
std::string expectedReason(const MatrixRef& ref, const MatrixRef& test, const MatrixRef& lux) {
    auto n = [](uint64_t v) { return std::to_string(v); };
    if (rowsOf(ref) != 3) {
        return "Expect reference XYZ to be three-dimensional; instead saw " + n(rowsOf(ref)) +
               " dimensions.";
    }
    if (rowsOf(test) != 3) {
        return "Expect test XYZ to be three-dimensional; instead saw " + n(rowsOf(test)) +
               " dimensions.";
    }
    if (rowsOf(lux) != 1) {
        return "Expect ambient Lux to be one-dimensional; instead saw " + n(rowsOf(lux)) +
               " dimensions.";
    }
    if (colsOf(ref) != colsOf(test) || colsOf(ref) != colsOf(lux)) {
        return "Expect reference XYZ, test XYZ, and ambient Lux to have the same number of "
               "samples, instead saw " +
               n(colsOf(ref)) + ", " + n(colsOf(test)) + ", and " + n(colsOf(lux)) +
               " samples, respectively";
    }
    return "";
}

MatrixRef column(const MatrixRef& m, uint64_t i) {
    MatrixRef one = Matrix::initWithRows(m->numRows(), 1);
    for (uint64_t r = 0; r < m->numRows(); ++r) {
        one->data()[r][0] = m->data()[r][i];
    }
    return one;
}

// Lab values for which CIEDE2000 has no intermediate beyond the range of
// double.
bool moderate(const MatrixRef& lab, uint64_t i) {
    return within(lab->data()[0][i], 1e100) && within(lab->data()[1][i], 1e100) &&
           within(lab->data()[2][i], 1e100);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint64_t n = fuzzedSamples(input);
    const uint64_t refRows = fuzzedRows(input, 3);
    const uint64_t testRows = fuzzedRows(input, 3);
    const uint64_t luxRows = fuzzedRows(input, 1);
    const uint64_t testCols = input.byte() < 240 ? n : 1 + input.below(8);
    const uint64_t luxCols = input.byte() < 240 ? n : 1 + input.below(8);
    // XYZ on the usual scale, lux around the table's 25 to 40.
    const MatrixRef ref = fuzzedMatrix(input, refRows, n, 256.0);
    const MatrixRef test = fuzzedMatrix(input, testRows, testCols, 256.0);
    const MatrixRef lux = fuzzedMatrix(input, luxRows, luxCols, 64.0);
    const std::vector<double> refBefore = snapshot(ref), testBefore = snapshot(test),
                              luxBefore = snapshot(lux);

    const std::string reason = expectedReason(ref, test, lux);
    MatrixRef result;
    bool threw = false;
    guarded([&] { result = QZL_deltaEPlus(ref, test, lux); },
            [&](const QZLException& exception) {
                threw = true;
                expectException(exception, "MatrixDimensionException", reason);
            });
    FUZZ_CHECK(threw == !reason.empty(), "expected %s",
               reason.empty() ? "a result" : reason.c_str());
    FUZZ_CHECK(sameValues(snapshot(ref), refBefore) && sameValues(snapshot(test), testBefore) &&
                   sameValues(snapshot(lux), luxBefore),
               "an argument was changed");
    if (threw) {
        return 0;
    }
    FUZZ_CHECK(result && result->numRows() == 1 && result->numCols() == n, "result is not 1 x %lu",
               static_cast<unsigned long>(n));

    const MatrixRef refLab = QZLUtil_XYZToLab(ref);
    const MatrixRef testLab = QZLUtil_XYZToLab(test);
    const MatrixRef plain = computeDeltaE2000(refLab, testLab);
    // Every sample when there are few; otherwise the ends of the blocks.
    for (uint64_t i = 0; i < n; i += (n <= 24 || i % 256 == 255 || i % 256 == 0) ? 1 : 37) {
        const double v = result->data()[0][i];
        const MatrixRef alone = QZL_deltaEPlus(column(ref, i), column(test, i), column(lux, i));
        FUZZ_CHECK(sameValue(alone->data()[0][0], v), "sample %lu: %.17g in the set, %.17g alone",
                   static_cast<unsigned long>(i), v, alone->data()[0][0]);
        const double deltaA = testLab->data()[1][i] - refLab->data()[1][i];
        const double deltaB = testLab->data()[2][i] - refLab->data()[2][i];
        const double l = lux->data()[0][i];
        if (!std::isfinite(deltaA) || !std::isfinite(deltaB) || !std::isfinite(l)) {
            FUZZ_CHECK(std::isnan(v), "sample %lu without a place in the table gave %.17g",
                       static_cast<unsigned long>(i), v);
            continue;
        }
        if (moderate(refLab, i) && moderate(testLab, i)) {
            const double e = plain->data()[0][i];
            FUZZ_CHECK(std::isfinite(e) && e >= 0.0, "sample %lu: CIEDE2000 of finite Lab is %.17g",
                       static_cast<unsigned long>(i), e);
            FUZZ_CHECK(v >= 0.543 * e * (1 - 1e-12) && v <= e * (1 + 1e-12),
                       "sample %lu: %.17g is not between 0.543 and 1 times %.17g",
                       static_cast<unsigned long>(i), v, e);
        }
    }
    return 0;
}
