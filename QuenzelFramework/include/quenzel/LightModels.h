/// \file
/// Models of light sources: Planckian radiators, CIE daylight, LEDs as sums of
/// emission bands (phosphor-converted whites, RGB and RGBW mixtures) and
/// mixtures of any two lights. Each model gives relative spectral power on an
/// equally spaced wavelength grid (fromMin, toMax, step) in nm, as the
/// populated spectra of a new Spectra on that grid, one per column of its
/// parameter matrix. The values are the model's at the grid wavelengths
/// (no averaging over the step), so a caller that integrates the spectra at
/// their own resolution evaluates a model on a fine grid (1 nm) first.
///
/// Every model is deterministic: the same arguments give the same bits on
/// any machine and thread. All functions are thread-safe (they only read
/// their arguments and the library's constant tables).
///
/// Common failures, in the order they are checked:
///  - WavelengthRangeException "Expect a wavelength grid of at least one
///    wavelength above 0 nm; instead saw %g to %g in steps of %g." when the
///    grid has no wavelengths (Spectra's grid rule) or fromMin is not above 0;
///  - MatrixDimensionException for a parameter matrix of the wrong row count
///    (the templates are quoted per function; null counts as 0 rows);
///  - ValueRangeException for a parameter outside the model's range, naming
///    the value and its column;
///  - StorageExhaustedException "Unable to allocate %lu spectra of %lu
///    wavelengths." when the result cannot be allocated.
#pragma once

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"
#include "quenzel/Spectra.h"

QZL_BEGIN_C_DECLS

/// Planckian (blackbody) radiators by Planck's law, M(λ, T) ∝ λ⁻⁵ /
/// (exp(c2 / (λ T)) − 1), with colorimetry's c2 = CIE_C2 = 1.4388e-2 m·K
/// (quenzel/ColourTemperature.h), each normalised to 100 at 560 nm (as CIE
/// 015:2018 writes illuminant A: A is the radiator at 2856 K).
/// kelvin: 1 × N temperatures, each finite and above 0 K.
/// Result: N spectra on the grid.
/// Throws the common grid failure; MatrixDimensionException "Expect
/// temperatures as one row; instead saw %lu rows."; ValueRangeException
/// "Expect a temperature above 0 K; instead saw %g in column %lu.".
QZL_EXPORT SpectraRef QZLLight_planckian(const MatrixRef& kelvin, double fromMin, double toMax,
                                         double step);

/// CIE daylight (the D series) of any correlated colour temperature from
/// 4000 K to 25000 K, by CIE 015:2018, section 4.1.2: the chromaticity x_D of
/// the daylight locus from T (x_D = −4.6070e9/T³ + 2.9678e6/T² + 0.09911e3/T
/// + 0.244063 up to 7000 K, −2.0064e9/T³ + 1.9018e6/T² + 0.24748e3/T +
/// 0.237040 above), y_D = −3 x_D² + 2.870 x_D − 0.275, the factors M1 and M2
/// rounded to three decimals as the CIE does for the tabulated illuminants,
/// and S = S0 + M1 S1 + M2 S2 from the basis functions of
/// data/cie_daylight_components.csv (300–830 nm, 5 nm), linearly interpolated
/// between their wavelengths, as CIE 015 recommends for D illuminants. The
/// result is 100 at 560 nm (where S1 = S2 = 0). T is the temperature of the
/// formula: the tabulated D65 is 6500 K × 1.4388 / 1.438 = 6503.6 K.
/// kelvin: 1 × N temperatures, each in [4000, 25000] K.
/// Result: N spectra on the grid.
/// Throws the common grid failure, and WavelengthRangeException "Expect
/// daylight wavelengths within 300 to 830 nm; instead saw %g to %g." when the
/// grid leaves the basis; MatrixDimensionException "Expect temperatures as
/// one row; instead saw %lu rows."; ValueRangeException "Expect a daylight
/// temperature from 4000 K to 25000 K; instead saw %g in column %lu.".
QZL_EXPORT SpectraRef QZLLight_daylight(const MatrixRef& kelvin, double fromMin, double toMax,
                                        double step);

/// One light made of emission bands, the model of LEDs: the band of an LED
/// die, and the broad band of a phosphor that converts part of a blue die's
/// light, each by Ohno's LED model (Y. Ohno, "Spectral design considerations
/// for white LED color rendering", Optical Engineering 44(11), 111302, 2005):
/// S(λ) = P · (g + 2 g⁵) / 3 / A with g = exp(−((λ − λ0) / Δλ)²), peak λ0
/// and width Δλ (about the full width at half maximum), scaled by
/// A = Δλ √π (1 + 2/√5) / 3, the integral of (g + 2 g⁵)/3 over all
/// wavelengths, so that P is the band's radiant power (W, or any unit).
/// bands: 3 × B, a column per band: peak λ0 (nm, above 0), width Δλ (nm,
/// above 0) and power P (0 or more, not all 0); the light is their sum.
/// Result: 1 spectrum on the grid.
/// Throws the common grid failure; MatrixDimensionException "Expect bands
/// as three rows (peak, width, power); instead saw %lu rows.";
/// ValueRangeException "Expect a band's peak and width above 0 nm and its
/// power 0 or more; instead saw %g, %g and %g in column %lu." and "Expect
/// some band power above 0; instead all are 0.".
QZL_EXPORT SpectraRef QZLLight_bands(const MatrixRef& bands, double fromMin, double toMax,
                                     double step);

/// Three emission bands (the model of QZLLight_bands) whose powers are chosen
/// so that the light has a given CIE 1931 chromaticity: a phosphor-converted
/// white LED (a blue die and two phosphors), an RGB mixture, or any three
/// primaries. The powers solve the 3 × 3 system of the bands' XYZ (CIE 1931
/// 2° observer, 360–830 nm, 1 nm, by the continuous model) for the target's
/// XYZ; each light is normalised to a radiant power of 1 (the powers sum to
/// 1).
/// shapes: 2 × 3, a column per band: peak and width in nm (each above 0).
/// xy: 2 × N target chromaticities (x, y), one per light.
/// Result: N spectra on the grid.
/// Throws the common grid failure; MatrixDimensionException "Expect band
/// shapes as a 2 × 3 matrix (peak, width per band); instead saw %lu × %lu."
/// and "Expect chromaticities as two rows (x, y); instead saw %lu rows.";
/// ValueRangeException "Expect a band's peak and width above 0 nm; instead
/// saw %g and %g in column %lu.", "Expect bands of independent
/// chromaticities; instead the three bands' XYZ are singular.", and
/// "Expect a chromaticity the three bands can mix; instead x = %g, y = %g
/// in column %lu needs band powers %g, %g and %g." (a target outside the
/// triangle of the bands needs a negative power).
QZL_EXPORT SpectraRef QZLLight_bandsForChromaticity(const MatrixRef& shapes, const MatrixRef& xy,
                                                    double fromMin, double toMax, double step);

/// QZLLight_bandsForChromaticity at the chromaticity of a correlated colour
/// temperature and Duv (QZLUtil_CCTDuvToxy, quenzel/ColourTemperature.h): a
/// white LED targeted at, say, 2700 K and Duv +0.005.
/// shapes: as QZLLight_bandsForChromaticity. cctDuv: 2 × N, row 0 the CCT
/// (K), row 1 Duv, in the ranges QZLUtil_CCTDuvToxy takes.
/// Result: N spectra on the grid.
/// Throws as QZLLight_bandsForChromaticity, with "Expect CCT and Duv as two
/// rows; instead saw %lu rows." for the second matrix, and the
/// ValueRangeException of QZLUtil_CCTDuvToxy.
QZL_EXPORT SpectraRef QZLLight_bandsForCCTDuv(const MatrixRef& shapes, const MatrixRef& cctDuv,
                                              double fromMin, double toMax, double step);

/// Mixtures of two lights by their share of the illuminance: spectrum i is
/// Ȳ · ((1 − s) · A / Y_A + s · B / Y_B), with s the share of the second
/// light, Y_A and Y_B the two spectra's luminous sums Σ ȳ(λ) S(λ) over the
/// grid (ȳ of the CIE 1931 2° observer, linearly interpolated from its 1 nm
/// table at the grid wavelengths, 0 outside 360–830 nm) and Ȳ = (1 − s) Y_A
/// + s Y_B, so that share 0 gives A and share 1 gives B. Incandescent plus
/// LED, daylight through a window plus fluorescent, a white plus an RGB
/// accent.
/// first, second: Spectra on the same grid, each with N populated spectra or
/// 1 (which serves every share). share: 1 × N, each in [0, 1].
/// Result: N spectra on that grid.
/// Throws MatrixDimensionException "Expect shares as one row; instead saw
/// %lu rows." and "Expect %lu spectra or 1 in the %s light; instead saw
/// %lu." ("first", "second"; a null Spectra has 0); WavelengthRangeException
/// "Expect both lights on the same wavelength grid; instead saw %lu
/// wavelengths from %g in steps of %g and %lu wavelengths from %g in steps
/// of %g, respectively."; ValueRangeException "Expect a share from 0 to 1;
/// instead saw %g in column %lu." and "Expect the %s light to have a
/// positive luminous sum; instead spectrum %lu has %g." (a light that the
/// eye does not see cannot be given a share of illuminance).
QZL_EXPORT SpectraRef QZLLight_mix(const SpectraRef& first, const SpectraRef& second,
                                   const MatrixRef& share);

QZL_END_C_DECLS
