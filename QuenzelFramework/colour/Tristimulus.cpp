// XYZ of spectra under an observer's colour-matching functions.
#include "quenzel/Tristimulus.h"

#include <cstdint>

#include "core/MatrixAccess.h"
#include "core/OrderedProduct.h"
#include "core/Report.h"
#include "core/SpectraHeld.h"

// Integrates each spectrum against three colour-matching functions and scales the sums to XYZ, one
// column per spectrum. The shape and grid checks come first, because the product pairs samples
// purely by index. Bad arguments are reported through throwException, while an empty set, a
// missing result matrix or a failed product gives null.
extern "C" QZL_EXPORT const double CIE_KM = 683.0;

using quenzel::detail::throwException;
using quenzel::detail::ul;

MatrixRef QZLUtil_spectraToXYZ(const SpectraRef& cmfs, const SpectraRef& spectra) {
    // Null CMFs count as 0 dimensions, so they are reported here before anything dereferences
    // them.
    const uint64_t dimensions = cmfs ? cmfs->numPopulatedSpectra() : 0;
    if (dimensions != 3) {
        throwException(QZLMatrixDimensionException,
                       "Expect CMFs to be three-dimensional; instead saw %lu dimensions.",
                       ul(dimensions));
    }
    // Tested after the CMFs, so wrong CMFs are reported even when there are no spectra.
    if (!spectra || spectra->numPopulatedSpectra() == 0) {
        return nullptr;
    }
    // Minimum and step are compared exactly, without tolerance: steps of 5 and 5.0001 are refused.
    if (cmfs->numWavelengths() != spectra->numWavelengths() ||
        cmfs->wavelengthMin() != spectra->wavelengthMin() ||
        cmfs->wavelengthStep() != spectra->wavelengthStep()) {
        throwException(QZLWavelengthRangeException,
                       "Expect CMFs and spectra on the same wavelength grid; instead saw %lu "
                       "wavelengths from %g in steps of %g and %lu wavelengths from %g in steps "
                       "of %g, respectively.",
                       ul(cmfs->numWavelengths()), cmfs->wavelengthMin(), cmfs->wavelengthStep(),
                       ul(spectra->numWavelengths()), spectra->wavelengthMin(),
                       spectra->wavelengthStep());
    }
    quenzel::detail::requireSpectraHeld(*cmfs, "CMFs");
    quenzel::detail::requireSpectraHeld(*spectra, "spectra");

    const uint64_t n = spectra->numPopulatedSpectra();
    const uint64_t wavelengths = spectra->numWavelengths();
    MatrixRef result = quenzel::detail::resultMatrix(3, n);
    if (!result) {
        return nullptr;
    }
    MatrixRef observer = cmfs->spectralData();
    MatrixRef irradiance = spectra->spectralData();
    // Each light's sums in wavelength order: its XYZ is the same bits alone
    // or in any set.
    if (!quenzel::detail::orderedProductOfRows(observer->data(), 3, wavelengths, irradiance->data(),
                                               n, result->data())) {
        return nullptr;
    }
    // The wavelength step turns a plain sum into an approximate integral: a step of 5 gives 683 ×
    // 5 = 3415.
    const double scale = CIE_KM * spectra->wavelengthStep();
    for (uint64_t r = 0; r < 3; ++r) {
        double* row = result->data()[r];
        for (uint64_t s = 0; s < n; ++s) {
            row[s] *= scale;
        }
    }
    return result;
}
