// The calibration fits written as the textbook states them: the gains as
// the closed-form weighted least-squares ratio, the matrix by the weighted
// normal equations (C W Cᵀ) aᵣ = C W xᵣ, solved by Gaussian elimination in
// long double. Independent of the library's singular value decomposition;
// the tests hold the library's fits to these.
#pragma once

#include "quenzel/Matrix.h"

namespace quenzel::reference {

/// The K × 1 gains g_k = Σ_j w_j m_kj p_kj / Σ_j w_j p_kj², w_j = 1 / (Σ_k
/// p_kj)², of K × M measured and predicted counts (non-null, same shape).
MatrixRef calibrateGains(const MatrixRef& measured, const MatrixRef& predicted);

/// The 3 × K matrix minimising Σ_j ‖xyz_j − A c_j‖² / Y_j² for K × M counts
/// and 3 × M reference XYZ (non-null, M ≥ K). No matrix for a singular
/// normal matrix.
MatrixRef calibrateMatrix(const MatrixRef& counts, const MatrixRef& referenceXYZ);

} // namespace quenzel::reference
