/// \file
/// Tristimulus values of measured spectra: XYZ with Y in lux from spectral
/// irradiance.
#pragma once

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"
#include "quenzel/Spectra.h"

QZL_BEGIN_C_DECLS

/// The maximum luminous efficacy Km = 683 lm/W that turns radiometric into
/// photometric quantities.
QZL_EXPORT extern const double CIE_KM;

/// XYZ of spectral irradiances, Y in lux: X = CIE_KM · Σ_k x̄(λ_k)·E(λ_k)·Δλ,
/// likewise Y with ȳ and Z with z̄, over the grid wavelengths λ_k (a
/// rectangle sum with the grid step Δλ; the sum runs in grid order, then is
/// multiplied by CIE_KM · Δλ).
/// cmfs: x̄, ȳ, z̄ as its 3 populated spectra (a Spectra with other than 3
/// counts as that many dimensions; null counts as 0). spectra: N populated
/// spectra of spectral irradiance in W·m⁻²·nm⁻¹ on the same grid, in nm.
/// Result: a new 3 × N matrix of X, Y, Z; Y is the illuminance in lux. A
/// non-finite sample value gives a non-finite result for its spectrum only.
/// No matrix when spectra is null or has no populated spectrum, or storage
/// is exhausted.
/// Throws, checking in this order:
///  MatrixDimensionException "Expect CMFs to be three-dimensional; instead
///   saw %lu dimensions.";
///  WavelengthRangeException "Expect CMFs and spectra on the same wavelength
///   grid; instead saw %lu wavelengths from %g in steps of %g and %lu
///   wavelengths from %g in steps of %g, respectively." (compared exactly);
///  RowBoundsException "Expect CMFs to hold their %lu populated spectra;
///   instead their matrix has %lu rows." and the same for "spectra";
///  ColBoundsException "Expect CMFs to hold the grid's %lu wavelengths per
///   spectrum; instead their matrix has %lu columns." and the same for
///   "spectra" (a Spectra made from a matrix narrower than its grid).
/// A spectrum's result depends on that spectrum alone, bit for bit.
/// Thread-safe: only reads its arguments (which no thread may fill
/// meanwhile).
QZL_EXPORT MatrixRef QZLUtil_spectraToXYZ(const SpectraRef& cmfs, const SpectraRef& spectra);

QZL_END_C_DECLS
