// Delta E plus straight from XYZ, block by block.
#pragma once

#include "quenzel/Matrix.h"

namespace quenzel::detail {

/// What computeDeltaEPlus gives for the Lab sets XYZtoLab makes of
/// referenceXYZ and testXYZ (normalised, D65), bit for bit, with each block of
/// Lab values kept in cache instead of in two whole sets. Both sets have 3
/// rows and N columns, and `lux` holds N values; nothing is checked. Returns
/// no matrix when storage cannot be had.
MatrixRef deltaEPlusOfXYZ(const Matrix& referenceXYZ, const Matrix& testXYZ, const double* lux);

} // namespace quenzel::detail
