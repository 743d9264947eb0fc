// The wavelength grid of the command and the Python module, and how a
// measured spectrum comes onto it: integrated at its own resolution, never
// point-sampled. A spectrum finer than the grid is averaged over each grid
// interval with the triangular weights of linear interpolation (the band-pass
// of colorimetric practice); one coarser than the grid is interpolated
// linearly; one on the grid is kept as it is. Sums over the grid (Σ S·CMF·Δλ)
// then equal the integrals of the measured spectra, whatever their own step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// A wavelength grid (nm). The default is the built-in colour-matching
/// functions' own 1 nm over the visible range.
struct Grid {
    double min = 380.0;
    double max = 780.0;
    double step = 1.0;
};

/// The default --grid as typed.
inline constexpr const char* kDefaultGridText = "380,780,1";

/// The number of wavelengths of `grid`, as Spectra counts them:
/// floor((max - min) / step + 1).
uint64_t gridCount(const Grid& grid);

/// Wavelength `k` of `grid`: min + k * step.
inline double gridWavelength(const Grid& grid, uint64_t k) {
    return grid.min + static_cast<double>(k) * grid.step;
}

/// "MIN-MAX nm" of `grid`, for messages.
std::string gridRangeText(const Grid& grid);

/// A spectrum on the grid and what of it the grid holds.
struct ResampledSpectrum {
    /// One value per grid wavelength.
    std::vector<double> values;
    /// The input's first and last wavelength (nm).
    double first = 0, last = 0;
    /// The share of the input's integral of |S| that falls on the grid
    /// (1 when the grid spans the whole input; 1 for an all-zero input).
    double heldShare = 1;
};

/// `count` samples (`wavelengths` ascending, finite, at least two; values
/// finite) onto `grid`. The input is its linear interpolant, 0 outside its
/// range. Grid value k is the average of the input over grid interval k
/// weighted by the triangle of linear interpolation (1 at wavelength k, 0
/// at its neighbours), taken as the trapezoid sum over the input's
/// wavelengths and the grid's between them, and divided by the triangle's
/// area over the union of the input's and the grid's ranges. So an input on
/// the grid comes out as it went in, a coarser one as its linear
/// interpolation, and for any input Σ values·step equals the input's
/// trapezoid integral over the grid's span. A grid wavelength at the edge
/// of an input that ends inside the grid holds the average over its whole
/// interval (half the edge value for a grid-aligned edge). Throws nothing;
/// the caller checks the preconditions (addMeasuredSpectrum does).
ResampledSpectrum resampleOntoGrid(const double* wavelengths, const double* values, size_t count,
                                   const Grid& grid);

/// Where a spectrum came from and what it covers, for the callers' range
/// checks and warnings.
struct SpectrumCoverage {
    std::string what; ///< "FILE (NAME)" of the spectrum
    double first = 0, last = 0;
    double heldShare = 1;
};

/// Appends the measured spectrum (`wavelengths` in nm, ascending) to
/// `target` (a Spectra on `grid` with a free slot) by resampleOntoGrid.
/// Throws CommandError (bad input) naming `what` when it has fewer than two
/// wavelengths, when its wavelengths look like micrometres (all below 10)
/// or when they do not overlap the grid ("... lie outside --grid MIN-MAX
/// nm"). Returns its coverage.
SpectrumCoverage addMeasuredSpectrum(Spectra& target, const std::vector<double>& wavelengths,
                                     const std::vector<double>& values, const Grid& grid,
                                     const std::string& what);

/// The parts of `grid` outside [first, last] as text ("380-419 and 701-780
/// nm"), or "" when the range covers the grid.
std::string uncoveredText(const Grid& grid, double first, double last);

} // namespace quenzel::cli
