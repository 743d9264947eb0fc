// QZL_respToXYZ on small Spectra and count sets of fuzzed shapes and values:
// the documented checks in their order (null Spectra counting as no spectra
// and no wavelengths), the empty-training and zero-count refusals of the estimation, the
// products' refusal of filled slots without storage, a 3 × N result or none,
// and arguments left as they were.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"

using namespace quenzel::fuzz;

namespace {

// A Spectra of `count` spectra on a grid of `wavelengths` points, now and
// then with spare slots, or none at all.
SpectraRef fuzzedSpectra(FuzzInput& input, uint64_t count, uint64_t wavelengths) {
    // One byte picks the form: 0 to 7 give no Spectra, 8 to 39 one with spare slots, and the rest
    // one built from a matrix of exactly count rows.
    const uint8_t kind = input.byte();
    if (kind < 8) {
        return nullptr;
    }
    // The grid runs from 0 to toMax in steps of 1, so 5 wavelengths end at 4. The subtraction is
    // done in double, so 0 wavelengths give -1 rather than a wrapped unsigned number.
    const double toMax = static_cast<double>(wavelengths) - 1.0;
    if (kind < 40) {
        SpectraRef spectra = Spectra::initWithCapacity(count + 1 + input.below(2), 0.0, toMax, 1.0);
        const MatrixRef matrix = spectra->spectralData();
        // Only the first count rows are filled; the spare ones keep what initWithCapacity left.
        // Without a matrix the loop does nothing.
        for (uint64_t i = 0; matrix && i < count * wavelengths; ++i) {
            matrix->dataBuffer()[i] = input.value(4.0);
        }
        // The count is set even when there is no matrix to hold the spectra, which is how the
        // RowBoundsException cases below arise.
        spectra->setNumPopulatedSpectra(count);
        return spectra;
    }
    return Spectra::initWithMatrix(fuzzedMatrix(input, count, wavelengths, 4.0), 0.0, toMax, 1.0);
}

uint64_t populated(const SpectraRef& s) {
    return s ? s->numPopulatedSpectra() : 0;
}
uint64_t wavelengthsOf(const SpectraRef& s) {
    return s ? s->numWavelengths() : 0;
}

// Returns the message of the first check that fails and puts the exception's name in name; both
// are empty when a call should succeed. The order matters twice: it decides which of several
// faults is reported, and the early count checks rule out null Spectra before the later ones
// dereference them.
std::string expectedReason(const SpectraRef& cmfs, const SpectraRef& training,
                           const SpectraRef& resp, const MatrixRef& counts, std::string& name) {
    auto n = [](uint64_t v) { return std::to_string(v); };
    const uint64_t rows = counts ? counts->numRows() : 0;
    name = "MatrixDimensionException";
    if (populated(cmfs) != 3) {
        return "Expect CMFs to be three-dimensional; instead saw " + n(populated(cmfs)) +
               " dimensions.";
    }
    if (wavelengthsOf(cmfs) != wavelengthsOf(training) ||
        wavelengthsOf(cmfs) != wavelengthsOf(resp)) {
        return "Expect CMFs, training DB, and DUT responsivity to have the same number of "
               "wavelengths; instead saw " +
               n(wavelengthsOf(cmfs)) + ", " + n(wavelengthsOf(training)) + ", and " +
               n(wavelengthsOf(resp)) + " wavelengths, respectively.";
    }
    // Null responsivity with null counts passes here as 0 and 0, and is then refused by the next
    // check as 0 channels.
    if (populated(resp) != rows) {
        return "Expect DUT responsivity and DUT counts to have the same number of channels; "
               "instead saw " +
               n(populated(resp)) + " and " + n(rows) + " channels, respectively.";
    }
    if (populated(resp) != 4 && populated(resp) != 5) {
        return "Expect DUT responsivity to be either 4 or 5 channels; instead it was " +
               n(populated(resp)) + " channels.";
    }
    if (populated(training) == 0) {
        name = "MatrixAlignmentException";
        return "Test and Training data must have the same number of channels, but are " + n(rows) +
               " and 0 respectively";
    }
    // Spectra::dot refuses filled slots without a matrix (a grid without
    // wavelengths, with a count set by hand): responsivity and training,
    // then the colour-matching functions.
    name = "RowBoundsException";
    // The order follows the two products: responsivity by training for the counts, then the
    // colour-matching functions by training for XYZ. Training needs no second check, as it is the
    // right-hand side of both.
    if (resp->numTotalSpectra() < populated(resp)) {
        return "Lefthand row range exceeds Matrix dimensions.";
    }
    if (training->numTotalSpectra() < populated(training)) {
        return "Righthand row range exceeds Matrix dimensions.";
    }
    if (cmfs->numTotalSpectra() < populated(cmfs)) {
        return "Lefthand row range exceeds Matrix dimensions.";
    }
    // A training spectrum without counts, or with non-finite counts or XYZ,
    // would give every weight for it as NaN: the estimation refuses it.
    name = "ValueRangeException";
    // These products are formed outside guarded, so they must stay behind the shape and storage
    // checks above.
    const MatrixRef trainingCounts = generateTrainingCounts(resp, training);
    const MatrixRef sums = trainingCounts ? trainingCounts->sumSquaredCol() : nullptr;
    for (uint64_t j = 0; sums && j < sums->numCols(); ++j) {
        const double ss = sums->dataBuffer()[j];
        // Written as a negation so that NaN is refused as well. The test is on the sum, not on the
        // counts: a finite count of 1e200 squares to infinity and is refused too.
        if (!(ss > 0.0 && std::isfinite(ss))) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", ss);
            return "Training sample " + n(j) + " has counts whose sum of squares is " + text +
                   "; each training sample needs finite counts, not all zero.";
        }
    }
    const MatrixRef xyz = generateTrainingXYZs(cmfs, training);
    // Rows are the outer loop, so a bad value in row 0 of sample 5 is reported before one in row 1
    // of sample 2.
    for (uint64_t r = 0; xyz && r < xyz->numRows(); ++r) {
        for (uint64_t j = 0; j < xyz->numCols(); ++j) {
            if (!std::isfinite(xyz->data()[r][j])) {
                char text[32];
                std::snprintf(text, sizeof text, "%g", xyz->data()[r][j]);
                return "Training sample " + n(j) + " has XYZ " + text + " in row " + n(r) +
                       ", which is not finite.";
            }
        }
    }
    name.clear();
    return "";
}

std::vector<double> snapshotOf(const SpectraRef& s) {
    return s ? snapshot(s->spectralData()) : std::vector<double>{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint64_t wavelengths = 1 + input.below(6);
    // Gives the usual value for 224 of 256 byte values, otherwise one drawn from the range, which
    // may happen to be the usual one again. Most inputs thus get past the early checks, while each
    // shape can still go wrong by itself.
    auto other = [&](uint64_t usual, uint64_t range) {
        return input.byte() < 224 ? usual : input.below(range);
    };
    const SpectraRef cmfs = fuzzedSpectra(input, other(3, 5), other(wavelengths, 8));
    const SpectraRef training = fuzzedSpectra(input, input.below(8), other(wavelengths, 8));
    // Chosen once for both responsivity and counts, so that they agree unless other changes one of
    // them.
    const uint64_t channels = input.flag() ? 4 : 5;
    const SpectraRef resp = fuzzedSpectra(input, other(channels, 7), other(wavelengths, 8));
    const uint64_t samples = 1 + input.below(6);
    const MatrixRef counts = fuzzedMatrix(input, other(channels, 7), samples, 4096.0);

    // Taken before expectedReason, so a change made by its training products would show up as well
    // as one made by QZL_respToXYZ.
    const std::vector<double> before[] = {snapshotOf(cmfs), snapshotOf(training), snapshotOf(resp),
                                          snapshot(counts)};
    std::string name;
    const std::string reason = expectedReason(cmfs, training, resp, counts, name);
    MatrixRef result;
    bool threw = false;
    guarded([&] { result = QZL_respToXYZ(cmfs, training, resp, counts); },
            [&](const QZLException& exception) {
                threw = true;
                expectException(exception, name, reason);
            });
    // Fails in both directions: for an exception that was not expected and for an expected one
    // that did not come.
    FUZZ_CHECK(threw == !reason.empty(), "expected %s",
               reason.empty() ? "no exception" : reason.c_str());
    const std::vector<double> after[] = {snapshotOf(cmfs), snapshotOf(training), snapshotOf(resp),
                                         snapshot(counts)};
    // Runs after a refusal too, so a call that throws must also leave its arguments alone.
    for (int i = 0; i < 4; ++i) {
        FUZZ_CHECK(sameValues(before[i], after[i]), "argument %d was changed", i + 1);
    }
    // A null result without an exception is accepted. Only the shape is checked here, not the
    // estimated values.
    if (!threw && result) {
        FUZZ_CHECK(
            result->numRows() == 3 && result->numCols() == samples,
            "result is %lu x %lu, not 3 x %lu", static_cast<unsigned long>(result->numRows()),
            static_cast<unsigned long>(result->numCols()), static_cast<unsigned long>(samples));
    }
    return 0;
}
