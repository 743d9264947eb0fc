// Sensor-to-XYZ estimation: training synthesis, sample weights and the
// per-sample weighted least-squares estimate. Stateless; calls on different
// arguments are independent and only read their arguments.
#pragma once

#include "quenzel/Export.h"
#include "quenzel/Matrix.h"
#include "quenzel/Spectra.h"

QZL_BEGIN_C_DECLS

/// The K × T counts the sensor would report for each training spectrum:
/// responsivity.dot(trainingDB). No matrix when either side has no populated
/// spectrum or an argument is null. Throws what Spectra::dot throws.
QZL_EXPORT MatrixRef generateTrainingCounts(const SpectraRef& responsivity,
                                            const SpectraRef& trainingDB);

/// The R × T XYZ of each training spectrum: cmfs.dot(trainingDB) × 1366.004.
/// No matrix and exceptions as generateTrainingCounts.
QZL_EXPORT MatrixRef generateTrainingXYZs(const SpectraRef& cmfs, const SpectraRef& trainingDB);

/// The N × T weights w(i, j) = 1 / ((1 − s(i, j)) + 0.00001)², s the cosine
/// similarity of test column i (of K × N testCounts) and training column j
/// (of K × T trainingCounts). No matrix when an argument is null or storage
/// is exhausted. Throws MatrixAlignmentException when the row counts differ.
QZL_EXPORT MatrixRef computeWeights(const MatrixRef& testCounts, const MatrixRef& trainingCounts);

/// The R × N estimate xyz_i = (Y W_i Cᵀ)(C W_i Cᵀ)⁻¹ c_i for every test column
/// c_i of testCounts (K × N), with C = trainingCounts (K × T), Y =
/// trainingXYZs (R × T) and W_i the weights of computeWeights for sample i.
/// Returns no matrix (and no error record) when any per-sample system is
/// singular; earlier estimates are then discarded.
/// Throws MatrixAlignmentException "Test and Training data must have the same
/// number of channels, but are %lu and %lu respectively" (a null matrix counts
/// as 0 rows), and Matrix::dot's MatrixAlignmentException when trainingXYZs
/// has a column count other than T.
QZL_EXPORT MatrixRef estimateXYZFromResponses(const MatrixRef& testCounts,
                                              const MatrixRef& trainingCounts,
                                              const MatrixRef& trainingXYZs);

QZL_END_C_DECLS
