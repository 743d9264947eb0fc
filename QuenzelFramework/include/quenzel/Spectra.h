/// \file
/// Spectra: a set of spectra on one equally spaced wavelength grid, held as the
/// rows of a Matrix (one row per slot, one column per grid wavelength), of
/// which the first numPopulatedSpectra() are filled.
///
/// Grid rule: numWavelengths = floor((max − min) / step + 1) in double
/// arithmetic, in that order; (0.0, 0.3, 0.1) gives 3: the count is not
/// rounded to nearest. A grid whose step is not positive, whose max lies below
/// its min, which holds a non-finite value, or whose count overflows (beyond
/// 2^64, or an infinite difference or quotient) gets 0 wavelengths. Wavelengths
/// are plain doubles in the caller's unit.
///
/// Thread safety: reading and replacing spectralData() are atomic with respect
/// to each other; nothing else is synchronised. One Spectra must not be filled
/// from two threads at once, nor read while it is being filled.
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

/// A set of spectra on one equally spaced wavelength grid, wavelengthMin()
/// to wavelengthMax() in steps of wavelengthStep(): a slot per spectrum in
/// spectralData(), of which the first numPopulatedSpectra() are filled.
class Spectra {
  public:
    /// A new, empty Spectra with `capacity` slots on the grid (fromMin, toMax,
    /// step). When capacity or the grid count is 0, or storage is exhausted,
    /// the Spectra has no matrix and no slots. Returns null only when the
    /// Spectra object itself cannot be allocated. Never throws.
    QZL_EXPORT static SpectraRef initWithCapacity(uint64_t capacity, double fromMin, double toMax,
                                                  double step);

    /// A new, full Spectra whose slots are the rows of `matrix` (kept by
    /// reference, not copied, so later writes through either holder are seen
    /// by both; numPopulatedSpectra = its rows, 0 when null). The column count
    /// is not compared with the grid: adds never write beyond a row's end.
    /// Returns null only when the object cannot be allocated. Never throws.
    QZL_EXPORT static SpectraRef initWithMatrix(MatrixRef matrix, double fromMin, double toMax,
                                                double step);

    /// Reads spectra (one per row, one per column with `transpose`) on the grid
    /// (fromMin, toMax, step) from a CSV file through Matrix::matrixWithCSV.
    /// Returns a full Spectra, or null when the reader gives no matrix (then
    /// `error` receives the reader's record; it is left untouched when the
    /// reader made none, as for a file without data rows).
    /// Throws WavelengthRangeException "Wavelength range must match the number
    /// of wavelengths in the CSV file, but these are %lu and %lu,
    /// respectively." (grid count, then column count), and passes on the
    /// exceptions of Matrix::matrixWithCSV. Thread safety: as the reader, may
    /// run on many threads at once.
    QZL_EXPORT static SpectraRef spectraWithCSV(const std::string& path, uint64_t skipRows,
                                                uint64_t skipCols, bool transpose, double fromMin,
                                                double toMax, double step,
                                                QZLError* error = nullptr);

    Spectra(const Spectra&) = delete;
    Spectra& operator=(const Spectra&) = delete;

    /// The number of slots: numRows of spectralData, 0 when it is absent.
    /// Safe against a concurrent setSpectralData.
    QZL_EXPORT uint64_t numTotalSpectra() const;

    /// The numPopulatedSpectra × other.numPopulatedSpectra matrix of plain
    /// sums over grid samples of products (no step factor, no normalisation;
    /// only filled slots take part, grid minima and steps are not compared),
    /// or no matrix when either side has no filled slot or storage is
    /// exhausted. Throws, through the ranged Matrix::dot:
    ///   MatrixAlignmentException "Lefthand number of columns and righthand
    ///     number of rows should match, but are %lu and %lu respectively"
    ///     (this side's numWavelengths, then the other's);
    ///   RowBoundsException / ColBoundsException "Lefthand …" (this side) or
    ///     "Righthand …" (other) "row/column range exceeds Matrix dimensions."
    ///     when a numPopulatedSpectra or numWavelengths exceeds its own matrix
    ///     (filled slots without any matrix count as exceeding its rows).
    /// Thread safety: reads both Spectra; neither may be filled meanwhile.
    QZL_EXPORT MatrixRef dot(const Spectra& other) const;

    /// The spectra matrix (may be null). Atomic with respect to
    /// setSpectralData: a concurrent reader gets the old or the new matrix.
    QZL_EXPORT MatrixRef spectralData() const;
    /// Replaces the spectra matrix reference (no copy); drops the old one.
    /// Atomic with respect to spectralData and numTotalSpectra.
    QZL_EXPORT void setSpectralData(MatrixRef matrix);

    /// The first wavelength of the grid (nm).
    double wavelengthMin() const noexcept { return wavelengthMin_; }
    /// The upper end of the grid (nm), as given.
    double wavelengthMax() const noexcept { return wavelengthMax_; }
    /// The spacing of the grid (nm).
    double wavelengthStep() const noexcept { return wavelengthStep_; }
    /// The number of wavelengths on the grid: the length of every spectrum.
    uint64_t numWavelengths() const noexcept { return numWavelengths_; }
    /// The number of slots filled so far.
    uint64_t numPopulatedSpectra() const noexcept { return numPopulatedSpectra_; }
    /// Stores the count of filled slots without any check.
    void setNumPopulatedSpectra(uint64_t count) noexcept { numPopulatedSpectra_ = count; }

    /// Appends `spectrum`, sampled at fromMin + i·withStep for the n samples of
    /// the grid rule on (fromMin, toMax, withStep), as row numPopulatedSpectra,
    /// resampled onto this grid by trimmedExtrapolation with positions
    /// (fromMin − wavelengthMin) / wavelengthStep + i · (withStep /
    /// wavelengthStep); copied unchanged when the three grid values are equal
    /// (exact comparisons). At most numWavelengths values are written, and
    /// never more than the row holds. Returns true when added, after raising
    /// numPopulatedSpectra by 1. Returns false, changing nothing, and fills
    /// `error` with:
    ///   QZLErrorSpectraFull "Insufficient empty space for additional spectral
    ///     data." when no slot is free (checked first);
    ///   QZLErrorSpectrumEmpty "Spectrum to add holds no sample: its grid from
    ///     %g to %g in steps of %g is empty." when n is 0 (a bad input grid
    ///     as in the grid rule); nothing is read from `spectrum` then;
    ///   QZLErrorOutOfMemory when the n positions cannot be allocated.
    /// Never throws. Not synchronised: one thread fills a Spectra at a time.
    QZL_EXPORT bool addSpectrumWithEqualSpacing(const double* spectrum, double fromMin,
                                                double toMax, double withStep,
                                                QZLError* error = nullptr);

    /// Appends `spectrum`, sample i at wavelengths[i] (ascending; both arrays
    /// hold numWavelengths values), resampled onto this grid by
    /// trimmedExtrapolation with positions wavelengths[i] · (1 / step) +
    /// (−min / step); there is no same-grid shortcut. Returns and fills as
    /// above, QZLErrorSpectrumEmpty reading "Spectrum to add holds no
    /// sample." when numWavelengths is 0, then QZLErrorSpectrumWavelength
    /// "Spectrum to add has wavelength %g at sample %lu, which is not
    /// finite." or "… which is below the %g before it." (samples count from
    /// 0; equal neighbours are allowed) before anything is resampled: a NaN
    /// or a descending wavelength has no place on the grid. Values are copied
    /// as they are, NaN included. Never throws; not synchronised.
    QZL_EXPORT bool addSpectrumWithArbitrarySpacing(const double* spectrum,
                                                    const double* wavelengths,
                                                    uint64_t numWavelengths,
                                                    QZLError* error = nullptr);

    /// Appends the spectrum of the ISD spectrometer file at `path`, through
    /// addSpectrumWithArbitrarySpacing, once all of it has been read.
    ///
    /// Format: 7-bit ASCII, split into lines at line feeds only (a carriage
    /// return before one is harmless; the empty remainder after a final line
    /// feed is no line). The first line beginning "NumberOfDataX=" gives the
    /// count n: a decimal integer with optional sign after optional white
    /// space, anything after it ignored. The first later line beginning "Data"
    /// is followed by the n data lines, each "wavelength<TAB>value…": the
    /// wavelength is read from the text before the first tab, the value from
    /// the text from that tab on, each as the leading decimal number after
    /// optional white space (text that does not begin with one reads 0; what
    /// follows it, such as further columns, is ignored; numbers are read the
    /// same in every locale). Other lines are ignored.
    ///
    /// Returns true when added. Returns false, changing nothing, and fills
    /// `error`, checking in this order:
    ///   QZLErrorISDCountToken "Unable to find wavelength count token in ISD file."
    ///     (also for a file that cannot be read),
    ///   QZLErrorISDRowCount "Unable to retrieve a valid row count from ISD file."
    ///     (no integer, n ≤ 0, or n beyond the signed 32-bit range),
    ///   QZLErrorISDDataToken "Unable to find data begin token in ISD file.",
    ///   QZLErrorISDShortData "ISD file \"%s\" announces %ld data lines, but
    ///     only %lu follow its data begin line %lu." (checked before anything
    ///     is allocated for n),
    ///   QZLErrorISDMissingTab "ISD file \"%s\": data line %lu has no tab
    ///     between wavelength and value." (line numbers count from 1),
    ///   QZLErrorOutOfMemory when the n samples cannot be held,
    ///   QZLErrorSpectrumWavelength "ISD file \"%s\": data line %lu has
    ///     wavelength %g, which is not finite." or "… which does not exceed the
    ///     %g before it." (wavelengths strictly ascend),
    ///   QZLErrorSpectrumValue "ISD file \"%s\": data line %lu has value %g,
    ///     which is not finite." (a measurement holds no NaN or infinity;
    ///     1e308 is finite and read as such),
    ///   then the records of addSpectrumWithArbitrarySpacing (QZLErrorSpectraFull
    ///   "Insufficient empty space for additional spectral data." when full).
    /// A file whose values are all 0, or whose wavelengths lie outside this
    /// grid, is well formed and adds a row of zeros; the estimation refuses
    /// such a training spectrum (estimateXYZFromResponses).
    /// Never throws; not synchronised (it fills this Spectra).
    QZL_EXPORT bool addSpectrumFromISD(const std::string& path, QZLError* error = nullptr);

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
/// `positions` onto output[0 … outputCount − 1]. For index k: 0 when k is
/// below the first position or above the last; values[0] at k = first
/// position; otherwise values[m] + (values[m+1] − values[m]) · (k −
/// positions[m]) / (positions[m+1] − positions[m]) with positions[m] < k ≤
/// positions[m+1]. An input wholly outside [0, outputCount − 1], and one whose
/// first or last position is NaN, gives zeros. Never reads outside the two
/// input arrays nor writes outside `output`, whatever the positions (infinite
/// and huge ones included). No other checks; thread-safe on distinct outputs.
QZL_EXPORT void trimmedExtrapolation(const double* values, const double* positions, uint64_t count,
                                     double* output, uint64_t outputCount);

QZL_END_C_DECLS
