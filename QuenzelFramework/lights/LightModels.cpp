// Spectra of model lights: Planckian radiators, CIE daylight, LED bands
// (also fitted to a chromaticity or a CCT and Duv) and mixtures.
#include "quenzel/LightModels.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "colour/CIE1931Observer.h"
#include "core/MatrixAccess.h"
#include "core/Report.h"
#include "core/SpectraHeld.h"
#include "lights/CIEDaylightComponents.h"
#include "quenzel/ColourTemperature.h"

namespace {

using quenzel::detail::rowsOf;
using quenzel::detail::throwException;
using quenzel::detail::ul;

// The grid's wavelengths, or the common grid failure.
std::vector<double> gridWavelengths(double fromMin, double toMax, double step) {
    // The probe lets Spectra itself decide how many wavelengths the grid has, so the models' count
    // comes from the same class that later holds their rows. A null probe counts as 0 and ends in
    // the exception below.
    SpectraRef probe = Spectra::initWithCapacity(1, fromMin, toMax, step);
    const uint64_t count = probe ? probe->numWavelengths() : 0;
    // The negated comparison also refuses a NaN start. A start of 0 would put a zero wavelength
    // into Planck's law, which divides by it.
    if (count == 0 || !(fromMin > 0.0)) {
        throwException(QZLWavelengthRangeException,
                       "Expect a wavelength grid of at least one wavelength above 0 nm; instead "
                       "saw %g to %g in steps of %g.",
                       fromMin, toMax, step);
    }
    std::vector<double> wavelengths(count);
    for (uint64_t k = 0; k < count; ++k) {
        // Multiplying from the start, instead of adding the step repeatedly, keeps rounding errors
        // from piling up along the grid.
        wavelengths[k] = fromMin + static_cast<double>(k) * step;
    }
    return wavelengths;
}

// A Spectra of `count` empty slots on the grid, whose rows the models fill
// in place.
SpectraRef resultSpectra(uint64_t count, double fromMin, double toMax, double step,
                         uint64_t wavelengths) {
    SpectraRef result = Spectra::initWithCapacity(count, fromMin, toMax, step);
    if (!result || !result->spectralData()) {
        throwException(QZLStorageExhaustedException,
                       "Unable to allocate %lu spectra of %lu wavelengths.", ul(count),
                       ul(wavelengths));
    }
    // The slots count as populated before a model has written them, so a caller must fill all
    // `count` rows before it hands the result on.
    result->setNumPopulatedSpectra(count);
    return result;
}

// Refuses a parameter matrix of other than `rows` rows; `what` and `as` fill
// the reason "Expect <what> as <as>; instead saw %lu rows.".
void requireRows(const MatrixRef& matrix, uint64_t rows, const char* what, const char* as) {
    // Callers run this before they use the matrix's numCols() or data().
    if (rowsOf(matrix) != rows) {
        throwException(QZLMatrixDimensionException, "Expect %s as %s; instead saw %lu rows.", what,
                       as, ul(rowsOf(matrix)));
    }
}

// Planck's law without c1, at wavelength nm and temperature T.
double planck(double nm, double T) {
    // expm1 keeps its precision where the exponent is small, at long wavelengths and high
    // temperatures, where exp(x) - 1 would cancel digits. The omitted constant factor drops out
    // when planckian divides by the value at 560 nm.
    return std::pow(nm, -5.0) / std::expm1(CIE_C2 * 1e9 / (nm * T));
}

// Ohno's band shape (g + 2g⁵)/3 and its integral over all wavelengths per nm
// of width.
double bandShape(double nm, double peak, double width) {
    const double z = (nm - peak) / width;
    // At the peak z = 0 and g = 1, so the shape is (1 + 2)/3 = 1. One width away g = 0.368 and g⁵
    // = 0.0067, which gives about 0.127.
    const double g = std::exp(-z * z);
    const double g2 = g * g;
    return (g + 2.0 * g2 * g2 * g) / 3.0;
}

// The closed form follows from the two Gaussians: g integrates to width·√π and g⁵ = exp(-5z²) to
// width·√(π/5). A width of 20 nm gives about 22.4.
double bandArea(double width) {
    return width * std::sqrt(M_PI) * (1.0 + 2.0 / std::sqrt(5.0)) / 3.0;
}

// Peak and width are in nm. Power is the band's integral over wavelength, not its height, because
// the users of the shape divide it by bandArea.
struct Band {
    double peak, width, power;
};

// Overwrites `row`, which must have room for one value per wavelength. Dividing by the area makes
// a narrow band taller than a wide one of the same power: power 1 at width 20 nm peaks at about
// 1/22.4 = 0.045.
void addBands(const std::vector<Band>& bands, const std::vector<double>& wavelengths, double* row) {
    for (size_t k = 0; k < wavelengths.size(); ++k) {
        double value = 0.0;
        for (const Band& band : bands) {
            value += band.power * bandShape(wavelengths[k], band.peak, band.width) /
                     bandArea(band.width);
        }
        row[k] = value;
    }
}

// The shapes of three bands from a 2 × 3 matrix.
std::vector<Band> bandShapes(const MatrixRef& shapes) {
    if (rowsOf(shapes) != 2 || shapes->numCols() != 3) {
        throwException(QZLMatrixDimensionException,
                       "Expect band shapes as a 2 × 3 matrix (peak, width per band); instead saw "
                       "%lu × %lu.",
                       ul(rowsOf(shapes)), ul(shapes ? shapes->numCols() : 0));
    }
    std::vector<Band> bands;
    for (uint64_t b = 0; b < 3; ++b) {
        const double peak = shapes->data()[0][b];
        const double width = shapes->data()[1][b];
        // Infinity passes the comparisons with 0, hence the separate finiteness tests; NaN fails
        // the comparisons themselves.
        if (!(peak > 0.0 && width > 0.0 && std::isfinite(peak) && std::isfinite(width))) {
            throwException(QZLValueRangeException,
                           "Expect a band's peak and width above 0 nm; instead saw %g and %g in "
                           "column %lu.",
                           peak, width, ul(b));
        }
        // The unit power is provisional: bandXYZ does not read it, and bandsForChromaticity
        // replaces it for each target before drawing the bands.
        bands.push_back({peak, width, 1.0});
    }
    return bands;
}

// x̄, ȳ, z̄ sums of a band of unit power over the 1 nm observer: the
// continuous model's tristimulus values.
void bandXYZ(const Band& band, double xyz[3]) {
    using quenzel::detail::cie1931Observer;
    using quenzel::detail::cie1931ObserverCount;
    // With samples 1 nm apart the integral is a plain sum without a step factor. It runs over the
    // observer's table, not the caller's grid, so the band powers solved from it do not change
    // with the grid.
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    for (size_t k = 0; k < cie1931ObserverCount; ++k) {
        const double S = bandShape(cie1931Observer[k].wavelength, band.peak, band.width);
        xyz[0] += S * cie1931Observer[k].xBar;
        xyz[1] += S * cie1931Observer[k].yBar;
        xyz[2] += S * cie1931Observer[k].zBar;
    }
    // The area covers the whole band, including any tail beyond the observer's table. Such a tail
    // counts towards the power but adds nothing to the tristimulus values.
    const double area = bandArea(band.width);
    for (int r = 0; r < 3; ++r) {
        xyz[r] /= area;
    }
}

// Expands along the first row. Both the singularity test and Cramer's rule use it, so numerator
// and denominator are formed the same way.
double determinant(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// ȳ of the 1 nm observer at nm, linearly interpolated; 0 outside its table.
double yBarAt(double nm) {
    using quenzel::detail::cie1931Observer;
    using quenzel::detail::cie1931ObserverCount;
    const double first = cie1931Observer[0].wavelength;
    // The distance in nm serves directly as a table index because the samples are 1 nm apart.
    const double position = nm - first;
    // This also guards the cast below: a negative, oversized or NaN position must not reach the
    // conversion to size_t.
    if (!(position >= 0.0 && position <= static_cast<double>(cie1931ObserverCount - 1))) {
        return 0.0;
    }
    const auto k = static_cast<size_t>(position);
    // Exactly on the last sample there is no right neighbour to interpolate towards.
    if (k + 1 >= cie1931ObserverCount) {
        return cie1931Observer[k].yBar;
    }
    // A position of 10.25 gives k = 10 and f = 0.25, a quarter of the way from sample 10 to sample
    // 11.
    const double f = position - static_cast<double>(k);
    return cie1931Observer[k].yBar + f * (cie1931Observer[k + 1].yBar - cie1931Observer[k].yBar);
}

} // namespace

// Gives one spectrum per temperature column, in the same order. The temperatures are checked
// before the result is allocated.
SpectraRef QZLLight_planckian(const MatrixRef& kelvin, double fromMin, double toMax, double step) {
    const std::vector<double> wavelengths = gridWavelengths(fromMin, toMax, step);
    requireRows(kelvin, 1, "temperatures", "one row");
    const uint64_t n = kelvin->numCols();
    const double* T = kelvin->data()[0];
    for (uint64_t i = 0; i < n; ++i) {
        if (!(T[i] > 0.0 && std::isfinite(T[i]))) {
            throwException(QZLValueRangeException,
                           "Expect a temperature above 0 K; instead saw %g in column %lu.", T[i],
                           ul(i));
        }
    }
    SpectraRef result = resultSpectra(n, fromMin, toMax, step, wavelengths.size());
    for (uint64_t i = 0; i < n; ++i) {
        double* row = result->spectralData()->data()[i];
        // Sets the spectrum to 100 at 560 nm. The value is computed from the formula, so the grid
        // need not contain 560 nm.
        const double scale = 100.0 / planck(560.0, T[i]);
        for (size_t k = 0; k < wavelengths.size(); ++k) {
            row[k] = planck(wavelengths[k], T[i]) * scale;
        }
    }
    return result;
}

// Each temperature becomes a daylight chromaticity (xD, yD), then the two weights M1 and M2, and
// then the spectrum S0 + M1·S1 + M2·S2, interpolated between table samples. Values keep the
// table's scale; no normalisation follows.
SpectraRef QZLLight_daylight(const MatrixRef& kelvin, double fromMin, double toMax, double step) {
    using quenzel::detail::cieDaylightComponentCount;
    using quenzel::detail::cieDaylightComponents;
    const std::vector<double> wavelengths = gridWavelengths(fromMin, toMax, step);
    const double first = cieDaylightComponents[0].wavelength;
    const double last = cieDaylightComponents[cieDaylightComponentCount - 1].wavelength;
    // The table is interpolated but not extrapolated, so both ends of the grid must lie inside it.
    if (!(wavelengths.front() >= first && wavelengths.back() <= last)) {
        throwException(QZLWavelengthRangeException,
                       "Expect daylight wavelengths within 300 to 830 nm; instead saw %g to %g.",
                       wavelengths.front(), wavelengths.back());
    }
    requireRows(kelvin, 1, "temperatures", "one row");
    const uint64_t n = kelvin->numCols();
    const double* T = kelvin->data()[0];
    for (uint64_t i = 0; i < n; ++i) {
        // The chromaticity polynomials below are defined for this range, both ends included. NaN
        // fails the test too.
        if (!(T[i] >= 4000.0 && T[i] <= 25000.0)) {
            throwException(QZLValueRangeException,
                           "Expect a daylight temperature from 4000 K to 25000 K; instead saw %g "
                           "in column %lu.",
                           T[i], ul(i));
        }
    }
    SpectraRef result = resultSpectra(n, fromMin, toMax, step, wavelengths.size());
    // Taken from the first two samples and used for the whole table, so the table must stay evenly
    // spaced.
    const double interval = cieDaylightComponents[1].wavelength - first;
    for (uint64_t i = 0; i < n; ++i) {
        const double t = T[i];
        // Exactly 7000 K uses the first polynomial. For 6504 K, xD is about 0.3127 and yD about
        // 0.3291.
        const double xD =
            t <= 7000.0 ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063
                        : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 0.24748e3 / t + 0.237040;
        const double yD = -3.0 * xD * xD + 2.870 * xD - 0.275;
        const double M = 0.0241 + 0.2562 * xD - 0.7341 * yD;
        // Both weights are rounded to three decimals before use, so the spectrum depends on the
        // rounded values. At 6504 K they come to -0.294 and -0.689.
        const double M1 = std::round((-1.3515 - 1.7703 * xD + 5.9114 * yD) / M * 1000.0) / 1000.0;
        const double M2 = std::round((0.0300 - 31.4424 * xD + 30.0717 * yD) / M * 1000.0) / 1000.0;
        double* row = result->spectralData()->data()[i];
        for (size_t k = 0; k < wavelengths.size(); ++k) {
            // With 5 nm samples from 300 nm, 562 nm lies at position 52.4, so j = 52 and f = 0.4.
            const double position = (wavelengths[k] - first) / interval;
            auto j = static_cast<size_t>(position);
            // At 830 nm the position is the last sample, which has no successor. Stepping back one
            // interval makes f = 1 and yields that last sample.
            if (j + 1 >= cieDaylightComponentCount) {
                j = cieDaylightComponentCount - 2;
            }
            const double f = position - static_cast<double>(j);
            const auto& a = cieDaylightComponents[j];
            const auto& b = cieDaylightComponents[j + 1];
            const double Sa = a.S0 + M1 * a.S1 + M2 * a.S2;
            const double Sb = b.S0 + M1 * b.S1 + M2 * b.S2;
            row[k] = Sa + f * (Sb - Sa);
        }
    }
    return result;
}

// Adds all columns into a single spectrum, with powers used as given and not normalised.
SpectraRef QZLLight_bands(const MatrixRef& bands, double fromMin, double toMax, double step) {
    const std::vector<double> wavelengths = gridWavelengths(fromMin, toMax, step);
    requireRows(bands, 3, "bands", "three rows (peak, width, power)");
    std::vector<Band> list;
    bool anyPower = false;
    for (uint64_t b = 0; b < bands->numCols(); ++b) {
        const Band band{bands->data()[0][b], bands->data()[1][b], bands->data()[2][b]};
        if (!(band.peak > 0.0 && band.width > 0.0 && band.power >= 0.0 &&
              std::isfinite(band.peak) && std::isfinite(band.width) && std::isfinite(band.power))) {
            throwException(QZLValueRangeException,
                           "Expect a band's peak and width above 0 nm and its power 0 or more; "
                           "instead saw %g, %g and %g in column %lu.",
                           band.peak, band.width, band.power, ul(b));
        }
        // Single bands may have zero power as long as one is above 0. A matrix without columns
        // leaves this false and is refused below.
        anyPower = anyPower || band.power > 0.0;
        list.push_back(band);
    }
    if (!anyPower) {
        throwException(QZLValueRangeException,
                       "Expect some band power above 0; instead all are 0.");
    }
    SpectraRef result = resultSpectra(1, fromMin, toMax, step, wavelengths.size());
    addBands(list, wavelengths, result->spectralData()->data()[0]);
    return result;
}

// Solves A·p = target for each chromaticity, where p holds the three band powers. A depends on the
// shapes alone, so it and its determinant are computed once for all targets.
SpectraRef QZLLight_bandsForChromaticity(const MatrixRef& shapes, const MatrixRef& xy,
                                         double fromMin, double toMax, double step) {
    const std::vector<double> wavelengths = gridWavelengths(fromMin, toMax, step);
    std::vector<Band> bands = bandShapes(shapes);
    requireRows(xy, 2, "chromaticities", "two rows (x, y)");
    // Columns of A: the XYZ of each band at unit power.
    double A[3][3];
    for (int b = 0; b < 3; ++b) {
        double xyz[3];
        bandXYZ(bands[static_cast<size_t>(b)], xyz);
        for (int r = 0; r < 3; ++r) {
            A[r][b] = xyz[r];
        }
    }
    const double det = determinant(A);
    // The limit scales with the product of the diagonal, so it is relative to the size of the
    // entries. A band wholly outside the observer's table gives a zero column and determinant, and
    // 0 > 0 fails.
    if (!(std::fabs(det) > 1e-12 * std::fabs(A[0][0] * A[1][1] * A[2][2]) && std::isfinite(det))) {
        throwException(QZLValueRangeException, "Expect bands of independent chromaticities; "
                                               "instead the three bands' XYZ are singular.");
    }
    const uint64_t n = xy->numCols();
    std::vector<double> powers(3 * n);
    for (uint64_t i = 0; i < n; ++i) {
        const double x = xy->data()[0][i];
        const double y = xy->data()[1][i];
        // The target's XYZ at Y = 1, and the powers by Cramer's rule.
        const double target[3] = {x / y, 1.0, (1.0 - x - y) / y};
        double p[3];
        for (int b = 0; b < 3; ++b) {
            double Ab[3][3];
            // Cramer's rule: column b of A is replaced by the target, and the ratio of
            // determinants is the power of band b.
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    Ab[r][c] = c == b ? target[r] : A[r][c];
                }
            }
            p[b] = determinant(Ab) / det;
        }
        // A negative power means the target lies outside the triangle of the three bands'
        // chromaticities; a power of 0 puts it on an edge, which is accepted.
        if (!(y > 0.0 && p[0] >= 0.0 && p[1] >= 0.0 && p[2] >= 0.0 && std::isfinite(x))) {
            throwException(QZLValueRangeException,
                           "Expect a chromaticity the three bands can mix; instead x = %g, y = %g "
                           "in column %lu needs band powers %g, %g and %g.",
                           x, y, ul(i), p[0], p[1], p[2]);
        }
        // Scaling the powers to a sum of 1 leaves the chromaticity unchanged. The total cannot be
        // 0 here, since zero powers could not give Y = 1.
        const double total = p[0] + p[1] + p[2];
        for (int b = 0; b < 3; ++b) {
            powers[3 * i + static_cast<uint64_t>(b)] = p[b] / total;
        }
    }
    SpectraRef result = resultSpectra(n, fromMin, toMax, step, wavelengths.size());
    for (uint64_t i = 0; i < n; ++i) {
        for (int b = 0; b < 3; ++b) {
            // The same three bands are reused for each target; peak and width stay, and the power
            // is overwritten.
            bands[static_cast<size_t>(b)].power = powers[3 * i + static_cast<uint64_t>(b)];
        }
        addBands(bands, wavelengths, result->spectralData()->data()[i]);
    }
    return result;
}

SpectraRef QZLLight_bandsForCCTDuv(const MatrixRef& shapes, const MatrixRef& cctDuv, double fromMin,
                                   double toMax, double step) {
    // These two calls are made for their exceptions and their results are dropped. They report a
    // bad grid or bad shapes before the conversion of CCT and Duv can fail.
    gridWavelengths(fromMin, toMax, step);
    bandShapes(shapes);
    return QZLLight_bandsForChromaticity(shapes, QZLUtil_CCTDuvToxy(cctDuv), fromMin, toMax, step);
}

// The share is the second light's part of the mixture's luminous sum, not of its raw values. A
// share of 0 returns the first light's spectrum and 1 the second's, at their own levels.
SpectraRef QZLLight_mix(const SpectraRef& first, const SpectraRef& second, const MatrixRef& share) {
    requireRows(share, 1, "shares", "one row");
    const uint64_t n = share->numCols();
    const SpectraRef* lights[2] = {&first, &second};
    const char* names[2] = {"first", "second"};
    for (int l = 0; l < 2; ++l) {
        const uint64_t count = *lights[l] ? (*lights[l])->numPopulatedSpectra() : 0;
        if (count != n && count != 1) {
            throwException(QZLMatrixDimensionException,
                           "Expect %lu spectra or 1 in the %s light; instead saw %lu.", ul(n),
                           names[l], ul(count));
        }
    }
    // The comparison is exact, with no tolerance, because the rows are later added index by index.
    if (first->numWavelengths() != second->numWavelengths() ||
        first->wavelengthMin() != second->wavelengthMin() ||
        first->wavelengthStep() != second->wavelengthStep()) {
        throwException(QZLWavelengthRangeException,
                       "Expect both lights on the same wavelength grid; instead saw %lu "
                       "wavelengths from %g in steps of %g and %lu wavelengths from %g in steps "
                       "of %g, respectively.",
                       ul(first->numWavelengths()), first->wavelengthMin(), first->wavelengthStep(),
                       ul(second->numWavelengths()), second->wavelengthMin(),
                       second->wavelengthStep());
    }
    quenzel::detail::requireSpectraHeld(*first, "first light");
    quenzel::detail::requireSpectraHeld(*second, "second light");
    const double* s = share->data()[0];
    for (uint64_t i = 0; i < n; ++i) {
        if (!(s[i] >= 0.0 && s[i] <= 1.0)) {
            throwException(QZLValueRangeException,
                           "Expect a share from 0 to 1; instead saw %g in column %lu.", s[i],
                           ul(i));
        }
    }
    const uint64_t w = first->numWavelengths();
    // Both lights share one grid, so a single set of weights serves both.
    std::vector<double> yBar(w);
    for (uint64_t k = 0; k < w; ++k) {
        yBar[k] = yBarAt(first->wavelengthMin() + static_cast<double>(k) * first->wavelengthStep());
    }
    // The luminous sum of every spectrum of both lights.
    std::vector<double> luminous[2];
    for (int l = 0; l < 2; ++l) {
        const Spectra& light = **lights[l];
        MatrixRef data = light.spectralData();
        for (uint64_t j = 0; j < light.numPopulatedSpectra(); ++j) {
            double sum = 0.0;
            for (uint64_t k = 0; k < w; ++k) {
                sum += yBar[k] * data->data()[j][k];
            }
            // These sums are divisors below. A grid entirely outside the observer's table has zero
            // weights throughout and is refused here.
            if (!(sum > 0.0 && std::isfinite(sum))) {
                throwException(QZLValueRangeException,
                               "Expect the %s light to have a positive luminous sum; instead "
                               "spectrum %lu has %g.",
                               names[l], ul(j), sum);
            }
            luminous[l].push_back(sum);
        }
    }
    SpectraRef result = resultSpectra(n, first->wavelengthMin(), first->wavelengthMax(),
                                      first->wavelengthStep(), w);
    for (uint64_t i = 0; i < n; ++i) {
        // A light with one spectrum is reused for all shares; otherwise spectrum i goes with share
        // i.
        const uint64_t a = first->numPopulatedSpectra() == 1 ? 0 : i;
        const uint64_t b = second->numPopulatedSpectra() == 1 ? 0 : i;
        const double YA = luminous[0][a];
        const double YB = luminous[1][b];
        // The mixture's luminous sum moves linearly from YA to YB. With YA = 100, YB = 50 and s =
        // 0.25 the mean is 87.5, fa = 0.65625 and fb = 0.4375; the lights then contribute 65.625
        // and 21.875, which is 75 % and 25 % of 87.5.
        const double mean = (1.0 - s[i]) * YA + s[i] * YB;
        const double fa = mean * (1.0 - s[i]) / YA;
        const double fb = mean * s[i] / YB;
        const double* A = first->spectralData()->data()[a];
        const double* B = second->spectralData()->data()[b];
        double* row = result->spectralData()->data()[i];
        for (uint64_t k = 0; k < w; ++k) {
            row[k] = fa * A[k] + fb * B[k];
        }
    }
    return result;
}
