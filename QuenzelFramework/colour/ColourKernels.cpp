// The colour area's block kernels (ColourKernels.h), compiled once per
// kernel variant: QZL_KERNEL_VARIANT names the namespace of this copy. Only
// the table has external linkage, and the code calls compiler built-ins
// rather than the standard library's inline functions (std::isgreater and
// the like), which a build without optimisation would emit as weak
// definitions shared with the other variants.
#include "colour/ColourKernels.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "vectormath/VectorPasses.h"

namespace quenzel::detail::QZL_KERNEL_VARIANT {

namespace {

// L*, a*, b* from the companded rows; the rows of `f` and `lab` are
// different arrays, which lets the loop vectorise without overlap checks.
void labOfCompanded(const double* __restrict fx, const double* __restrict fy,
                    const double* __restrict fz, double* __restrict L, double* __restrict a,
                    double* __restrict b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        L[i] = 116.0 * fy[i] - 16.0;
        a[i] = 500.0 * (fx[i] - fy[i]);
        b[i] = 200.0 * (fy[i] - fz[i]);
    }
}

// `work` holds the companding input rows, then the companded values.
void XYZtoLabBlock(Components xyz, Components lab, bool normalize, WhitePoint white, size_t n,
                   double* work) {
    assert(n <= passBlockSize); // `work` holds rows of passBlockSize
    double* w[3] = {work, work + n, work + 2 * n};
    double* f = work + 3 * n;
    const double whiteOf[3] = {white.X, white.Y, white.Z};
    if (normalize) {
        double* scale = f; // free until the roots are taken
        for (size_t i = 0; i < n; ++i) {
            scale[i] = 100.0 / xyz.row[1][i];
        }
        for (int r = 0; r < 3; ++r) {
            for (size_t i = 0; i < n; ++i) {
                w[r][i] = (xyz.row[r][i] * scale[i]) / whiteOf[r];
            }
        }
    } else {
        for (int r = 0; r < 3; ++r) {
            for (size_t i = 0; i < n; ++i) {
                w[r][i] = xyz.row[r][i] / whiteOf[r];
            }
        }
    }
    cubeRootPass(work, f, 3 * n);
    // The linear branch, where a ratio is ε or less; most blocks have none,
    // and then skip its divisions.
    uint64_t linear = 0;
    for (size_t i = 0; i < 3 * n; ++i) {
        linear |= __builtin_isgreater(work[i], epsilon) ? 0 : 1;
    }
    if (linear != 0) {
        for (size_t i = 0; i < 3 * n; ++i) {
            const double t = work[i];
            const double cubeRoot = f[i];
            f[i] = __builtin_isgreater(t, epsilon) ? cubeRoot : (kappa * t + 16.0) / 116.0;
        }
    }
    labOfCompanded(f, f + n, f + 2 * n, lab.row[0], lab.row[1], lab.row[2], n);
}

// `work` holds f_x, f_y, f_z, then their cubes.
void LabtoXYZBlock(Components lab, Components xyz, WhitePoint white, size_t n, double* work) {
    assert(n <= passBlockSize); // `work` holds rows of passBlockSize
    double* fx = work;
    double* fy = work + n;
    double* fz = work + 2 * n;
    double* cube = work + 3 * n;
    for (size_t i = 0; i < n; ++i) {
        fy[i] = (lab.row[0][i] + 16.0) / 116.0;
        fx[i] = lab.row[1][i] / 500.0 + fy[i];
        fz[i] = fy[i] - lab.row[2][i] / 200.0;
    }
    powPass(work, 3.0, cube, 3 * n);
    // The linear branches, where a cube is ε or less or L* at most κε; most
    // blocks have none, and then skip their divisions.
    uint64_t linear = 0;
    for (size_t i = 0; i < n; ++i) {
        linear |= __builtin_isgreater(lab.row[0][i], lightnessThreshold) ? 0 : 1;
        linear |= __builtin_isgreater(cube[i], epsilon) ? 0 : 1;
        linear |= __builtin_isgreater(cube[2 * n + i], epsilon) ? 0 : 1;
    }
    const double* cubeX = cube;
    const double* cubeY = cube + n;
    const double* cubeZ = cube + 2 * n;
    if (linear == 0) {
        for (size_t i = 0; i < n; ++i) {
            xyz.row[0][i] = cubeX[i] * white.X;
            xyz.row[1][i] = cubeY[i] * white.Y;
            xyz.row[2][i] = cubeZ[i] * white.Z;
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const double lightness = lab.row[0][i];
        const double cX = cubeX[i];
        const double cY = cubeY[i];
        const double cZ = cubeZ[i];
        const double linearX = (116.0 * fx[i] - 16.0) / kappa;
        const double linearY = lightness / kappa;
        const double linearZ = (116.0 * fz[i] - 16.0) / kappa;
        xyz.row[0][i] = (__builtin_isgreater(cX, epsilon) ? cX : linearX) * white.X;
        xyz.row[1][i] =
            (__builtin_isgreater(lightness, lightnessThreshold) ? cY : linearY) * white.Y;
        xyz.row[2][i] = (__builtin_isgreater(cZ, epsilon) ? cZ : linearZ) * white.Z;
    }
}

constexpr double pi = 3.141592653589793;
// One unit in the last place above pi: a hue gap equal to either value still
// counts as not exceeding 180 degrees in the mean hue.
constexpr double piMeanHueLimit = 3.1415926535897936;
constexpr double twoPi = 6.283185307179586;
constexpr double piOver6 = 0.5235987755982988;
constexpr double piOver30 = 0.10471975511965977;
constexpr double sixtyThreeDegrees = 1.0995574287564276;
constexpr double radiansToDeltaThetaScale = 2.291831180523293; // 180 / (25 pi)
constexpr double twentyFiveToThe7 = 6103515625.0;
constexpr double degreesPerRadian = 57.29577951308232;

// Hue by lux position: rows 0°, 90°, 180°, 270°, 360° (a repeat of 0° for the
// wrap), columns 25, 30, 35, 40 lux.
constexpr int weightHueRows = 5;
constexpr int weightLuxColumns = 4;
constexpr double weightLUT[weightHueRows][weightLuxColumns] = {
    {0.543, 0.667, 0.667, 1.0},   {0.755, 0.8, 0.8, 1.0},     {0.561, 0.561, 0.561, 0.769},
    {0.667, 0.667, 0.667, 0.667}, {0.543, 0.667, 0.667, 1.0},
};

// out = sqrt(c⁷ / (c⁷ + 25⁷)), the chroma factor shared by G and R_C. Past
// c ≈ 1.6e44 the seventh power overflows and inf / inf would be NaN; the
// ratio's limit 1 is then also its correctly rounded value.
void chromaSeventhRoot(const double* c, double* out, size_t n) {
    powPass(c, 7.0, out, n);
    for (size_t i = 0; i < n; ++i) {
        const double ratio = out[i] / (out[i] + twentyFiveToThe7);
        out[i] = __builtin_isinf(out[i]) ? 1.0 : ratio;
    }
    sqrtPass(out, out, n);
}

// h' = atan2(b, a') in [0, 2π), 0 where a' and b are both zero.
void hueAngle(const double* b, const double* aPrime, double* h, size_t n) {
    atan2Pass(b, aPrime, h, n);
    for (size_t i = 0; i < n; ++i) {
        const double angle = h[i];
        const double wrapped = angle + twoPi;
        const double positive = __builtin_isless(angle, 0.0) ? wrapped : angle;
        const bool origin = (aPrime[i] == 0.0) & (b[i] == 0.0);
        h[i] = origin ? 0.0 : positive;
    }
}

// cos(π/6), cos(π/30), sin(π/30), cos(63°), sin(63°): T's phase shifts as
// rotations, for the multiple-angle form of T.
constexpr double cosPiOver6 = 0.8660254037844387;
constexpr double cosPiOver30 = 0.9945218953682733;
constexpr double sinPiOver30 = 0.10452846326765346;
constexpr double cos63Degrees = 0.4539904997395468;
constexpr double sin63Degrees = 0.8910065241883678;

// The four cosines of T, cos(h̄' − π/6), cos(2h̄'), cos(3h̄' + π/30) and
// cos(4h̄' − 63π/180), into four rows of n. On the plain path they are the C
// library's cosines of the arguments as written, the formulas' own bits. The
// vector paths take the sine and cosine of h̄', from one reduction, and the
// rest by the multiple-angle identities: h̄' lies in [0, 4π), inside the
// range of that reduction (4h̄' would reach 16π), and two trigonometric
// values per sample replace four. The identities add a few units of 1e-16
// to each cosine.
void hueCosines(const double* hBarPrime, double* cosines, size_t n) {
    double* first = cosines;
    double* second = cosines + n;
    double* third = cosines + 2 * n;
    double* fourth = cosines + 3 * n;
    if (vectorMath().path == InstructionSet::plain) {
        for (size_t i = 0; i < n; ++i) {
            const double h = hBarPrime[i];
            first[i] = h - piOver6;
            second[i] = 2.0 * h;
            third[i] = 3.0 * h + piOver30;
            fourth[i] = 4.0 * h - sixtyThreeDegrees;
        }
        cosPass(cosines, cosines, 4 * n);
        return;
    }
    double* sine = third; // sin h̄' and cos h̄' until the third and fourth replace them
    double* cosine = fourth;
    sinCosPass(hBarPrime, sine, cosine, n);
    for (size_t i = 0; i < n; ++i) {
        const double s = sine[i];
        const double c = cosine[i];
        const double cos2 = (c - s) * (c + s);
        const double sin2 = 2.0 * s * c;
        const double cos3 = cos2 * c - sin2 * s;
        const double sin3 = sin2 * c + cos2 * s;
        const double cos4 = (cos2 - sin2) * (cos2 + sin2);
        const double sin4 = 2.0 * sin2 * cos2;
        first[i] = c * cosPiOver6 + s * 0.5;
        second[i] = cos2;
        third[i] = cos3 * cosPiOver30 - sin3 * sinPiOver30;
        fourth[i] = cos4 * cos63Degrees + sin4 * sin63Degrees;
    }
}

// T = 1 − 0.17·cos(h̄' − π/6) + 0.24·cos(2h̄') + 0.32·cos(3h̄' + π/30) −
// 0.2·cos(4h̄' − 63π/180), accumulated onto 1 in that order, and sin(2Δθ) with
// Δθ = (π/6)·exp(−(h̄'·180/(25π) − 11)²), for n mean hues. `work` holds 4·n
// doubles.
void hueTerms(const double* hBarPrime, double* T, double* rotationSine, size_t n, double* work) {
    double* cosines = work; // one row per cosine
    hueCosines(hBarPrime, cosines, n);
    for (size_t i = 0; i < n; ++i) {
        double sum = 1.0 - 0.17 * cosines[i];
        sum = sum + 0.24 * cosines[n + i];
        sum = sum + 0.32 * cosines[2 * n + i];
        sum = sum - 0.2 * cosines[3 * n + i];
        T[i] = sum;
    }
    for (size_t i = 0; i < n; ++i) {
        const double x = hBarPrime[i] * radiansToDeltaThetaScale - 11.0;
        rotationSine[i] = -(x * x);
    }
    expPass(rotationSine, rotationSine, n);
    for (size_t i = 0; i < n; ++i) {
        const double deltaTheta = piOver6 * rotationSine[i];
        rotationSine[i] = 2.0 * deltaTheta;
    }
    sinCentralPass(rotationSine, rotationSine, n); // 2Δθ lies in [0, π/3]
}

// ΔE00 of n samples into out. `work` holds deltaE2000WorkRows · n doubles.
// When aPrimeOutT is not null, a'_t and a'_r are also copied to aPrimeOutT
// and aPrimeOutR (which may be the a* rows of t and r: those are not read
// after the copy).
void deltaE2000Block(ConstComponents t, ConstComponents r, double* out, size_t n, double* work,
                     double* aPrimeOutT, double* aPrimeOutR) {
    assert(n <= passBlockSize); // `work` holds rows of passBlockSize
    auto row = [&](size_t k) { return work + k * n; };

    // C*, C̄ and the factor 1 + G; a'.
    double* cStarT = row(0);
    double* cStarR = row(1);
    for (size_t i = 0; i < n; ++i) {
        cStarT[i] = t.row[1][i] * t.row[1][i] + t.row[2][i] * t.row[2][i];
        cStarR[i] = r.row[1][i] * r.row[1][i] + r.row[2][i] * r.row[2][i];
    }
    sqrtPass(cStarT, cStarT, 2 * n); // both rows
    double* cBar = row(0);
    for (size_t i = 0; i < n; ++i) {
        cBar[i] = (cStarT[i] + cStarR[i]) * 0.5;
    }
    double* gRoot = row(1);
    chromaSeventhRoot(cBar, gRoot, n);
    double* aPrimeT = row(2);
    double* aPrimeR = row(3);
    for (size_t i = 0; i < n; ++i) {
        const double onePlusG = 1.0 + 0.5 * (1.0 - gRoot[i]);
        aPrimeT[i] = t.row[1][i] * onePlusG;
        aPrimeR[i] = r.row[1][i] * onePlusG;
    }
    if (aPrimeOutT != nullptr) {
        std::memcpy(aPrimeOutT, aPrimeT, n * sizeof(double));
        std::memcpy(aPrimeOutR, aPrimeR, n * sizeof(double));
    }

    // C' and h'.
    double* cPrimeT = row(4);
    double* cPrimeR = row(5);
    double* hPrimeT = row(6);
    double* hPrimeR = row(7);
    for (size_t i = 0; i < n; ++i) {
        cPrimeT[i] = aPrimeT[i] * aPrimeT[i] + t.row[2][i] * t.row[2][i];
        cPrimeR[i] = aPrimeR[i] * aPrimeR[i] + r.row[2][i] * r.row[2][i];
    }
    sqrtPass(cPrimeT, cPrimeT, 2 * n);
    hueAngle(t.row[2], aPrimeT, hPrimeT, n);
    hueAngle(r.row[2], aPrimeR, hPrimeR, n);

    // ΔH' = 2·sqrt(C'_r·C'_t)·sin(Δh'/2).
    double* deltaHPrime = row(8);
    double* chromaProduct = row(9);
    for (size_t i = 0; i < n; ++i) {
        const double deltaH = hPrimeT[i] - hPrimeR[i];
        const double above = deltaH - twoPi;
        const double below = deltaH + twoPi;
        const double wrapped = __builtin_isgreater(deltaH, pi) ? above
                               : __builtin_isless(deltaH, -pi) ? below
                                                               : deltaH;
        const bool achromatic = (cPrimeT[i] == 0.0) | (cPrimeR[i] == 0.0);
        deltaHPrime[i] = (achromatic ? 0.0 : wrapped) / 2.0;
        chromaProduct[i] = cPrimeR[i] * cPrimeT[i];
    }
    sinCentralPass(deltaHPrime, deltaHPrime, n); // Δh'/2 lies in [−π/2, π/2]
    sqrtPass(chromaProduct, chromaProduct, n);
    for (size_t i = 0; i < n; ++i) {
        deltaHPrime[i] = 2.0 * chromaProduct[i] * deltaHPrime[i];
    }

    // Mean hue h̄'.
    double* hBarPrime = row(9);
    for (size_t i = 0; i < n; ++i) {
        const double sum = hPrimeR[i] + hPrimeT[i];
        const double gap = std::fabs(hPrimeR[i] - hPrimeT[i]);
        const double half = sum / 2.0;
        const double raised = (sum + twoPi) / 2.0;
        const double lowered = (sum - twoPi) / 2.0;
        const double mean = __builtin_islessequal(gap, piMeanHueLimit) ? half
                            : __builtin_isless(sum, twoPi)             ? raised
                                                                       : lowered;
        const bool achromatic = (cPrimeT[i] == 0.0) | (cPrimeR[i] == 0.0);
        hBarPrime[i] = achromatic ? sum : mean;
    }

    // T and sin(2Δθ), then R_T.
    double* T = row(10);
    double* rT = row(11); // sin(2Δθ) until R_T replaces it
    hueTerms(hBarPrime, T, rT, n, row(0));
    double* cBarPrime = row(2);
    double* rotationRoot = row(3);
    for (size_t i = 0; i < n; ++i) {
        cBarPrime[i] = (cPrimeT[i] + cPrimeR[i]) * 0.5;
    }
    chromaSeventhRoot(cBarPrime, rotationRoot, n);
    for (size_t i = 0; i < n; ++i) {
        const double rC = 2.0 * rotationRoot[i];
        rT[i] = -rT[i] * rC;
    }

    // S_L's square root, then the sum under the final root.
    double* lightnessSquare = row(3);
    double* lightnessRoot = row(1);
    for (size_t i = 0; i < n; ++i) {
        const double lBarPrime = (t.row[0][i] + r.row[0][i]) * 0.5;
        const double q = (lBarPrime - 50.0) * (lBarPrime - 50.0);
        lightnessSquare[i] = q;
        lightnessRoot[i] = 20.0 + q;
    }
    sqrtPass(lightnessRoot, lightnessRoot, n);
    for (size_t i = 0; i < n; ++i) {
        const double sL = 1.0 + 0.015 * lightnessSquare[i] / lightnessRoot[i];
        const double sC = 1.0 + 0.045 * cBarPrime[i];
        const double sH = 1.0 + 0.015 * cBarPrime[i] * T[i];
        const double deltaL = t.row[0][i] - r.row[0][i];
        const double deltaC = cPrimeT[i] - cPrimeR[i];
        const double termL = deltaL / sL;
        const double termC = deltaC / sC;
        const double termH = deltaHPrime[i] / sH;
        out[i] = termL * termL + termC * termC + termH * termH +
                 rT[i] * (deltaC * deltaHPrime[i]) / (sH * sC);
    }
    sqrtPass(out, out, n);
}

// fmod(x, 360) for the hues shifted by 720: atan2 lies in [−π, π], so x lies
// in [540, 900], where x − 360 and x − 720 are exact (Sterbenz). Subtracting
// the multiple is then the remainder itself, without the cost of fmod.
double hueRemainder(double x) {
    const double once = x - 360.0;
    const double twice = x - 720.0;
    return __builtin_isless(x, 720.0) ? once : twice;
}

// x clamped to [0, top], for finite x.
double clampTo(double x, double top) {
    const double above = __builtin_isgreater(x, top) ? top : x;
    return __builtin_isless(above, 0.0) ? 0.0 : above;
}

// Delta E plus of n samples; out may be deltaE itself. A first pass places
// every sample in the table (rows by hue, columns by lux, and the two
// interpolation weights); a sample that has no place gets row and column 0
// and a NaN hue weight, so that its result is NaN. A second pass reads the
// table.
void deltaEPlusBlock(const double* deltaE, const double* testA, const double* testB,
                     const double* referenceA, const double* referenceB, const double* lux,
                     double* out, size_t n) {
    assert(n <= passBlockSize);
    double deltaB[passBlockSize];
    double deltaA[passBlockSize];
    double hue[passBlockSize];
    for (size_t i = 0; i < n; ++i) {
        deltaB[i] = testB[i] - referenceB[i];
        deltaA[i] = testA[i] - referenceA[i];
    }
    atan2Pass(deltaB, deltaA, hue, n);
    for (size_t i = 0; i < n; ++i) {
        hue[i] = hue[i] * degreesPerRadian + 360.0;
    }

    int32_t row0[passBlockSize];
    int32_t row1[passBlockSize];
    int32_t col0[passBlockSize];
    int32_t col1[passBlockSize];
    double hueWeight[passBlockSize];
    double luxWeight[passBlockSize];
    for (size_t i = 0; i < n; ++i) {
        const double t = lux[i] / 5.0 + (-5.0);
        // A non-finite difference or lux has no place in the table; x − x is
        // 0 exactly when x is finite, and unlike calls of isfinite the
        // comparisons combine into one vector mask.
        const bool placed =
            (deltaA[i] - deltaA[i] == 0.0) & (deltaB[i] - deltaB[i] == 0.0) & (t - t == 0.0);
        const double f = std::floor(t);
        const double c = std::ceil(t);
        const bool inside = (f >= 0.0) & (f <= 3.0);
        const double h = hueRemainder(hue[i] + 360.0);
        const double u = h / 90.0;
        const double r0 = std::floor(u);
        // u ≤ 4 for every hue below 360; the bound keeps the row in the table
        // whatever the rounding.
        const double first = placed ? clampTo(r0, 4.0) : 0.0;
        const double second = placed ? clampTo(std::ceil(u), 4.0) : 0.0;
        const double lower = placed ? clampTo(f, 3.0) : 0.0;
        const double upper = placed ? clampTo(c, 3.0) : 0.0;
        row0[i] = static_cast<int32_t>(first);
        row1[i] = static_cast<int32_t>(second);
        col0[i] = static_cast<int32_t>(lower);
        col1[i] = static_cast<int32_t>(upper);
        luxWeight[i] = inside ? t - f : 0.0;
        hueWeight[i] = placed ? u - r0 : __builtin_nan("");
    }
    for (size_t i = 0; i < n; ++i) {
        const double wL = luxWeight[i];
        const double wH = hueWeight[i];
        const double* lower = weightLUT[row0[i]];
        const double* upper = weightLUT[row1[i]];
        const double m0 = (1.0 - wL) * lower[col0[i]] + wL * lower[col1[i]];
        const double m1 = (1.0 - wL) * upper[col0[i]] + wL * upper[col1[i]];
        out[i] = ((1.0 - wH) * m0 + wH * m1) * deltaE[i];
    }
}

// The rows are different arrays; saying so lets the compiler vectorise
// without run-time overlap checks for six rows.
void XYZtoxyYRows(const double* __restrict X, const double* __restrict Y,
                  const double* __restrict Z, double* __restrict x, double* __restrict y,
                  double* __restrict outY, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // A sum beyond the largest double is taken at a quarter of the
        // scale (exact), where it fits: x and y are then right, not 0. Any
        // other sum is scaled by 1, which changes no bit.
        const double sum = (X[i] + Y[i]) + Z[i];
        const double scale = std::fabs(sum) == __builtin_inf() ? 0.25 : 1.0;
        const double scaledX = X[i] * scale, scaledY = Y[i] * scale;
        const double scaledSum = (scaledX + scaledY) + Z[i] * scale;
        x[i] = scaledX / scaledSum;
        y[i] = scaledY / scaledSum;
        outY[i] = Y[i];
    }
}

void xyYtoXYZRows(const double* __restrict x, const double* __restrict y,
                  const double* __restrict Y, double* __restrict X, double* __restrict outY,
                  double* __restrict Z, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        X[i] = (x[i] / y[i]) * Y[i];
        outY[i] = Y[i];
        Z[i] = (((1.0 - x[i]) - y[i]) * Y[i]) / y[i];
    }
}

void XYZtoxyYBlock(Components in, Components out, size_t n) {
    XYZtoxyYRows(in.row[0], in.row[1], in.row[2], out.row[0], out.row[1], out.row[2], n);
}

void xyYtoXYZBlock(Components in, Components out, size_t n) {
    xyYtoXYZRows(in.row[0], in.row[1], in.row[2], out.row[0], out.row[1], out.row[2], n);
}

} // namespace

extern const ColourKernels colourKernelTable = {
    XYZtoLabBlock, LabtoXYZBlock, deltaE2000Block, deltaEPlusBlock, XYZtoxyYBlock, xyYtoXYZBlock,
};

} // namespace quenzel::detail::QZL_KERNEL_VARIANT
