// The vector-math layer against the C library, and the kernels built on it
// against the same kernels on the plain path.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "InstructionSets.h"
#include "TestHelpers.h"
#include "reference/Samples.h"
#include "vectormath/SinCosRows.h"
#include "vectormath/VectorMath.h"

using quenzel::detail::InstructionSet;
using quenzel::detail::sinCosCosine;
using quenzel::detail::sinCosSine;
using quenzel::detail::VectorMath;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();

// Kernel agreement with the plain path: CIEDE2000 and delta E plus in
// absolute terms, the conversions relative to the largest component of the
// sample.
constexpr double deltaETolerance = 1e-12;
constexpr double conversionTolerance = 1e-13;
constexpr uint64_t kernelSamples = 1000000;

// Units in the last place of `reference` between the two; 0 when they are
// equal or both NaN.
double ulpsApart(double value, double reference) {
    if ((std::isnan(value) && std::isnan(reference)) || value == reference) {
        return 0.0;
    }
    if (!std::isfinite(value) || !std::isfinite(reference)) {
        return inf;
    }
    const double magnitude = std::fabs(reference);
    const double ulp = std::nextafter(magnitude, inf) - magnitude;
    return std::fabs(value - reference) / ulp;
}

// The vector implementations this processor runs, each with its name.
std::vector<InstructionSet> vectorPaths() {
    std::vector<InstructionSet> paths;
    for (InstructionSet path :
         {InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512}) {
        const ScopedInstructionSet use(path);
        if (use.available()) {
            paths.push_back(path);
        }
    }
    return paths;
}

using quenzel::reference::randomValues;

// Magnitudes spread over the whole exponent range, subnormals included.
std::vector<double> everyMagnitude(size_t n, unsigned seed) {
    std::vector<double> values = randomValues(n, -1074.0, 1023.9, seed);
    for (double& v : values) {
        v = std::exp2(v);
    }
    return values;
}

// The bound of the central sine's polynomial: π/2 rounded.
constexpr double centralLimit = 1.5707963267948966;

const std::vector<double> specials = {0.0,      -0.0,   1.0,     -1.0,  inf,   -inf,
                                      quietNaN, 1e-310, -1e-310, 1e300, -1e300};

using Unary = std::function<void(const VectorMath&, const double*, double*, size_t)>;

struct UnaryCase {
    std::string name;
    Unary vector;
    double (*reference)(double);
    std::vector<double> inputs;
    double ulps;
};

// Runs one unary function over `inputs` on every vector path and checks each
// value against the plain path's (the C library), in rows of every length up
// to 9 so that the short tails are covered too.
void expectUnaryWithin(const UnaryCase& c) {
    std::vector<double> expected(c.inputs.size());
    for (size_t i = 0; i < c.inputs.size(); ++i) {
        expected[i] = c.reference(c.inputs[i]);
    }
    for (InstructionSet path : vectorPaths()) {
        const ScopedInstructionSet use(path);
        const VectorMath& math = quenzel::detail::vectorMath();
        std::vector<double> out(c.inputs.size());
        for (size_t begin = 0, length = 1; begin < c.inputs.size(); begin += length) {
            length = std::min<size_t>(1 + begin % 9, c.inputs.size() - begin);
            c.vector(math, c.inputs.data() + begin, out.data() + begin, length);
        }
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            ASSERT_LE(ulpsApart(out[i], expected[i]), c.ulps)
                << c.name << " on " << math.name << " of " << c.inputs[i] << ": " << out[i]
                << " against " << expected[i];
        }
    }
}

std::vector<double> with(std::vector<double> values, const std::vector<double>& more) {
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

double cubeRootByPow(double x) {
    return std::pow(x, 0.3333333333333333);
}

} // namespace

TEST(VectorMath, ThePlainPathIsAlwaysThereAndNamesItself) {
    const ScopedInstructionSet use(InstructionSet::plain);
    ASSERT_TRUE(use.available());
    EXPECT_EQ(quenzel::detail::instructionSet(), InstructionSet::plain);
    EXPECT_EQ(std::string(quenzel::detail::vectorMath().name), "C library (plain loops)");
}

// The sets the processor has, by its own flags, are all in this build: a
// variant left out of the build (or a wrong check of the flags) would leave
// its path untested and unused.
TEST(VectorMath, EverySetTheProcessorRunsIsAvailable) {
    const std::vector<InstructionSet> sets = quenzel::detail::availableInstructionSets();
    const auto has = [&](InstructionSet set) {
        return std::find(sets.begin(), sets.end(), set) != sets.end();
    };
    EXPECT_TRUE(has(InstructionSet::plain));
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512bw");
    EXPECT_TRUE(has(InstructionSet::sse2));
    EXPECT_EQ(has(InstructionSet::avx2), avx2);
    EXPECT_EQ(has(InstructionSet::avx512), avx512);
#endif
}

TEST(VectorMath, TheDefaultIsTheWidestPathTheProcessorRuns) {
    const std::vector<InstructionSet> paths = vectorPaths();
    const InstructionSet best = paths.empty() ? InstructionSet::plain : paths.back();
    EXPECT_EQ(quenzel::detail::instructionSet(), best);
}

TEST(VectorMath, FunctionsStayWithinTheirBoundOfTheCLibrary) {
    // The C library's own error is up to about 1 ULP, so each bound is the
    // vector function's (3.5 ULP for SLEEF's u35 functions, 1 for its u10
    // exponential) plus one. The C library's cube root is off by up to 3
    // ULP, so the cube root's reference is the long double one, rounded:
    // its bound is the 2 ULP without FMA plus the half of that rounding.
    const std::vector<UnaryCase> cases = {
        {"sin", [](const VectorMath& m, const double* x, double* o, size_t n) { m.sin(x, o, n); },
         std::sin,
         with(randomValues(20000, -30.0, 30.0, 1), with(randomValues(200, -1e6, 1e6, 2), specials)),
         4.5},
        {"cos", [](const VectorMath& m, const double* x, double* o, size_t n) { m.cos(x, o, n); },
         std::cos,
         with(randomValues(20000, -30.0, 30.0, 3), with(randomValues(200, -1e6, 1e6, 4), specials)),
         4.5},
        {"exp", [](const VectorMath& m, const double* x, double* o, size_t n) { m.exp(x, o, n); },
         std::exp, with(randomValues(20000, -700.0, 700.0, 5), specials), 2.0},
        // Its polynomial's range and its ends; against the long double sine,
        // which rounds to the nearest double, so that the bound is its own
        // 2.1 ULP plus the half of that rounding.
        {"central sine",
         [](const VectorMath& m, const double* x, double* o, size_t n) { m.sinCentral(x, o, n); },
         [](double x) { return static_cast<double>(sinl(x)); },
         with(randomValues(20000, -centralLimit, centralLimit, 8),
              {centralLimit, -centralLimit, 0.0, -0.0, 1e-300, -1e-300, 1e-310}),
         2.6},
        {"cube root",
         [](const VectorMath& m, const double* x, double* o, size_t n) { m.cubeRoot(x, o, n); },
         [](double x) { return static_cast<double>(cbrtl(x)); },
         with(everyMagnitude(20000, 6), randomValues(20000, 0.008, 2.0, 7)), 2.5},
    };
    for (const UnaryCase& c : cases) {
        expectUnaryWithin(c);
    }
}

TEST(VectorMath, SineAndCosineFromOneReductionStayWithinTheirBound) {
    // Over the range of the shared reduction, and beside every multiple of
    // π/2 in it, where the reduced argument is smallest; against the long
    // double functions, so that the bound is the 1.5 ULP plus half of their
    // rounding to double.
    std::vector<double> inputs = with(randomValues(20000, -15.0, 15.0, 10),
                                      {0.0, -0.0, 1e-300, -1e-310, 14.999999999999998});
    for (int k = -9; k <= 9; ++k) {
        const double multiple = k * 1.5707963267948966;
        for (int step = -3; step <= 3; ++step) {
            inputs.push_back(multiple + step * 1e-9);
            inputs.push_back(std::nextafter(multiple, step * 100.0));
        }
    }
    expectUnaryWithin({"sinCos (sine)", sinCosSine,
                       [](double x) { return static_cast<double>(sinl(x)); }, inputs, 2.0});
    expectUnaryWithin({"sinCos (cosine)", sinCosCosine,
                       [](double x) { return static_cast<double>(cosl(x)); }, inputs, 2.0});
}

TEST(VectorMath, PolynomialFormsLeaveOtherArgumentsToTheGeneralFunctions) {
    // Beyond ±π/2 (the central sine) or ±15 (sinCos), and NaN, among
    // arguments inside both.
    const std::vector<double> inputs = {0.5,   std::nextafter(centralLimit, 2.0),
                                        -0.25, -2.0,
                                        15.0,  -15.0,
                                        30.0,  inf,
                                        -1.0,  quietNaN,
                                        1e300, -centralLimit};
    for (InstructionSet path : vectorPaths()) {
        const ScopedInstructionSet use(path);
        const VectorMath& math = quenzel::detail::vectorMath();
        std::vector<double> central(inputs.size());
        std::vector<double> general(inputs.size());
        std::vector<double> generalCosine(inputs.size());
        std::vector<double> sine(inputs.size());
        std::vector<double> cosine(inputs.size());
        math.sinCentral(inputs.data(), central.data(), inputs.size());
        math.sin(inputs.data(), general.data(), inputs.size());
        math.cos(inputs.data(), generalCosine.data(), inputs.size());
        math.sinCos(inputs.data(), sine.data(), cosine.data(), inputs.size());
        const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (!(std::fabs(inputs[i]) <= centralLimit)) {
                EXPECT_EQ(bits(central[i]), bits(general[i])) << math.name << " of " << inputs[i];
            }
            if (!(std::fabs(inputs[i]) < 15.0)) {
                EXPECT_EQ(bits(sine[i]), bits(general[i])) << math.name << " of " << inputs[i];
                EXPECT_EQ(bits(cosine[i]), bits(generalCosine[i]))
                    << math.name << " of " << inputs[i];
            }
        }
    }
}

TEST(VectorMath, CubeRootIsPowOfTheDoubleNearestOneThird) {
    // Against pow itself: the difference of the exponents adds |ln x|·1.9e-17
    // relative, a fraction of an ULP for the ratios the conversions meet, and
    // pow's special values (0, negative, NaN, ±inf) carry over.
    expectUnaryWithin(
        {"cube root against pow",
         [](const VectorMath& m, const double* x, double* o, size_t n) { m.cubeRoot(x, o, n); },
         cubeRootByPow,
         with(randomValues(20000, 0.008, 5.0, 8), {0.0, -0.0, 1.0, -1.0, inf, -inf, quietNaN}),
         4.0});
}

TEST(VectorMath, CubeRootIsRoundedCorrectlyWithinItsBound) {
    // Against the long double cube root, whose own error is below 2^-11 ULP
    // of a double: 0.5 ULP (the final rounding) where the processor has FMA,
    // 2 without. Every magnitude, the ends of the range the scalings serve,
    // and the ratios the conversions meet.
    const double low = 0x1p-1022;
    const double high = 0x1p1020;
    const std::vector<double> ends = {low,
                                      std::nextafter(low, 0.0),
                                      high,
                                      std::nextafter(high, inf),
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::denorm_min(),
                                      1.0,
                                      8.0,
                                      0.125,
                                      27.0};
    const std::vector<double> inputs =
        with(with(everyMagnitude(200000, 12), randomValues(200000, 0.008, 2.0, 13)), ends);
    for (InstructionSet path : vectorPaths()) {
        const ScopedInstructionSet use(path);
        const double bound = path == InstructionSet::sse2 ? 2.0 : 0.5 + 0x1p-10;
        std::vector<double> out(inputs.size());
        quenzel::detail::vectorMath().cubeRoot(inputs.data(), out.data(), inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            const long double exact = cbrtl(inputs[i]);
            const double nearest = static_cast<double>(exact);
            const double ulp = std::nextafter(nearest, inf) - nearest;
            ASSERT_LE(std::fabs(static_cast<long double>(out[i]) - exact) / ulp, bound)
                << "cube root on " << quenzel::detail::vectorMath().name << " of " << inputs[i]
                << ": " << out[i] << " against " << nearest;
        }
    }
}

TEST(VectorMath, CubeRootKeepsPowsSpecialValues) {
    const std::vector<double> inputs = {0.0, -0.0, -1.0, -1e-310, -inf, inf, quietNaN};
    const std::vector<double> expected = {0.0, 0.0, quietNaN, quietNaN, inf, inf, quietNaN};
    for (InstructionSet path : vectorPaths()) {
        const ScopedInstructionSet use(path);
        std::vector<double> out(inputs.size());
        quenzel::detail::vectorMath().cubeRoot(inputs.data(), out.data(), inputs.size());
        // NaN by any bits; a zero, an infinity and its sign exactly.
        const auto same = [](double a, double b) {
            return std::isnan(b) ? std::isnan(a)
                                 : std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
        };
        for (size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_TRUE(same(out[i], expected[i]))
                << "cube root on " << quenzel::detail::vectorMath().name << " of " << inputs[i]
                << ": " << out[i];
            EXPECT_TRUE(same(std::pow(inputs[i], 0.3333333333333333), expected[i]))
                << "pow of " << inputs[i];
        }
    }
}

TEST(VectorMath, IntegerAndOtherPowers) {
    for (double exponent : {2.0, 3.0, 7.0, 8.0, 2.4, -1.5}) {
        // The integer powers by repeated multiplication: a few roundings.
        const double bound = exponent == std::floor(exponent) ? 4.0 : 2.0;
        std::vector<double> inputs = with(randomValues(5000, 0.0, 200.0, 9), specials);
        std::vector<double> expected(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            expected[i] = std::pow(inputs[i], exponent);
        }
        for (InstructionSet path : vectorPaths()) {
            const ScopedInstructionSet use(path);
            std::vector<double> out(inputs.size());
            quenzel::detail::vectorMath().pow(inputs.data(), exponent, out.data(), inputs.size());
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (std::isfinite(expected[i]) && std::fabs(expected[i]) < 1e300) {
                    ASSERT_LE(ulpsApart(out[i], expected[i]), bound)
                        << inputs[i] << "^" << exponent << " on "
                        << quenzel::detail::vectorMath().name;
                } else {
                    EXPECT_TRUE(out[i] == expected[i] ||
                                (std::isnan(out[i]) && std::isnan(expected[i])))
                        << inputs[i] << "^" << exponent << ": " << out[i];
                }
            }
        }
    }
}

TEST(VectorMath, Atan2KeepsTheQuadrantsAndSpecialCases) {
    std::vector<double> y = randomValues(20000, -50.0, 50.0, 10);
    std::vector<double> x = randomValues(20000, -50.0, 50.0, 11);
    // Axes, signed zeros and infinities, each against each.
    for (double a : specials) {
        for (double b : specials) {
            y.push_back(a);
            x.push_back(b);
        }
    }
    for (InstructionSet path : vectorPaths()) {
        const ScopedInstructionSet use(path);
        std::vector<double> out(y.size());
        quenzel::detail::vectorMath().atan2(y.data(), x.data(), out.data(), y.size());
        for (size_t i = 0; i < y.size(); ++i) {
            const double expected = std::atan2(y[i], x[i]);
            ASSERT_LE(ulpsApart(out[i], expected), 4.5)
                << "atan2(" << y[i] << ", " << x[i] << ") on " << quenzel::detail::vectorMath().name
                << ": " << out[i] << " against " << expected;
            if (expected == 0.0) {
                EXPECT_EQ(std::signbit(out[i]), std::signbit(expected));
            }
        }
    }
}

namespace {

// 3 × n Lab pairs: lightness 0 to 100, a* and b* ±128, every other test
// sample near its reference, and a few achromatic ones.
struct LabPairs {
    MatrixRef reference;
    MatrixRef test;
};

LabPairs randomLabPairs(uint64_t n, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> lightness(0.0, 100.0);
    std::uniform_real_distribution<double> chroma(-128.0, 128.0);
    std::uniform_real_distribution<double> nudge(-3.0, 3.0);
    LabPairs pairs{Matrix::initWithRows(3, n), Matrix::initWithRows(3, n)};
    for (uint64_t j = 0; j < n; ++j) {
        const double reference[3] = {lightness(generator), chroma(generator), chroma(generator)};
        for (int r = 0; r < 3; ++r) {
            const bool achromatic = r > 0 && j % 101 == 0;
            const double test = j % 2 == 0 ? reference[r] + nudge(generator)
                                : r == 0   ? lightness(generator)
                                           : chroma(generator);
            pairs.reference->data()[r][j] = achromatic ? 0.0 : reference[r];
            pairs.test->data()[r][j] = achromatic ? 0.0 : test;
        }
    }
    return pairs;
}

// XYZ with ratios to D65 from 0.001 to 1.5, so that the linear companding
// branch is met too.
MatrixRef randomXYZ(uint64_t n, unsigned seed) {
    const double white[3] = {D65_WhitePoint.X, D65_WhitePoint.Y, D65_WhitePoint.Z};
    return quenzel::reference::whiteRatioSamples(n, seed, 0.001, 1.5, white);
}

// `compute` on the default path and on the plain path.
struct BothPaths {
    MatrixRef vector;
    MatrixRef plain;
};

BothPaths onBothPaths(const std::function<MatrixRef()>& compute) {
    BothPaths both;
    both.vector = compute();
    const ScopedInstructionSet plain(InstructionSet::plain);
    both.plain = compute();
    return both;
}

// Largest |vector − plain| over all elements.
double largestDifference(const BothPaths& both) {
    double largest = 0.0;
    const std::vector<double> vector = valuesOf(*both.vector);
    const std::vector<double> plain = valuesOf(*both.plain);
    for (size_t i = 0; i < vector.size(); ++i) {
        largest = std::max(largest, std::fabs(vector[i] - plain[i]));
    }
    return largest;
}

// Largest |vector − plain| of a component over the largest magnitude of its
// sample's plain components.
double largestRelativeDifference(const BothPaths& both) {
    double largest = 0.0;
    for (uint64_t j = 0; j < both.plain->numCols(); ++j) {
        double scale = 0.0;
        for (int r = 0; r < 3; ++r) {
            scale = std::max(scale, std::fabs(both.plain->data()[r][j]));
        }
        for (int r = 0; r < 3; ++r) {
            const double difference =
                std::fabs(both.vector->data()[r][j] - both.plain->data()[r][j]);
            largest = std::max(largest, difference / scale);
        }
    }
    return largest;
}

} // namespace

TEST(VectorMathKernels, DeltaEAgreesWithThePlainPath) {
    const LabPairs pairs = randomLabPairs(kernelSamples, 2000);
    MatrixRef lux = Matrix::initWithRows(1, kernelSamples);
    const std::vector<double> luxValues = randomValues(kernelSamples, 0.0, 60.0, 2001);
    std::copy(luxValues.begin(), luxValues.end(), lux->dataBuffer());
    const BothPaths deltaE =
        onBothPaths([&] { return computeDeltaE2000(pairs.reference, pairs.test); });
    EXPECT_LE(largestDifference(deltaE), deltaETolerance);
    const BothPaths plus =
        onBothPaths([&] { return computeDeltaEPlus(pairs.reference, pairs.test, lux); });
    EXPECT_LE(largestDifference(plus), deltaETolerance);
}

TEST(VectorMathKernels, ConversionsAgreeWithThePlainPath) {
    const MatrixRef xyz = randomXYZ(kernelSamples, 2002);
    for (bool normalize : {true, false}) {
        const BothPaths lab = onBothPaths([&] { return XYZtoLab(xyz, normalize, D65_WhitePoint); });
        EXPECT_LE(largestRelativeDifference(lab), conversionTolerance) << normalize;
    }
    const MatrixRef lab = XYZtoLab(xyz, false, D65_WhitePoint);
    const BothPaths back = onBothPaths([&] { return LabtoXYZ(lab, D65_WhitePoint); });
    EXPECT_LE(largestRelativeDifference(back), conversionTolerance);
}

// A value's result must not depend on the values beside it in a vector (SLEEF
// reduces sine and cosine arguments differently when any lane is large), or a
// sample's CIEDE2000 would change with its place in the set.
TEST(VectorMath, EachValueIsComputedAsIfAlone) {
    const std::vector<double> inputs =
        with(with(randomValues(4000, -30.0, 30.0, 31), everyMagnitude(500, 32)), specials);
    // Each function, and whether its output may be its input (sinCos's rows
    // must not overlap): in place it must give the same bits too.
    struct Function {
        std::string name;
        Unary row;
        bool inPlace;
    };
    const std::vector<Function> functions = {
        {"sin", [](const VectorMath& m, const double* x, double* o, size_t n) { m.sin(x, o, n); },
         true},
        {"cos", [](const VectorMath& m, const double* x, double* o, size_t n) { m.cos(x, o, n); },
         true},
        {"central sine",
         [](const VectorMath& m, const double* x, double* o, size_t n) { m.sinCentral(x, o, n); },
         true},
        {"sinCos (sine)", sinCosSine, false},
        {"sinCos (cosine)", sinCosCosine, false},
        {"exp", [](const VectorMath& m, const double* x, double* o, size_t n) { m.exp(x, o, n); },
         true},
        {"cube root",
         [](const VectorMath& m, const double* x, double* o, size_t n) { m.cubeRoot(x, o, n); },
         true},
        {"pow 2.4",
         [](const VectorMath& m, const double* x, double* o, size_t n) { m.pow(x, 2.4, o, n); },
         true},
    };
    for (InstructionSet path : vectorPaths()) {
        const ScopedInstructionSet use(path);
        const VectorMath& math = quenzel::detail::vectorMath();
        for (const Function& function : functions) {
            std::vector<double> together(inputs.size());
            function.row(math, inputs.data(), together.data(), inputs.size());
            std::vector<double> inPlace = inputs;
            if (function.inPlace) {
                function.row(math, inPlace.data(), inPlace.data(), inPlace.size());
            }
            for (size_t i = 0; i < inputs.size(); ++i) {
                double alone = 0.0;
                function.row(math, &inputs[i], &alone, 1);
                ASSERT_EQ(ulpsApart(together[i], alone), 0.0)
                    << function.name << " on " << math.name << " of " << inputs[i];
                if (function.inPlace) {
                    ASSERT_EQ(ulpsApart(inPlace[i], alone), 0.0)
                        << function.name << " in place on " << math.name << " of " << inputs[i];
                }
            }
        }
    }
}

// The AVX-512 forms do the AVX2 forms' arithmetic eight lanes at a time
// (SLEEF's functions included, with FMA on both), so they give the same bits.
TEST(VectorMath, AVX512GivesTheBitsOfAVX2) {
    const ScopedInstructionSet avx512(InstructionSet::avx512);
    if (!avx512.available()) {
        GTEST_SKIP() << "no AVX-512 on this processor";
    }
    const std::vector<double> inputs =
        with(with(randomValues(4000, -30.0, 30.0, 41), everyMagnitude(4000, 42)), specials);
    const std::vector<double> others = randomValues(inputs.size(), -40.0, 40.0, 43);
    using Row = std::function<void(const VectorMath&, double*)>;
    const size_t n = inputs.size();
    const std::vector<std::pair<std::string, Row>> functions = {
        {"sin", [&](const VectorMath& m, double* o) { m.sin(inputs.data(), o, n); }},
        {"cos", [&](const VectorMath& m, double* o) { m.cos(inputs.data(), o, n); }},
        {"central sine",
         [&](const VectorMath& m, double* o) { m.sinCentral(inputs.data(), o, n); }},
        {"sinCos (sine)",
         [&](const VectorMath& m, double* o) { sinCosSine(m, inputs.data(), o, n); }},
        {"sinCos (cosine)",
         [&](const VectorMath& m, double* o) { sinCosCosine(m, inputs.data(), o, n); }},
        {"exp", [&](const VectorMath& m, double* o) { m.exp(inputs.data(), o, n); }},
        {"atan2",
         [&](const VectorMath& m, double* o) { m.atan2(inputs.data(), others.data(), o, n); }},
        {"cube root", [&](const VectorMath& m, double* o) { m.cubeRoot(inputs.data(), o, n); }},
        {"pow 2.4", [&](const VectorMath& m, double* o) { m.pow(inputs.data(), 2.4, o, n); }},
        {"pow 3", [&](const VectorMath& m, double* o) { m.pow(inputs.data(), 3.0, o, n); }},
    };
    for (const auto& [name, function] : functions) {
        std::vector<double> wide(n);
        std::vector<double> narrow(n);
        function(quenzel::detail::vectorMath(), wide.data());
        {
            const ScopedInstructionSet avx2(InstructionSet::avx2);
            function(quenzel::detail::vectorMath(), narrow.data());
        }
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<uint64_t>(wide[i]), std::bit_cast<uint64_t>(narrow[i]))
                << name << " of " << inputs[i] << ": " << wide[i] << " against " << narrow[i];
        }
    }
}
