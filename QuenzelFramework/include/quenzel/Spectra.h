// Spectra: a set of spectra on one equally spaced wavelength grid, held as the
// rows of a Matrix (one row per slot, one column per grid wavelength), of
// which the first numPopulatedSpectra() are filled.
//
// Grid rule: numWavelengths = floor((max − min) / step + 1) in double
// arithmetic, in that order; (0.0, 0.3, 0.1) gives 3. A grid whose step is not
// positive, whose max lies below its min, or which holds a non-finite value
// gets 0 wavelengths.
//
// Thread safety: reading and replacing spectralData() are atomic with respect
// to each other; nothing else is synchronised. One Spectra must not be filled
// from two threads at once, nor read while it is being filled.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "quenzel/Errors.h"
#include "quenzel/Export.h"
#include "quenzel/Matrix.h"

class Spectra;

/// Shared, reference-counted handle to a Spectra. Null means "no Spectra".
using SpectraRef = std::shared_ptr<Spectra>;

class QZL_EXPORT Spectra {
  public:
    /// A new, empty Spectra with `capacity` slots on the grid (fromMin, toMax,
    /// step). When capacity or the grid count is 0, or storage is exhausted,
    /// the Spectra has no matrix and no slots. Returns null only when the
    /// Spectra object itself cannot be allocated. Never throws.
    static SpectraRef initWithCapacity(uint64_t capacity, double fromMin, double toMax,
                                       double step);

    /// A new, full Spectra whose slots are the rows of `matrix` (kept by
    /// reference, not copied; numPopulatedSpectra = its rows, 0 when null).
    /// The column count is not compared with the grid. Never throws.
    static SpectraRef initWithMatrix(MatrixRef matrix, double fromMin, double toMax, double step);

    /// Reads spectra (one per row, one per column with `transpose`) on the grid
    /// (fromMin, toMax, step) from a CSV file through Matrix::matrixWithCSV.
    /// Returns a full Spectra, or null when the reader gives no matrix (then
    /// `error` receives the reader's record, if any).
    /// Throws WavelengthRangeException "Wavelength range must match the number
    /// of wavelengths in the CSV file, but these are %lu and %lu,
    /// respectively." (grid count, then column count), and passes on the
    /// exceptions of Matrix::matrixWithCSV.
    static SpectraRef spectraWithCSV(const std::string& path, uint64_t skipRows, uint64_t skipCols,
                                     bool transpose, double fromMin, double toMax, double step,
                                     QZLError* error = nullptr);

    Spectra(const Spectra&) = delete;
    Spectra& operator=(const Spectra&) = delete;

    /// The number of slots: numRows of spectralData, 0 when it is absent.
    uint64_t numTotalSpectra() const;

    /// The numPopulatedSpectra × other.numPopulatedSpectra matrix of plain
    /// sums over grid samples of products (no step factor), or no matrix when
    /// either side has no filled slot. Throws MatrixAlignmentException when the
    /// wavelength counts differ (this side's count first), and the bounds
    /// exceptions of Matrix::dot when a count exceeds its own matrix.
    MatrixRef dot(const Spectra& other) const;

    /// The spectra matrix (may be null).
    MatrixRef spectralData() const;
    /// Replaces the spectra matrix reference (no copy); drops the old one.
    void setSpectralData(MatrixRef matrix);

    double wavelengthMin() const noexcept { return wavelengthMin_; }
    double wavelengthMax() const noexcept { return wavelengthMax_; }
    double wavelengthStep() const noexcept { return wavelengthStep_; }
    uint64_t numWavelengths() const noexcept { return numWavelengths_; }
    uint64_t numPopulatedSpectra() const noexcept { return numPopulatedSpectra_; }
    /// Stores the count of filled slots without any check.
    void setNumPopulatedSpectra(uint64_t count) noexcept { numPopulatedSpectra_ = count; }

    /// Appends `spectrum`, sampled at fromMin + i·withStep for the n samples of
    /// the grid rule on (fromMin, toMax, withStep), resampled onto this grid by
    /// trimmedExtrapolation (copied unchanged when the three grid values are
    /// equal). Returns true when added. Returns false, changing nothing, and
    /// fills `error` with QZLErrorSpectraFull "Insufficient empty space for
    /// additional spectral data." when no slot is free, or QZLErrorSpectrumEmpty
    /// when the input grid holds no sample.
    bool addSpectrumWithEqualSpacing(const double* spectrum, double fromMin, double toMax,
                                     double withStep, QZLError* error = nullptr);

    /// Appends `spectrum`, sample i at wavelengths[i] (ascending), resampled
    /// onto this grid by trimmedExtrapolation. Returns and fills as above
    /// (QZLErrorSpectrumEmpty when numWavelengths is 0).
    bool addSpectrumWithArbitrarySpacing(const double* spectrum, const double* wavelengths,
                                         uint64_t numWavelengths, QZLError* error = nullptr);

    /// Appends the spectrum of the ISD spectrometer file at `path`: the first
    /// line beginning "NumberOfDataX=" gives the count n, the first later line
    /// beginning "Data" starts the n data lines "wavelength<TAB>value…".
    /// Returns true when added. Returns false, changing nothing, and fills
    /// `error` (descriptions of the codes beyond -23 name the file and line):
    ///   QZLErrorISDCountToken "Unable to find wavelength count token in ISD file."
    ///     (also for a file that cannot be read),
    ///   QZLErrorISDRowCount "Unable to retrieve a valid row count from ISD file."
    ///     (no integer, n ≤ 0, or n beyond the signed 32-bit range),
    ///   QZLErrorISDDataToken "Unable to find data begin token in ISD file.",
    ///   QZLErrorISDShortData, QZLErrorISDMissingTab, and the records of
    ///   addSpectrumWithArbitrarySpacing (QZLErrorSpectraFull when full).
    bool addSpectrumFromISD(const std::string& path, QZLError* error = nullptr);

  private:
    Spectra(MatrixRef matrix, double fromMin, double toMax, double step, uint64_t populated);
    static SpectraRef make(MatrixRef matrix, double fromMin, double toMax, double step,
                           uint64_t populated);
    static uint64_t gridCount(double fromMin, double toMax, double step);
    // The row of the next free slot and the number of its values to write, or
    // null after filling `error` with QZLErrorSpectraFull.
    double* nextFreeRow(const MatrixRef& matrix, uint64_t& width, QZLError* error) const;

    mutable std::mutex spectralDataMutex_;
    MatrixRef spectralData_;
    double wavelengthMin_;
    double wavelengthMax_;
    double wavelengthStep_;
    uint64_t numWavelengths_;
    uint64_t numPopulatedSpectra_;
};

QZL_BEGIN_C_DECLS

/// Resamples `count` (≥ 1) values at non-decreasing fractional grid
/// `positions` onto output[0 … outputCount − 1]: linear interpolation inside
/// the input's range, 0 below the first position and above the last.
/// Never writes outside `output`. No checks.
QZL_EXPORT void trimmedExtrapolation(const double* values, const double* positions, uint64_t count,
                                     double* output, uint64_t outputCount);

QZL_END_C_DECLS
