// CIEDE2000 and the delta E plus weight written out per sample, with the
// branches as the formulas state them and no blocks, passes or reordering.
// The benchmarks time it as the plain-loop peer; the tests hold the blocked
// kernels to its bits.
#pragma once

#include <cmath>

namespace quenzel::reference {

struct Lab {
    double L, a, b;
};

/// CIEDE2000 of test sample t against reference r, step by step.
inline double deltaE2000(Lab t, Lab r) {
    const double twoPi = 6.283185307179586;
    const double pi = 3.141592653589793;
    const double cStarT = std::sqrt(t.a * t.a + t.b * t.b);
    const double cStarR = std::sqrt(r.a * r.a + r.b * r.b);
    const double cBar = (cStarT + cStarR) * 0.5;
    // An overflowing seventh power has the ratio's limit, 1.
    auto chromaRatio = [](double c7) { return std::isinf(c7) ? 1.0 : c7 / (c7 + 6103515625.0); };
    const double cBar7 = std::pow(cBar, 7.0);
    // Stretches a by up to half for dull colours: the factor is 1.5 at a mean chroma of 0, about
    // 1.146 at 25, where the ratio is one half, and tends to 1 for vivid ones.
    const double onePlusG = 1.0 + 0.5 * (1.0 - std::sqrt(chromaRatio(cBar7)));
    const double aPrimeT = t.a * onePlusG;
    const double aPrimeR = r.a * onePlusG;
    const double cPrimeT = std::sqrt(aPrimeT * aPrimeT + t.b * t.b);
    const double cPrimeR = std::sqrt(aPrimeR * aPrimeR + r.b * r.b);
    auto hue = [&](double b, double aPrime) {
        // atan2 depends on the sign of zero and could give pi for a grey, so a grey gets hue 0
        // outright.
        if (aPrime == 0.0 && b == 0.0) {
            return 0.0;
        }
        const double h = std::atan2(b, aPrime);
        return h < 0.0 ? h + twoPi : h;
    };
    const double hPrimeT = hue(t.b, aPrimeT);
    const double hPrimeR = hue(r.b, aPrimeR);
    // A grey sample has no hue, so the hue difference is set to 0 below and the mean hue stays the
    // plain sum, which is then the other sample's hue.
    const bool achromatic = cPrimeT == 0.0 || cPrimeR == 0.0;

    const double deltaLPrime = t.L - r.L;
    const double deltaCPrime = cPrimeT - cPrimeR;
    double deltahPrime = hPrimeT - hPrimeR;
    if (achromatic) {
        deltahPrime = 0.0;
    } else if (deltahPrime > pi) {
        // Takes the short way round the circle: hues of 350° and 10° differ by 340°, which becomes
        // -20°.
        deltahPrime -= twoPi;
    } else if (deltahPrime < -pi) {
        deltahPrime += twoPi;
    }
    const double deltaHPrime = 2.0 * std::sqrt(cPrimeR * cPrimeT) * std::sin(deltahPrime / 2.0);

    const double lBarPrime = (t.L + r.L) * 0.5;
    const double cBarPrime = (cPrimeT + cPrimeR) * 0.5;
    const double sum = hPrimeR + hPrimeT;
    double hBarPrime = sum;
    if (!achromatic) {
        // Hues more than half a turn apart need the mean on the short arc: 300° and 20° give (320
        // + 360) / 2 = 340°, while 350° and 20° give (370 - 360) / 2 = 5°. The limit is one double
        // above pi, so opposite hues with an error in the last bit still take the plain mean.
        if (std::fabs(hPrimeR - hPrimeT) <= 3.1415926535897936) {
            hBarPrime = sum / 2.0;
        } else if (sum < twoPi) {
            hBarPrime = (sum + twoPi) / 2.0;
        } else {
            hBarPrime = (sum - twoPi) / 2.0;
        }
    }
    const double T = 1.0 - 0.17 * std::cos(hBarPrime - 0.5235987755982988) +
                     0.24 * std::cos(2.0 * hBarPrime) +
                     0.32 * std::cos(3.0 * hBarPrime + 0.10471975511965977) -
                     0.2 * std::cos(4.0 * hBarPrime - 1.0995574287564276);
    // A bell curve over hue in units of 25°, centred on 275°: there x is 0 and deltaTheta is at
    // its largest, 30°.
    const double x = hBarPrime * 2.291831180523293 - 11.0;
    const double deltaTheta = 0.5235987755982988 * std::exp(-(x * x));
    const double cBarPrime7 = std::pow(cBarPrime, 7.0);
    const double rC = 2.0 * std::sqrt(chromaRatio(cBarPrime7));
    const double rT = -std::sin(2.0 * deltaTheta) * rC;
    const double q = (lBarPrime - 50.0) * (lBarPrime - 50.0);
    const double sL = 1.0 + 0.015 * q / std::sqrt(20.0 + q);
    const double sC = 1.0 + 0.045 * cBarPrime;
    const double sH = 1.0 + 0.015 * cBarPrime * T;
    const double termL = deltaLPrime / sL;
    const double termC = deltaCPrime / sC;
    const double termH = deltaHPrime / sH;
    return std::sqrt(termL * termL + termC * termC + termH * termH +
                     rT * (deltaCPrime * deltaHPrime) / (sH * sC));
}

/// The delta E plus weight of a (Δa*, Δb*) difference at `lux`; NaN when
/// either or the lux is not finite.
inline double weight(double deltaA, double deltaB, double lux) {
    // Rows are the hue angles 0°, 90°, 180°, 270° and 360°, columns are 25, 30, 35 and 40 lux. The
    // last row repeats the first so that interpolation closes the circle.
    static const double table[5][4] = {{0.543, 0.667, 0.667, 1.0},
                                       {0.755, 0.8, 0.8, 1.0},
                                       {0.561, 0.561, 0.561, 0.769},
                                       {0.667, 0.667, 0.667, 0.667},
                                       {0.543, 0.667, 0.667, 1.0}};
    const double t = lux / 5.0 - 5.0;
    if (!std::isfinite(deltaA) || !std::isfinite(deltaB) || !std::isfinite(t)) {
        return NAN;
    }
    // Shifts the angle to be positive before fmod, so -90° becomes 270° and falls on row 3.
    const double h =
        std::fmod(std::atan2(deltaB, deltaA) * 57.29577951308232 + 360.0 + 360.0, 360.0);
    const double f = std::floor(t);
    // Clamping comes before the cast, so a huge lux cannot overflow int. 32 lux gives t = 1.4,
    // columns 1 and 2 and wL = 0.4; above 40 lux both columns are 3.
    const int lo = static_cast<int>(std::fmin(std::fmax(f, 0.0), 3.0));
    const int hi = static_cast<int>(std::fmin(std::fmax(std::ceil(t), 0.0), 3.0));
    const double wL = (f >= 0.0 && f <= 3.0) ? t - f : 0.0;
    const double u = h / 90.0;
    const int r0 = static_cast<int>(std::floor(u));
    const int r1 = static_cast<int>(std::ceil(u));
    const double wH = u - r0;
    const double m0 = (1.0 - wL) * table[r0][lo] + wL * table[r0][hi];
    const double m1 = (1.0 - wL) * table[r1][lo] + wL * table[r1][hi];
    // At 25 lux and 45° this is halfway between 0.543 and 0.755, which is 0.649.
    return (1.0 - wH) * m0 + wH * m1;
}

} // namespace quenzel::reference
