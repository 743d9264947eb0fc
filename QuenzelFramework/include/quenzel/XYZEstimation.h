/// \file
/// Sensor-to-XYZ estimation: training synthesis, sample weights and the
/// per-sample weighted least-squares estimate. Stateless; calls on different
/// arguments are independent and only read their arguments.
#pragma once

#include "quenzel/Errors.h"
#include "quenzel/Export.h"
#include "quenzel/Matrix.h"
#include "quenzel/Spectra.h"

QZL_BEGIN_C_DECLS

/// The K × T counts the sensor would report for each training spectrum:
/// responsivity.dot(trainingDB), element (k, j) the plain sum over grid
/// points of responsivity k times training spectrum j, taken in wavelength
/// order (a spectrum's counts are the same bits in any set, unlike one BLAS
/// product). No matrix when either
/// side has no populated spectrum or an argument is null. Throws what
/// Spectra::dot throws (MatrixAlignmentException for differing wavelength
/// counts). Thread-safe: only reads its arguments.
QZL_EXPORT MatrixRef generateTrainingCounts(const SpectraRef& responsivity,
                                            const SpectraRef& trainingDB);

/// The R × T XYZ of each training spectrum: cmfs.dot(trainingDB), every
/// element then multiplied by 1366.004 in place. No matrix, exceptions and
/// thread safety as generateTrainingCounts.
QZL_EXPORT MatrixRef generateTrainingXYZs(const SpectraRef& cmfs, const SpectraRef& trainingDB);

/// The N × T weights w(i, j) = 1 / ((1 − s(i, j)) + 0.00001)², s the cosine
/// similarity of test column i (of K × N testCounts) and training column j
/// (of K × T trainingCounts), computed as d / sqrt(ssTest(i) · ssTrain(j))
/// with d the dot product and ss the sums of squares, then × (−1), + 1,
/// + 0.00001, squared and inverted, each step rounded in that order; s = 1
/// gives 9999999999.999998. A column of zeros gives NaN weights. N × T is
/// not limited to 32 bits. No matrix when an argument is null, when N × T
/// cannot be represented, when K or T exceed BLAS's 32-bit integers, or when
/// storage is exhausted. Throws MatrixAlignmentException "Lefthand number of
/// columns and righthand number of rows should match, but are %lu and %lu
/// respectively" (test rows, training rows) when the row counts differ.
/// Thread-safe: only reads its arguments.
QZL_EXPORT MatrixRef computeWeights(const MatrixRef& testCounts, const MatrixRef& trainingCounts);

/// The R × N estimate xyz_i = (Y W_i Cᵀ)(C W_i Cᵀ)⁻¹ c_i for every test column
/// c_i of testCounts (K × N), with C = trainingCounts (K × T), Y =
/// trainingXYZs (R × T) and W_i the diagonal of the weights computeWeights
/// gives for sample i: the weighted least-squares map from counts to XYZ
/// (no constant term), refitted per sample.
///
/// Computed in blocks of samples: the weights of a block (the same values as
/// computeWeights, pass for pass), all its normal matrices from one product with a table of
/// the per-training-sample products C_kj·C_lj and Y_rj·C_kj, then per sample
/// one solve of (C W_i Cᵀ) z = c_i by LU with partial pivoting and xyz_i =
/// (Y W_i Cᵀ) z. Memory beyond the result is a few blocks, whatever N is.
/// With single-threaded BLAS a sample's estimate is the same, bit for bit,
/// whatever else the set holds, so a set split into parts gives the same
/// estimates as the whole (a BLAS thread pool may round differently).
///
/// Returns no matrix (and no error record) when any per-sample system is
/// singular: an exact zero pivot (as LAPACK's factorisation reports it, for
/// example a channel whose training counts are all zero) or a reciprocal
/// condition number 1 / (‖A‖₁ · ‖A⁻¹‖₁) below DBL_EPSILON (rank-deficient
/// training, such as fewer training spectra than channels); earlier
/// estimates are then discarded. Systems of realistic sensors (condition
/// numbers up to about 1e11) are far from that bound, and the test does not
/// change their estimates. NaN weights (a test column of zeros) are not singular:
/// that sample's estimate is NaN. Also no matrix when an argument is null
/// (after the channel check), when K, T or the table exceed BLAS's 32-bit
/// integers, or when storage is exhausted.
/// Throws, before anything is computed, MatrixAlignmentException "Test and
/// Training data must have the same number of channels, but are %lu and %lu
/// respectively" (test rows, training rows; a null matrix counts as 0 rows),
/// then MatrixAlignmentException "Lefthand number of columns and righthand
/// number of rows should match, but are %lu and %lu respectively"
/// (trainingXYZs columns, T) when trainingXYZs has a column count other than
/// T, then ValueRangeException "Training sample %lu has counts whose sum of
/// squares is %g; each training sample needs finite counts, not all zero."
/// (a spectrum with no counts in any channel, one outside the grid, or one
/// so large that the sum overflows would give every test sample's weight
/// for it as NaN) or "Training sample %lu has XYZ %g in row %lu, which is
/// not finite." (samples and rows count from 0).
/// Thread-safe: only reads its arguments; starts no thread of its own.
/// OpenBLAS threads its products unless kept to one thread
/// (OPENBLAS_NUM_THREADS=1 or openblas_set_num_threads(1)); callers that
/// run the estimation on several threads should keep it so, since its threads
/// only contend with theirs (docs/PERFORMANCE.md).
QZL_EXPORT MatrixRef estimateXYZFromResponses(const MatrixRef& testCounts,
                                              const MatrixRef& trainingCounts,
                                              const MatrixRef& trainingXYZs);

QZL_END_C_DECLS

/// estimateXYZFromResponses as above, telling its failures apart: when no
/// matrix comes back and `error` is not null, *error holds why:
/// QZLErrorSingularSystem "The weighted system of sample %lu is singular."
/// (the first such sample, counting from 0), QZLErrorOutOfMemory "Unable to
/// obtain storage for the estimation of %lu samples from %lu training
/// samples.", or QZLErrorLapackSize when K or T exceed BLAS's 32-bit sizes.
/// A null argument gives no matrix and leaves *error as it was. Throws as
/// the form without `error`. Thread-safe. (C++ linkage: an overload.)
QZL_EXPORT MatrixRef estimateXYZFromResponses(const MatrixRef& testCounts,
                                              const MatrixRef& trainingCounts,
                                              const MatrixRef& trainingXYZs, QZLError* error);
