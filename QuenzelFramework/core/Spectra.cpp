// The Spectra value: a wavelength grid and a matrix of spectra on it,
// spectra added by resampling onto the grid, and the check that it holds
// what its counts promise.
#include "quenzel/Spectra.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "core/Shared.h"
#include "core/SpectraHeld.h"

using quenzel::detail::fillError;
using quenzel::detail::ul;

namespace {

// 2^64 as a double: the first value that no uint64_t can hold.
constexpr double twoTo64 = 18446744073709551616.0;

// An input whose first or last position is NaN has no known range, and
// every index counts as outside it.

// The number of indices k of [0, n) with k < p: ceil(p) limited to [0, n].
uint64_t indicesBelow(double p, uint64_t n) {
    if (std::isnan(p)) {
        return n;
    }
    if (!(p > 0.0)) {
        return 0;
    }
    const double lead = std::ceil(p);
    return lead >= twoTo64 ? n : std::min(static_cast<uint64_t>(lead), n);
}

// The first index k of [0, n) with k > p: floor(p) + 1 limited to [0, n].
uint64_t firstIndexAbove(double p, uint64_t n) {
    if (std::isnan(p) || p < 0.0) {
        return 0;
    }
    const double last = std::floor(p);
    if (last >= twoTo64) {
        return n;
    }
    // last is at most 2^64 − 2048, so the increment cannot wrap.
    return std::min(static_cast<uint64_t>(last) + 1, n);
}

// Scratch positions for one add; false (and the record) when they cannot be had.
bool allocatePositions(std::vector<double>& positions, uint64_t count, QZLError* error) {
    try {
        positions.resize(count);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    fillError(error, QZLErrorOutOfMemory, "Unable to obtain %lu positions to resample a spectrum.",
              ul(count));
    return false;
}

} // namespace

Spectra::Spectra(MatrixRef matrix, double fromMin, double toMax, double step, uint64_t populated)
    : spectralData_(std::move(matrix)), wavelengthMin_(fromMin), wavelengthMax_(toMax),
      wavelengthStep_(step), numWavelengths_(gridCount(fromMin, toMax, step)),
      numPopulatedSpectra_(populated) {}

uint64_t Spectra::gridCount(double fromMin, double toMax, double step) {
    if (!std::isfinite(fromMin) || !std::isfinite(toMax) || !std::isfinite(step) || !(step > 0.0) ||
        toMax < fromMin) {
        return 0;
    }
    // Not rounded to nearest: a quotient just short of a whole number loses a
    // wavelength, (0.0, 0.3, 0.1) gives 3.
    const double count = std::floor((toMax - fromMin) / step + 1.0);
    // The difference or the quotient of finite values can still overflow.
    if (!(count < twoTo64)) {
        return 0;
    }
    return static_cast<uint64_t>(count);
}

SpectraRef Spectra::make(MatrixRef matrix, double fromMin, double toMax, double step,
                         uint64_t populated) {
    auto* spectra = new (std::nothrow) Spectra(std::move(matrix), fromMin, toMax, step, populated);
    return quenzel::detail::adoptShared(spectra);
}

SpectraRef Spectra::initWithCapacity(uint64_t capacity, double fromMin, double toMax, double step) {
    MatrixRef matrix = Matrix::initWithRows(capacity, gridCount(fromMin, toMax, step));
    return make(std::move(matrix), fromMin, toMax, step, 0);
}

SpectraRef Spectra::initWithMatrix(MatrixRef matrix, double fromMin, double toMax, double step) {
    const uint64_t rows = quenzel::detail::rowsOf(matrix);
    return make(std::move(matrix), fromMin, toMax, step, rows);
}

uint64_t Spectra::numTotalSpectra() const {
    std::lock_guard<std::mutex> lock(spectralDataMutex_);
    return quenzel::detail::rowsOf(spectralData_);
}

MatrixRef Spectra::spectralData() const {
    std::lock_guard<std::mutex> lock(spectralDataMutex_);
    return spectralData_;
}

void Spectra::setSpectralData(MatrixRef matrix) {
    {
        std::lock_guard<std::mutex> lock(spectralDataMutex_);
        spectralData_.swap(matrix);
    }
    // The old matrix, now in `matrix`, is released outside the lock.
}

MatrixRef Spectra::dot(const Spectra& other) const {
    if (numPopulatedSpectra_ == 0 || other.numPopulatedSpectra_ == 0) {
        return nullptr;
    }
    const MatrixRef left = spectralData();
    const MatrixRef right = other.spectralData();
    // Filled slots without a matrix exceed it, as too many slots would.
    if (!left) {
        quenzel::detail::throwException(QZLRowBoundsException,
                                        "Lefthand row range exceeds Matrix dimensions.");
    }
    if (!right) {
        quenzel::detail::throwException(QZLRowBoundsException,
                                        "Righthand row range exceeds Matrix dimensions.");
    }
    return left->dot(*right, {0, numPopulatedSpectra_}, {0, numWavelengths_}, false,
                     {0, other.numPopulatedSpectra_}, {0, other.numWavelengths_}, true);
}

double* Spectra::nextFreeRow(const MatrixRef& matrix, uint64_t& width, QZLError* error) const {
    if (!matrix || numPopulatedSpectra_ >= matrix->numRows()) {
        fillError(error, QZLErrorSpectraFull,
                  "Insufficient empty space for additional spectral data.");
        return nullptr;
    }
    // A matrix handed in by the caller may be narrower than the grid; the row
    // is never written beyond its end.
    width = std::min(numWavelengths_, matrix->numCols());
    return matrix->data()[numPopulatedSpectra_];
}

bool Spectra::addSpectrumWithEqualSpacing(const double* spectrum, double fromMin, double toMax,
                                          double withStep, QZLError* error) {
    const MatrixRef matrix = spectralData();
    uint64_t width = 0;
    double* row = nextFreeRow(matrix, width, error);
    if (row == nullptr) {
        return false;
    }
    if (fromMin == wavelengthMin_ && toMax == wavelengthMax_ && withStep == wavelengthStep_) {
        std::copy_n(spectrum, width, row);
    } else {
        const uint64_t count = gridCount(fromMin, toMax, withStep);
        if (count == 0) {
            fillError(error, QZLErrorSpectrumEmpty,
                      "Spectrum to add holds no sample: its grid from %g to %g in steps of %g "
                      "is empty.",
                      fromMin, toMax, withStep);
            return false;
        }
        std::vector<double> positions;
        if (!allocatePositions(positions, count, error)) {
            return false;
        }
        const double start = (fromMin - wavelengthMin_) / wavelengthStep_;
        const double increment = withStep / wavelengthStep_;
        for (uint64_t i = 0; i < count; ++i) {
            positions[i] = start + static_cast<double>(i) * increment;
        }
        trimmedExtrapolation(spectrum, positions.data(), count, row, width);
    }
    ++numPopulatedSpectra_;
    return true;
}

bool Spectra::addSpectrumWithArbitrarySpacing(const double* spectrum, const double* wavelengths,
                                              uint64_t numWavelengths, QZLError* error) {
    const MatrixRef matrix = spectralData();
    uint64_t width = 0;
    double* row = nextFreeRow(matrix, width, error);
    if (row == nullptr) {
        return false;
    }
    if (numWavelengths == 0) {
        fillError(error, QZLErrorSpectrumEmpty, "Spectrum to add holds no sample.");
        return false;
    }
    std::vector<double> positions;
    if (!allocatePositions(positions, numWavelengths, error)) {
        return false;
    }
    const double scale = 1.0 / wavelengthStep_;
    const double offset = -wavelengthMin_ / wavelengthStep_;
    // Checked while the positions are made, once they can be held: a
    // request too large for storage reads nothing.
    for (uint64_t i = 0; i < numWavelengths; ++i) {
        if (!std::isfinite(wavelengths[i])) {
            fillError(error, QZLErrorSpectrumWavelength,
                      "Spectrum to add has wavelength %g at sample %lu, which is not finite.",
                      wavelengths[i], ul(i));
            return false;
        }
        if (i > 0 && wavelengths[i] < wavelengths[i - 1]) {
            fillError(error, QZLErrorSpectrumWavelength,
                      "Spectrum to add has wavelength %g at sample %lu, which is below the %g "
                      "before it.",
                      wavelengths[i], ul(i), wavelengths[i - 1]);
            return false;
        }
        positions[i] = wavelengths[i] * scale + offset;
    }
    trimmedExtrapolation(spectrum, positions.data(), numWavelengths, row, width);
    ++numPopulatedSpectra_;
    return true;
}

void trimmedExtrapolation(const double* values, const double* positions, uint64_t count,
                          double* output, uint64_t outputCount) {
    const double pFirst = positions[0];
    const double pLast = positions[count - 1];
    uint64_t m = 0;
    for (uint64_t k = 0; k < outputCount; ++k) {
        const double x = static_cast<double>(k);
        if (!(x > pFirst)) {
            output[k] = values[0];
        } else if (x > pLast) {
            output[k] = values[count - 1];
        } else {
            // positions[m] < x <= positions[m + 1]; m only moves forward
            // because x grows, and never past the last pair.
            while (m + 2 < count && !(x <= positions[m + 1])) {
                ++m;
            }
            output[k] = values[m] + (values[m + 1] - values[m]) * (x - positions[m]) /
                                        (positions[m + 1] - positions[m]);
        }
    }
    // The edge values written above never survive: only the input's own range
    // keeps values.
    std::fill_n(output, indicesBelow(pFirst, outputCount), 0.0);
    const uint64_t trailing = firstIndexAbove(pLast, outputCount);
    std::fill(output + trailing, output + outputCount, 0.0);
}

void quenzel::detail::requireSpectraHeld(const Spectra& spectra, const char* what) {
    MatrixRef data = spectra.spectralData();
    const uint64_t rows = quenzel::detail::rowsOf(data);
    const uint64_t cols = quenzel::detail::colsOf(data);
    if (spectra.numPopulatedSpectra() > rows) {
        quenzel::detail::throwException(
            QZLRowBoundsException,
            "Expect %s to hold their %lu populated spectra; instead their matrix has "
            "%lu rows.",
            what, ul(spectra.numPopulatedSpectra()), ul(rows));
    }
    if (spectra.numWavelengths() > cols) {
        quenzel::detail::throwException(
            QZLColBoundsException,
            "Expect %s to hold the grid's %lu wavelengths per spectrum; instead their "
            "matrix has %lu columns.",
            what, ul(spectra.numWavelengths()), ul(cols));
    }
}
