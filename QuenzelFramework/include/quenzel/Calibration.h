/// \file
/// Per-unit calibration of a sensor: the factors a test station fits from a
/// unit's counts under a few known lights, and their application to later
/// counts. Two forms:
///
/// - gains: one factor per channel, measured = gain × predicted, where the
///   predicted counts come from the channel's nominal responsivity and the
///   light's spectrum. Dividing a unit's counts by its gains makes them the
///   nominal sensor's, so the estimation trained on the nominal
///   responsivity applies to the unit.
/// - matrix: the classical 3 × K matrix from counts to XYZ, fitted to the
///   reference XYZ of the lights; the baseline that the per-sample
///   estimation is compared with.
///
/// Counts are K × M (one row per channel, one column per light), XYZ 3 × M,
/// as everywhere in the library. Every function here is stateless and only
/// reads its arguments: calls may run on any number of threads at once.
#pragma once

#include "quenzel/Errors.h"
#include "quenzel/Export.h"
#include "quenzel/Matrix.h"

QZL_BEGIN_C_DECLS

/// The condition number above which QZL_calibrateMatrix refuses a set of
/// lights unless told otherwise: 1e4. With the example sensor, sets of eight
/// or more different CIE lights give 30 to 300; five lights chosen at random
/// among them give 40 to 4e4 (half of them below 200); the same light at
/// several levels gives 1e15 or more. At 1e4 a counts noise of 0.01 % may
/// already move the matrix's least determined combination by 100 %.
QZL_EXPORT extern const double QZL_CALIBRATION_MAX_CONDITION;

/// Fits one gain per channel: g_k minimises Σ_j w_j (m_kj − g_k p_kj)² over
/// the M lights j, with m the measured and p the predicted counts, so
/// g_k = Σ_j w_j m_kj p_kj / Σ_j w_j p_kj².
///
/// Weighting: w_j = 1 / (Σ_k p_kj)², each light by the inverse square of
/// its total predicted count. A station's lights differ in level by orders
/// of magnitude (10 lx to 10000 lx); unweighted, the brightest light alone
/// would set the gains. So weighted, every light counts alike, and within a
/// light a channel counts by its share of the light (a channel that sees
/// little of a light, where its relative noise is largest, counts little).
///
/// measuredCounts: K × M, the unit's counts (K ≥ 1 channels, M ≥ 1 lights).
/// predictedCounts: K × M, the counts the nominal responsivity gives for the
/// same lights (generateTrainingCounts of their spectra, on the measured
/// counts' scale: integration time and analogue gain applied).
/// residuals: when not null, set to a new K × M matrix of the weighted
/// residuals (m_kj − g_k p_kj) / Σ_k' p_k'j, each light's misfit as a
/// fraction of its total predicted count (a measured count 0.2 % above the
/// fit in a channel holding half the light's counts gives 0.001).
/// Result: a new K × 1 matrix of the gains, all positive and finite. No
/// matrix (residuals untouched) only when storage is exhausted.
/// Throws, checking in this order, before anything is made:
///  MatrixDimensionException "Expect measured and predicted counts with at
///   least one channel and one light; instead saw %lu x %lu and %lu x %lu."
///   (a null matrix counts as 0 x 0);
///  MatrixAlignmentException "Expect measured and predicted counts of the
///   same channels and lights; instead saw %lu x %lu and %lu x %lu.";
///  ValueRangeException "%s counts of channel %lu under light %lu are %g,
///   which is not finite." ("Measured" or "Predicted"; channels and lights
///   count from 0);
///  ValueRangeException "Light %lu is dark: its predicted counts sum to %g;
///   each light needs counts in some channel." and "Light %lu is dark: its
///   measured counts are all 0." (a light that was off);
///  ValueRangeException "Channel %lu is predicted no counts under any of the
///   %lu lights; its responsivity does not see them." and "Channel %lu does
///   not respond: its measured counts fit a gain of %g under %lu lights; a
///   channel that never responds cannot be calibrated." (a gain that is not
///   positive).
/// Thread-safe: only reads its arguments.
QZL_EXPORT MatrixRef QZL_calibrateGains(const MatrixRef& measuredCounts,
                                        const MatrixRef& predictedCounts,
                                        MatrixRef* residuals = nullptr);

/// Fits the 3 × K matrix A from counts to XYZ by weighted least squares over
/// M ≥ K lights: each row a_r minimises Σ_j w_j (xyz_rj − a_r · c_j)², with
/// c_j the counts and xyz_j the reference XYZ of light j.
///
/// Weighting: w_j = 1 / Y_j², each light by the inverse square of its
/// reference Y, so every light counts alike whatever its level (the fit is
/// that of XYZ / Y from counts / Y, chromaticity and level relative to each
/// light's own). Solved from the channel-equilibrated design (each channel's
/// column of counts / Y scaled to unit length, which changes no fit) by a
/// singular value decomposition (one-sided Jacobi), not by the normal
/// equations, whose condition is the square of the design's.
///
/// counts: K × M (K ≥ 1). referenceXYZ: 3 × M, rows X, Y, Z on any scale;
/// the matrix maps counts to that scale. maxCondition: the largest condition
/// number accepted (QZL_CALIBRATION_MAX_CONDITION unless the caller knows
/// better). residuals: when not null, set to a new 3 × M matrix of
/// (A c_j − xyz_j) / Y_j, each light's misfit relative to its reference Y.
/// condition: when not null, set to the design's condition number (the
/// ratio of its largest to its smallest singular value), also when the set
/// is refused for it.
/// Result: a new 3 × K matrix, row r the weights of the channels for XYZ
/// row r. No matrix (residuals untouched) when the condition number exceeds
/// maxCondition or is not finite: fills error with QZLErrorIllConditioned
/// "The %lu lights fit the %lu channels with condition number %g, above the
/// limit %g: the lights are too alike in spectrum to tell the channels
/// apart; calibrate with lights of more different spectra." (lights,
/// channels, condition, limit); and when storage is exhausted:
/// QZLErrorOutOfMemory "Storage for the calibration matrix fit could not be
/// obtained."
/// Throws, checking in this order, before anything is made:
///  MatrixDimensionException "Expect reference XYZ to be three-dimensional;
///   instead saw %lu dimensions.";
///  MatrixDimensionException "Expect counts with at least one channel;
///   instead saw %lu channels.";
///  MatrixAlignmentException "Expect counts and reference XYZ of the same
///   lights; instead saw %lu and %lu lights, respectively.";
///  MatrixDimensionException "Expect at least as many lights as channels to
///   fit a 3 x %lu matrix; instead saw %lu lights.";
///  ValueRangeException "Expect a condition limit of at least 1; instead saw
///   %g.";
///  ValueRangeException "Counts of channel %lu under light %lu are %g, which
///   is not finite." and "Reference XYZ row %lu of light %lu is %g, which is
///   not finite.";
///  ValueRangeException "Light %lu is dark: its reference Y is %g; each
///   light needs a positive Y." and "Light %lu is dark: its counts are all
///   0.";
///  ValueRangeException "Channel %lu has no counts under any of the %lu
///   lights; a channel that never responds cannot be calibrated."
/// Thread-safe: only reads its arguments.
QZL_EXPORT MatrixRef QZL_calibrateMatrix(const MatrixRef& counts, const MatrixRef& referenceXYZ,
                                         double maxCondition, MatrixRef* residuals = nullptr,
                                         double* condition = nullptr, QZLError* error = nullptr);

/// The counts of a calibrated unit as the nominal sensor's: counts_kn /
/// gains_k for each channel k and sample n, each quotient rounded once.
/// counts: K × N. gains: K × 1 (QZL_calibrateGains's result) or 1 × K.
/// Result: a new K × N matrix. No matrix when storage is exhausted.
/// Throws MatrixDimensionException "Expect gains of one row or one column
/// with a gain per channel; instead saw %lu x %lu gains for %lu channels."
/// (a null matrix counts as 0 x 0; null counts as 0 channels), then
/// ValueRangeException "Gain %lu is %g; gains are positive and finite."
/// Thread-safe: only reads its arguments.
QZL_EXPORT MatrixRef QZL_applyGains(const MatrixRef& counts, const MatrixRef& gains);

/// XYZ of counts by a calibration matrix: calibrationMatrix · counts, each
/// element the sum over the channels in channel order.
/// calibrationMatrix: 3 × K (QZL_calibrateMatrix's result). counts: K × N.
/// Result: a new 3 × N matrix on the scale of the reference XYZ the matrix
/// was fitted to. A non-finite count gives non-finite XYZ for its sample
/// only. No matrix when storage is exhausted.
/// Throws MatrixDimensionException "Expect a calibration matrix of three
/// rows; instead saw %lu rows." then MatrixAlignmentException "Expect a
/// calibration matrix with a column per channel of the counts; instead saw
/// %lu columns and %lu channels." (null counts as 0 rows and columns), then
/// ValueRangeException "Calibration matrix element (%lu, %lu) is %g, which
/// is not finite."
/// Thread-safe: only reads its arguments.
QZL_EXPORT MatrixRef QZL_applyCalibrationMatrix(const MatrixRef& calibrationMatrix,
                                                const MatrixRef& counts);

QZL_END_C_DECLS
