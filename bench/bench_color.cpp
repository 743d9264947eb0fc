// Colour conversions and differences side by side with Little CMS and with a
// plain per-sample loop of the same formulas. Single-threaded; every
// benchmark processes N samples per iteration.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "quenzel/Quenzel.h"

namespace {

// XYZ on the scale of D65 (ratios 0.02 to 1.2 of the white) and a lux each.
struct XYZPairs {
    MatrixRef reference;
    MatrixRef test;
    // One row of n values, where column j belongs to column j of both sample sets.
    MatrixRef lux;
};

// The fixed seed gives the same data on each run. Reference and test draw in turn from one
// generator, so reordering the draws changes the values after them.
XYZPairs makeXYZPairs(uint64_t n) {
    std::mt19937_64 generator(20050101);
    std::uniform_real_distribution<double> ratio(0.02, 1.2);
    // In scalarWeight this range becomes t from -5 to 7, which reaches the clamps at both ends of
    // the table as well as the interpolation between.
    std::uniform_real_distribution<double> lux(0.0, 60.0);
    XYZPairs pairs{Matrix::initWithRows(3, n), Matrix::initWithRows(3, n),
                   Matrix::initWithRows(1, n)};
    const double white[3] = {D65_WhitePoint.X, D65_WhitePoint.Y, D65_WhitePoint.Z};
    for (uint64_t j = 0; j < n; ++j) {
        for (int r = 0; r < 3; ++r) {
            pairs.reference->data()[r][j] = ratio(generator) * white[r];
            pairs.test->data()[r][j] = ratio(generator) * white[r];
        }
        pairs.lux->data()[0][j] = lux(generator);
    }
    return pairs;
}

// Lab pairs: half close to their reference, half anywhere.
struct LabPairs {
    MatrixRef reference;
    MatrixRef test;
};

LabPairs makeLabPairs(uint64_t n) {
    std::mt19937_64 generator(142);
    std::uniform_real_distribution<double> lightness(0.0, 100.0);
    std::uniform_real_distribution<double> chroma(-100.0, 100.0);
    std::uniform_real_distribution<double> nudge(-4.0, 4.0);
    LabPairs pairs{Matrix::initWithRows(3, n), Matrix::initWithRows(3, n)};
    for (uint64_t j = 0; j < n; ++j) {
        for (int r = 0; r < 3; ++r) {
            const double value = r == 0 ? lightness(generator) : chroma(generator);
            pairs.reference->data()[r][j] = value;
            // Even columns move each component by up to 4, odd ones draw afresh. Nothing is
            // clamped, so a lightness of 99 nudged by 3 becomes 102.
            pairs.test->data()[r][j] = j % 2 == 0 ? value + nudge(generator)
                                       : r == 0   ? lightness(generator)
                                                  : chroma(generator);
        }
    }
    return pairs;
}

cmsCIELab labColumn(const Matrix& set, uint64_t j) {
    return {set.data()[0][j], set.data()[1][j], set.data()[2][j]};
}

// CIEDE2000 of one pair written out step by step, without blocks or passes.
double scalarDeltaE2000(cmsCIELab t, cmsCIELab r) {
    const double twoPi = 6.283185307179586;
    const double pi = 3.141592653589793;
    const double cStarT = std::sqrt(t.a * t.a + t.b * t.b);
    const double cStarR = std::sqrt(r.a * r.a + r.b * r.b);
    const double cBar = (cStarT + cStarR) * 0.5;
    const double cBar7 = std::pow(cBar, 7.0);
    // The constant is 25 to the 7th power. The factor falls from 1.5 for greys towards 1 for
    // strong chroma; at a mean chroma of 25 the root is 0.707 and the factor about 1.146.
    const double onePlusG = 1.0 + 0.5 * (1.0 - std::sqrt(cBar7 / (cBar7 + 6103515625.0)));
    const double aPrimeT = t.a * onePlusG;
    const double aPrimeR = r.a * onePlusG;
    const double cPrimeT = std::sqrt(aPrimeT * aPrimeT + t.b * t.b);
    const double cPrimeR = std::sqrt(aPrimeR * aPrimeR + r.b * r.b);
    auto hue = [&](double b, double aPrime) {
        // Without this test, atan2 of zero and a negative zero would give pi instead of 0.
        if (aPrime == 0.0 && b == 0.0) {
            return 0.0;
        }
        const double h = std::atan2(b, aPrime);
        // Moves the lower half-plane up a turn, so hues run from 0 to two pi: -90 degrees becomes
        // 270.
        return h < 0.0 ? h + twoPi : h;
    };
    const double hPrimeT = hue(t.b, aPrimeT);
    const double hPrimeR = hue(r.b, aPrimeR);
    // A colour without chroma has no hue, so the hue difference and the mean hue are both chosen
    // separately for such pairs.
    const bool achromatic = cPrimeT == 0.0 || cPrimeR == 0.0;

    const double deltaLPrime = t.L - r.L;
    const double deltaCPrime = cPrimeT - cPrimeR;
    double deltahPrime = hPrimeT - hPrimeR;
    // Takes the short way round the circle: 350 minus 10 degrees gives 340, which becomes -20.
    if (achromatic) {
        deltahPrime = 0.0;
    } else if (deltahPrime > pi) {
        deltahPrime -= twoPi;
    } else if (deltahPrime < -pi) {
        deltahPrime += twoPi;
    }
    const double deltaHPrime = 2.0 * std::sqrt(cPrimeR * cPrimeT) * std::sin(deltahPrime / 2.0);

    const double lBarPrime = (t.L + r.L) * 0.5;
    const double cBarPrime = (cPrimeT + cPrimeR) * 0.5;
    const double sum = hPrimeR + hPrimeT;
    // Kept as it is for achromatic pairs: the colour without chroma contributes hue 0, so the sum
    // is already the other colour's hue and must not be halved.
    double hBarPrime = sum;
    if (!achromatic) {
        // This literal is one representable step above pi. Using pi here could send a pair on the
        // boundary down another branch and break the bit comparison in deltaE2000Scalar.
        if (std::fabs(hPrimeR - hPrimeT) <= 3.1415926535897936) {
            hBarPrime = sum / 2.0;
        } else if (sum < twoPi) {
            // Hues more than half a turn apart are averaged across zero: 300 and 20 degrees sum to
            // 320 and give 340, while 350 and 20 sum to 370 and give 5 in the branch below.
            hBarPrime = (sum + twoPi) / 2.0;
        } else {
            hBarPrime = (sum - twoPi) / 2.0;
        }
    }
    // The phase shifts are 30, 6 and 63 degrees in radians.
    const double T = 1.0 - 0.17 * std::cos(hBarPrime - 0.5235987755982988) +
                     0.24 * std::cos(2.0 * hBarPrime) +
                     0.32 * std::cos(3.0 * hBarPrime + 0.10471975511965977) -
                     0.2 * std::cos(4.0 * hBarPrime - 1.0995574287564276);
    // In degrees this is (hue - 275) / 25, so the rotation below peaks at 30 degrees for a hue of
    // 275 and fades on either side.
    const double x = hBarPrime * 2.291831180523293 - 11.0;
    const double deltaTheta = 0.5235987755982988 * std::exp(-(x * x));
    const double cBarPrime7 = std::pow(cBarPrime, 7.0);
    const double rC = 2.0 * std::sqrt(cBarPrime7 / (cBarPrime7 + 6103515625.0));
    const double rT = -std::sin(2.0 * deltaTheta) * rC;
    const double q = (lBarPrime - 50.0) * (lBarPrime - 50.0);
    // Equals 1 at a mean lightness of 50 and grows towards both ends, to about 1.75 at 100.
    const double sL = 1.0 + 0.015 * q / std::sqrt(20.0 + q);
    const double sC = 1.0 + 0.045 * cBarPrime;
    const double sH = 1.0 + 0.015 * cBarPrime * T;
    const double termL = deltaLPrime / sL;
    const double termC = deltaCPrime / sC;
    const double termH = deltaHPrime / sH;
    // The last term couples chroma and hue differences. It can be negative, unlike the three
    // squares.
    return std::sqrt(termL * termL + termC * termC + termH * termH +
                     rT * (deltaCPrime * deltaHPrime) / (sH * sC));
}

// The delta E plus table weight of one sample, written out plainly.
double scalarWeight(double deltaA, double deltaB, double lux) {
    // Rows stand for hue angles 0, 90, 180, 270 and 360 degrees, columns for 25, 30, 35 and 40
    // lux. The last row repeats the first so that interpolation past 270 degrees closes the
    // circle.
    static const double table[5][4] = {{0.543, 0.667, 0.667, 1.0},
                                       {0.755, 0.8, 0.8, 1.0},
                                       {0.561, 0.561, 0.561, 0.769},
                                       {0.667, 0.667, 0.667, 0.667},
                                       {0.543, 0.667, 0.667, 1.0}};
    const double t = lux / 5.0 - 5.0;
    // Must come before the casts below, since converting a NaN or an infinity to int is undefined.
    if (!std::isfinite(deltaA) || !std::isfinite(deltaB) || !std::isfinite(t)) {
        return NAN;
    }
    // The added turns make the angle positive before fmod, which keeps the sign of its argument:
    // -90 becomes 630 and then 270.
    const double h =
        std::fmod(std::atan2(deltaB, deltaA) * 57.29577951308232 + 360.0 + 360.0, 360.0);
    const double f = std::floor(t);
    const int lo = static_cast<int>(std::fmin(std::fmax(f, 0.0), 3.0));
    const int hi = static_cast<int>(std::fmin(std::fmax(std::ceil(t), 0.0), 3.0));
    // Below 25 lux both columns are 0 and the weight is 0. At 42.5 lux t is 3.5 and the weight
    // 0.5, but both columns are clamped to 3, so the blend changes nothing.
    const double wL = (f >= 0.0 && f <= 3.0) ? t - f : 0.0;
    const double u = h / 90.0;
    const int r0 = static_cast<int>(std::floor(u));
    // The hue is below 360, so this is at most 4, the repeated row. On an exact multiple of 90
    // both rows coincide and wH is 0.
    const int r1 = static_cast<int>(std::ceil(u));
    const double wH = u - r0;
    const double m0 = (1.0 - wL) * table[r0][lo] + wL * table[r0][hi];
    const double m1 = (1.0 - wL) * table[r1][lo] + wL * table[r1][hi];
    // For a hue of 45 degrees and 33 lux, t is 1.6 and columns 1 and 2 blend to 0.667 in row 0 and
    // 0.8 in row 1, giving 0.7335.
    return (1.0 - wH) * m0 + wH * m1;
}

const cmsCIEXYZ lcmsD65 = {95.05, 100.0, 108.9};

// cmsXYZ2Lab of column j, scaled to Y = 100 first when `normalize`.
cmsCIELab lcmsLab(const Matrix& xyz, uint64_t j, bool normalize) {
    cmsCIEXYZ sample = {xyz.data()[0][j], xyz.data()[1][j], xyz.data()[2][j]};
    if (normalize) {
        // Needs a non-zero Y; makeXYZPairs draws it from at least 0.02 of the white's.
        const double scale = 100.0 / sample.Y;
        sample = {sample.X * scale, sample.Y * scale, sample.Z * scale};
    }
    cmsCIELab lab;
    cmsXYZ2Lab(&lcmsD65, &lab, &sample);
    return lab;
}

void finish(benchmark::State& state) {
    // Call it after the timing loop, when the iteration count is final.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void deltaE2000Quenzel(benchmark::State& state) {
    const LabPairs pairs = makeLabPairs(state.range(0));
    for (auto _ : state) {
        // The result matrix is returned anew by each call, so making it counts in the time,
        // whereas the loops below reuse one output vector.
        MatrixRef deltaE = computeDeltaE2000(pairs.reference, pairs.test);
        benchmark::DoNotOptimize(deltaE->dataBuffer());
    }
    finish(state);
}

void deltaE2000Lcms(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const LabPairs pairs = makeLabPairs(n);
    std::vector<double> out(n);
    for (auto _ : state) {
        for (uint64_t j = 0; j < n; ++j) {
            cmsCIELab reference = labColumn(*pairs.reference, j);
            cmsCIELab test = labColumn(*pairs.test, j);
            // The three ones are the lightness, chroma and hue weights, which scalarDeltaE2000
            // leaves out. Passing the reference first is harmless: swapping the colours flips the
            // signs of all three differences, and the formula uses only their squares and one
            // product of two.
            out[j] = cmsCIE2000DeltaE(&reference, &test, 1.0, 1.0, 1.0);
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

void deltaE2000Scalar(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const LabPairs pairs = makeLabPairs(n);
    std::vector<double> out(n);
    // The plain loop is only a fair comparison if it computes the same bits.
    MatrixRef expected = computeDeltaE2000(pairs.reference, pairs.test);
    for (uint64_t j = 0; j < n; ++j) {
        const double v =
            scalarDeltaE2000(labColumn(*pairs.test, j), labColumn(*pairs.reference, j));
        // Compares bytes rather than values, so even a zero of the other sign counts as a
        // disagreement. The check runs before the loop and is not timed.
        if (std::memcmp(&v, &expected->data()[0][j], sizeof v) != 0) {
            state.SkipWithError("plain loop and computeDeltaE2000 disagree");
            return;
        }
    }
    for (auto _ : state) {
        for (uint64_t j = 0; j < n; ++j) {
            out[j] = scalarDeltaE2000(labColumn(*pairs.test, j), labColumn(*pairs.reference, j));
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

template <bool normalize> void XYZtoLabQuenzel(benchmark::State& state) {
    const XYZPairs pairs = makeXYZPairs(state.range(0));
    for (auto _ : state) {
        MatrixRef lab = XYZtoLab(pairs.reference, normalize, D65_WhitePoint);
        benchmark::DoNotOptimize(lab->dataBuffer());
    }
    finish(state);
}

template <bool normalize> void XYZtoLabLcms(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const XYZPairs pairs = makeXYZPairs(n);
    MatrixRef out = Matrix::initWithRows(3, n);
    double** lab = out->data();
    for (auto _ : state) {
        for (uint64_t j = 0; j < n; ++j) {
            const cmsCIELab value = lcmsLab(*pairs.reference, j, normalize);
            lab[0][j] = value.L;
            lab[1][j] = value.a;
            lab[2][j] = value.b;
        }
        benchmark::DoNotOptimize(out->dataBuffer());
    }
    finish(state);
}

void deltaEPlusQuenzel(benchmark::State& state) {
    const XYZPairs pairs = makeXYZPairs(state.range(0));
    for (auto _ : state) {
        // Both conversions are timed along with the difference, as they are in deltaEPlusLcms.
        MatrixRef referenceLab = XYZtoLab(pairs.reference, true, D65_WhitePoint);
        MatrixRef testLab = XYZtoLab(pairs.test, true, D65_WhitePoint);
        MatrixRef plus = computeDeltaEPlus(referenceLab, testLab, pairs.lux);
        benchmark::DoNotOptimize(plus->dataBuffer());
    }
    finish(state);
}

void deltaEPlusLcms(benchmark::State& state) {
    const uint64_t n = state.range(0);
    const XYZPairs pairs = makeXYZPairs(n);
    std::vector<double> out(n);
    const double* lux = pairs.lux->dataBuffer();
    for (auto _ : state) {
        for (uint64_t j = 0; j < n; ++j) {
            cmsCIELab reference = lcmsLab(*pairs.reference, j, true);
            cmsCIELab test = lcmsLab(*pairs.test, j, true);
            const double deltaE = cmsCIE2000DeltaE(&reference, &test, 1.0, 1.0, 1.0);
            // Little CMS supplies the difference and scalarWeight the table weight. The
            // subtraction must stay test minus reference, because the reverse turns the hue angle
            // by 180 degrees and selects other rows.
            out[j] = scalarWeight(test.a - reference.a, test.b - reference.b, lux[j]) * deltaE;
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state);
}

void sampleCounts(benchmark::internal::Benchmark* benchmark) {
    for (int64_t n : {1000, 10000, 100000, 1000000}) {
        benchmark->Arg(n);
    }
    // Real time makes the rates follow the wall clock instead of CPU time.
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(deltaE2000Quenzel)->Name("computeDeltaE2000/quenzel")->Apply(sampleCounts);
BENCHMARK(deltaE2000Lcms)->Name("computeDeltaE2000/lcms")->Apply(sampleCounts);
BENCHMARK(deltaE2000Scalar)->Name("computeDeltaE2000/scalar")->Apply(sampleCounts);
BENCHMARK(XYZtoLabQuenzel<true>)->Name("XYZtoLab/quenzel")->Apply(sampleCounts);
BENCHMARK(XYZtoLabLcms<true>)->Name("XYZtoLab/lcms")->Apply(sampleCounts);
// The Raw names are the runs without scaling to Y = 100.
BENCHMARK(XYZtoLabQuenzel<false>)->Name("XYZtoLabRaw/quenzel")->Apply(sampleCounts);
BENCHMARK(XYZtoLabLcms<false>)->Name("XYZtoLabRaw/lcms")->Apply(sampleCounts);
BENCHMARK(deltaEPlusQuenzel)->Name("computeDeltaEPlus/quenzel")->Apply(sampleCounts);
BENCHMARK(deltaEPlusLcms)->Name("computeDeltaEPlus/lcms")->Apply(sampleCounts);

// Defines main in this file, so it has to be linked into a program without another main.
BENCHMARK_MAIN();
