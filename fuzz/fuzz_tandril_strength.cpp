// QZL_configureForTandrilStrength and QZL_applyTandrilStrength with fuzzed
// strengths and ambient sets: a strength outside [0, 1) (NaN included) is
// refused and keeps the configuration in force; an application gives exactly
// what the pipeline gives with the configured tables, or no result; every
// sample's value is what it gets alone, and a set fails when one of its
// samples fails alone; Y is the ambient's own; plausible ambients give finite
// display whites.
#include <cmath>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

namespace {

// Configures a strength, applies it to a fuzzed ambient set and recomputes the result from tables
// generated directly for the same strength. The configuration outlives a call, so each input first
// sets its own, sometimes followed by a second attempt that may be refused. The application is
// then compared with the direct pipeline for the whole set, and the pipeline is run on single
// columns to show that samples do not influence each other. Last come the properties of a
// successful result: its shape, an unchanged Y and finite values for plausible ambients.
MatrixRef column(const MatrixRef& m, uint64_t i) {
    MatrixRef one = Matrix::initWithRows(m->numRows(), 1);
    for (uint64_t r = 0; r < m->numRows(); ++r) {
        one->data()[r][0] = m->data()[r][i];
    }
    return one;
}

bool plausible(const MatrixRef& xyz, uint64_t i) {
    for (uint64_t r = 0; r < 3; ++r) {
        const double v = xyz->data()[r][i];
        // Written as a negated range so that NaN, which fails both comparisons, counts as
        // implausible.
        if (!(v >= 1e-3 && v <= 1e6)) {
            return false;
        }
    }
    return true;
}

std::string strengthReason(double strength) {
    // Room for %f of the largest double, which takes 309 digits before the point, along with the
    // sentence around it.
    char text[512];
    std::snprintf(text, sizeof text,
                  "Tandril strength should be on the interval [0, 1); instead saw %f.", strength);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The unconfigured state can be seen only once per process, since each input leaves a
    // configuration behind for the next.
    static bool firstCall = true;
    FuzzInput input(data, size);
    if (firstCall) {
        firstCall = false;
        const MatrixRef probe = Matrix::initWithRows(3, 1);
        FUZZ_CHECK(QZL_applyTandrilStrength(probe) == nullptr,
                   "an application before any configuration gave a result");
    }

    // Thousandths from 0 to 0.999 stay inside [0, 1), so the configuration below must be accepted
    // and needs no guard.
    const double strength = static_cast<double>(input.below(1000)) / 1000.0;
    const bool useOffset = input.flag();
    QZL_configureForTandrilStrength(strength, useOffset);
    // A refused configuration in between must change nothing.
    if (input.flag()) {
        const double bad = input.value(2.0);
        bool threw = false;
        guarded([&] { QZL_configureForTandrilStrength(bad, input.flag()); },
                [&](const QZLException& exception) {
                    threw = true;
                    expectException(exception, "ValueRangeException", strengthReason(bad));
                });
        // The fuzzed strength may turn out valid. NaN fails both comparisons and so belongs to the
        // refused ones.
        const bool valid = bad >= 0.0 && bad < 1.0;
        FUZZ_CHECK(threw == !valid, "strength %.17g %s", bad, valid ? "refused" : "accepted");
        // An accepted strength has replaced the first one, which is put back. After a refusal
        // nothing is restored, so the comparison with the pipeline below shows whether the first
        // configuration survived.
        if (valid) {
            QZL_configureForTandrilStrength(strength, useOffset);
        }
    }

    const uint8_t shape = input.byte();
    // Most inputs get three rows. The shape bytes 232 to 255 spread over 0 to 5 rows: 232 gives 0
    // and 235 gives 3 again.
    const uint64_t rows = shape < 232 ? 3 : (shape - 232) % 6;
    // Either 1 to 16 samples, few enough to try each alone, or 250 to 519 for a large set.
    const uint64_t n = input.byte() < 240 ? 1 + input.below(16) : 250 + input.below(270);
    const MatrixRef xyz = fuzzedMatrix(input, rows, n, 256.0);
    const std::vector<double> before = snapshot(xyz);
    MatrixRef result;
    bool threw = false;
    guarded([&] { result = QZL_applyTandrilStrength(xyz); },
            [&](const QZLException& exception) {
                threw = true;
                expectException(exception, "MatrixDimensionException",
                                "Expect XYZ to be three-dimensional; instead saw " +
                                    std::to_string(rows) + " dimensions.");
            });
    FUZZ_CHECK(threw == (rows != 3), "a %lu-row set %s", static_cast<unsigned long>(rows),
               threw ? "was refused" : "was accepted");
    // Stands before the early return, so a refused set must be left unchanged too.
    FUZZ_CHECK(sameValues(snapshot(xyz), before), "the ambient set was changed");
    if (threw) {
        return 0;
    }

    // Without the offset both parts are zero, which is what the configured application must then
    // match.
    const OffsetPair offset = useOffset ? generateKSFOffset(strength) : OffsetPair{0.0, 0.0};
    const MatrixRef polygon = generateAdaptedPolygon(strength);
    const MatrixRef lut = generateAdaptedLUT(strength);
    const MatrixRef direct =
        computeTandrilAdaptedXYZ(xyz, polygon, lut, offset.offsetA, offset.offsetB);
    FUZZ_CHECK((direct == nullptr) == (result == nullptr) &&
                   (!result || sameValues(snapshot(result), snapshot(direct))),
               "the application differs from the pipeline with the configured tables");

    bool anyAloneFails = false;
    // Small sets are tried sample by sample, large ones at every 23rd: 250 samples give the 11
    // indices 0, 23 and so on to 230.
    for (uint64_t i = 0; i < n; i += n <= 16 ? 1 : 23) {
        const MatrixRef alone =
            computeTandrilAdaptedXYZ(column(xyz, i), polygon, lut, offset.offsetA, offset.offsetB);
        anyAloneFails = anyAloneFails || alone == nullptr;
        if (!result || !alone) {
            continue;
        }
        for (uint64_t r = 0; r < 3; ++r) {
            FUZZ_CHECK(sameValue(result->data()[r][i], alone->data()[r][0]),
                       "sample %lu row %lu: %.17g in the set, %.17g alone",
                       static_cast<unsigned long>(i), static_cast<unsigned long>(r),
                       result->data()[r][i], alone->data()[r][0]);
        }
    }
    FUZZ_CHECK(!(anyAloneFails && result), "a set succeeded although one of its samples fails");
    // For more than 16 samples the failing one may be among those not tried, so a failure without
    // a culprit is accepted there.
    FUZZ_CHECK(result || anyAloneFails || n > 16, "a set failed although each sample succeeds");
    if (!result) {
        return 0;
    }
    FUZZ_CHECK(result->numRows() == 3 && result->numCols() == n, "result of the wrong shape");
    for (uint64_t i = 0; i < n; ++i) {
        FUZZ_CHECK(sameValue(result->data()[1][i], xyz->data()[1][i]),
                   "sample %lu: Y %.17g is not the ambient's %.17g", static_cast<unsigned long>(i),
                   result->data()[1][i], xyz->data()[1][i]);
        // Extreme ambients may overflow, so finite X and Z are demanded only in the plausible
        // range. Y needs no such check, being equal to the ambient's.
        if (plausible(xyz, i)) {
            FUZZ_CHECK(std::isfinite(result->data()[0][i]) && std::isfinite(result->data()[2][i]),
                       "sample %lu (%.17g, %.17g, %.17g) gave X %.17g, Z %.17g",
                       static_cast<unsigned long>(i), xyz->data()[0][i], xyz->data()[1][i],
                       xyz->data()[2][i], result->data()[0][i], result->data()[2][i]);
        }
    }
    return 0;
}
