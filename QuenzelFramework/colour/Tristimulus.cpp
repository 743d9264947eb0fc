// XYZ of spectra under an observer's colour-matching functions.
#include "quenzel/Tristimulus.h"

#include <cstdint>

#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "core/SpectraHeld.h"

extern "C" QZL_EXPORT const double CIE_KM = 683.0;

using quenzel::detail::throwException;
using quenzel::detail::ul;

MatrixRef QZLUtil_spectraToXYZ(const SpectraRef& cmfs, const SpectraRef& spectra) {
    const uint64_t dimensions = cmfs ? cmfs->numPopulatedSpectra() : 0;
    if (dimensions != 3) {
        throwException(QZLMatrixDimensionException,
                       "Expect CMFs to be three-dimensional; instead saw %lu dimensions.",
                       ul(dimensions));
    }
    if (!spectra || spectra->numPopulatedSpectra() == 0) {
        return nullptr;
    }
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
    const double* xBar = observer->data()[0];
    const double* yBar = observer->data()[1];
    const double* zBar = observer->data()[2];
    const double scale = CIE_KM * spectra->wavelengthStep();
    for (uint64_t s = 0; s < n; ++s) {
        const double* E = irradiance->data()[s];
        double X = 0.0;
        double Y = 0.0;
        double Z = 0.0;
        for (uint64_t k = 0; k < wavelengths; ++k) {
            X += xBar[k] * E[k];
            Y += yBar[k] * E[k];
            Z += zBar[k] * E[k];
        }
        result->data()[0][s] = X * scale;
        result->data()[1][s] = Y * scale;
        result->data()[2][s] = Z * scale;
    }
    return result;
}
