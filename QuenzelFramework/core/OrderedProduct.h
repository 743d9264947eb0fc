// Matrix products whose every element is summed in the order of the shared
// index, from its first term: a sample (a column of the right operand, or a
// row of a set of spectra) gets the same bits whatever else its set holds and
// however the set is split into blocks, which one BLAS call does not promise
// (its kernels block the sums by the operands' sizes).
#pragma once

#include <cstdint>

#include "quenzel/Spectra.h"

namespace quenzel::detail {

/// out[r][i] = Σ_k left[r][k] · right[k][i] for r < rows and i < n, each sum
/// taken as ((0 + left[r][0]·right[0][i]) + left[r][1]·right[1][i]) + … in
/// the order of k < inner. Row passes over contiguous rows, vectorisable
/// across the samples i. `out` holds `rows` rows of n doubles, none of them
/// a row of `left` or `right`.
void orderedProduct(const double* const* left, uint64_t rows, uint64_t inner,
                    const double* const* right, uint64_t n, double* const* out);

/// The same product where the samples are rows of `samples` (n rows of
/// `inner` doubles, a spectrum a row): out[r][i] = Σ_k left[r][k] ·
/// samples[i][k], the same bits as orderedProduct of the transposed samples
/// (taken a few dozen at a time into a scratch block). False, with `out`
/// unset, when the scratch block cannot be allocated.
bool orderedProductOfRows(const double* const* left, uint64_t rows, uint64_t inner,
                          const double* const* samples, uint64_t n, double* const* out);

/// left.dot(right) (the numPopulatedSpectra × right.numPopulatedSpectra
/// sums over the grid of products) with every element summed in wavelength
/// order by orderedProductOfRows: a spectrum's sums are the same bits in any
/// set. No matrix and the exceptions as Spectra::dot: RowBoundsException /
/// ColBoundsException "Lefthand …" / "Righthand … range exceeds Matrix
/// dimensions." for a count beyond its matrix, then MatrixAlignmentException
/// "Lefthand number of columns and righthand number of rows should match,
/// but are %lu and %lu respectively" for differing wavelength counts.
MatrixRef orderedSpectraDot(const Spectra& left, const Spectra& right);

} // namespace quenzel::detail
