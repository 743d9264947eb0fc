// The check that a Spectra's matrix holds what its counts promise (one made
// from a matrix smaller than its grid or its populated count does not), for
// the functions that read every populated spectrum in full.
#pragma once

#include "quenzel/Spectra.h"

namespace quenzel::detail {

/// Throws RowBoundsException "Expect %s to hold their %lu populated spectra;
/// instead their matrix has %lu rows." or ColBoundsException "Expect %s to
/// hold the grid's %lu wavelengths per spectrum; instead their matrix has %lu
/// columns.", `what` naming the argument.
void requireSpectraHeld(const Spectra& spectra, const char* what);

} // namespace quenzel::detail
