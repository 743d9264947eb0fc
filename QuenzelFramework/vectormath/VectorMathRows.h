// Row loops shared by the instruction-set implementations of VectorMath.h,
// each compiled in its own source with its own target flags.
//
// Everything here has internal linkage and uses only compiler built-ins, no
// standard-library templates: an inline function with external linkage
// compiled for AVX2 could otherwise be merged by the linker with its baseline
// twin and run on a processor without AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

// Internal linkage on purpose (above): each including source gets its own copy.
// NOLINTBEGIN(misc-definitions-in-headers)
namespace {

inline uint64_t bitsOf(double x) {
    return __builtin_bit_cast(uint64_t, x);
}
inline double doubleOf(uint64_t bits) {
    return __builtin_bit_cast(double, bits);
}

// Isa describes an instruction set: its vector of doubles V of `width`
// lanes, load, store, mulAdd for scalar code that the compiler vectorises;
// `masked`: whether it loads and stores the first `count` lanes through a
// mask (loadFirst, storeFirst), or the rows' short tails go through a
// buffer; and `onePass`: whether the rows of the library's own functions
// compute and test their arguments in one pass (usualFirstRow), which pays
// where the compiler vectorises that pass (not in the SSE2 build, where the
// test alone vectorises and two passes are faster).

// The first `count` < width doubles at p, the other lanes `pad`.
template <class Isa> typename Isa::V loadFirst(const double* p, size_t count, double pad) {
    if constexpr (Isa::masked) {
        return Isa::loadFirst(p, count, pad);
    } else {
        double in[Isa::width];
        for (size_t k = 0; k < Isa::width; ++k) {
            in[k] = k < count ? p[k] : pad;
        }
        return Isa::load(in);
    }
}

// Stores the first `count` < width lanes of v at p.
template <class Isa> void storeFirst(double* p, typename Isa::V v, size_t count) {
    if constexpr (Isa::masked) {
        Isa::storeFirst(p, v, count);
    } else {
        double result[Isa::width];
        Isa::store(result, v);
        for (size_t k = 0; k < count; ++k) {
            p[k] = result[k];
        }
    }
}

template <class Isa, auto f> void unaryRow(const double* x, double* out, size_t n) {
    size_t i = 0;
    for (; i + Isa::width <= n; i += Isa::width) {
        Isa::store(out + i, f(Isa::load(x + i)));
    }
    if (i < n) {
        storeFirst<Isa>(out + i, f(loadFirst<Isa>(x + i, n - i, 0.0)), n - i);
    }
}

// SLEEF's sine and cosine reduce their arguments in one of three ways, chosen
// per vector: one when every lane lies below 15 in magnitude, another when
// every lane lies below 1e14, a third otherwise. The last bits of a lane would
// then depend on its neighbours, and a sample's result on where it stands in
// its set. Each vector therefore holds arguments of one class only; NaN and
// infinities belong with the largest.
constexpr int trigonometricClasses = 3;
constexpr double trigonometricClassLimit[trigonometricClasses - 1] = {15.0, 1e14};

inline int trigonometricClass(double x) {
    const double magnitude = __builtin_fabs(x);
    return magnitude < trigonometricClassLimit[0]
               ? 0
               : (magnitude < trigonometricClassLimit[1] ? 1 : 2);
}

// Computes the `count` gathered arguments of one class, padded with `pad`
// (of the same class), and scatters the results to out[index[k]].
template <class Isa, auto f>
void flushClass(const double* gathered, const size_t* index, size_t count, double pad,
                double* out) {
    double result[Isa::width];
    Isa::store(result,
               f(count < Isa::width ? loadFirst<Isa>(gathered, count, pad) : Isa::load(gathered)));
    for (size_t k = 0; k < count; ++k) {
        out[index[k]] = result[k];
    }
}

// out = f(x) for sine and cosine, with vectors of one argument class each.
template <class Isa, auto f> void trigonometricRow(const double* x, double* out, size_t n) {
    bool allSmall = true;
    for (size_t i = 0; i < n; ++i) {
        allSmall &= __builtin_fabs(x[i]) < trigonometricClassLimit[0];
    }
    if (allSmall) {
        return unaryRow<Isa, f>(x, out, n);
    }
    const double pad[trigonometricClasses] = {0.0, trigonometricClassLimit[0],
                                              trigonometricClassLimit[1]};
    double gathered[trigonometricClasses][Isa::width];
    size_t index[trigonometricClasses][Isa::width];
    size_t count[trigonometricClasses] = {};
    for (size_t i = 0; i < n; ++i) {
        const int c = trigonometricClass(x[i]);
        gathered[c][count[c]] = x[i];
        index[c][count[c]] = i;
        if (++count[c] == Isa::width) {
            flushClass<Isa, f>(gathered[c], index[c], Isa::width, pad[c], out);
            count[c] = 0;
        }
    }
    for (int c = 0; c < trigonometricClasses; ++c) {
        if (count[c] > 0) {
            flushClass<Isa, f>(gathered[c], index[c], count[c], pad[c], out);
        }
    }
}

// The coefficients of the sine's Taylor series after x, (−1)^k / (2k + 1)!
// for k = 1 to 10, as the doubles nearest them.
constexpr double sineTaylor[10] = {
    -0.16666666666666666,   0.008333333333333333,   -0.0001984126984126984, 2.7557319223985893e-06,
    -2.505210838544172e-08, 1.6059043836821613e-10, -7.647163731819816e-13, 2.8114572543455206e-15,
    -8.22063524662433e-18,  1.9572941063391263e-20,
};

// x + x·s·(c₁ + s·(c₂ + …)) over the first `terms` of those coefficients,
// with s = x², in Horner's form. Inlined always, for the loops over it to
// vectorise.
template <class Isa, int terms>
[[gnu::always_inline]] inline double taylorSine(double x, double s) {
    double p = sineTaylor[terms - 1];
    // Unrolled, so that the loops over samples around it vectorise.
#pragma GCC unroll 10
    for (int k = terms - 2; k >= 0; --k) {
        p = Isa::mulAdd(p, s, sineTaylor[k]);
    }
    return Isa::mulAdd(x * s, p, x);
}

// sin x for |x| ≤ π/2 by its Taylor polynomial to x²¹: the first term left
// out, x²³/23!, is below 1.3e-18 there, so the rounding of the evaluation
// alone bounds the error. No argument reduction, and so nothing that could
// make a lane depend on its neighbours.
template <class Isa> [[gnu::always_inline]] inline double centralSine(double x) {
    return taylorSine<Isa, 10>(x, x * x);
}

constexpr double centralSineLimit = 1.5707963267948966; // π/2 rounded

// out[i] = fast(x[i]) where usual(x[i]) holds, other(x[i]) elsewhere. fast
// is branch-free and inlined, so that the loop over it vectorises; with
// Isa::onePass it runs over every argument in the same pass as the test,
// and `other` then mends the few unusual ones. When out is x, or without
// onePass, the row is tested first (the inputs a pass overwrites would be
// lost for the mending).
template <class Isa, auto usual, auto fast, auto other>
void usualFirstRow(const double* x, double* out, size_t n) {
    uint64_t unusual = 0; // a 64-bit flag, so that the test vectorises
    if (Isa::onePass && x != out) {
        for (size_t i = 0; i < n; ++i) {
            out[i] = fast(x[i]);
            unusual |= usual(x[i]) ? 0 : 1;
        }
        if (unusual != 0) {
            for (size_t i = 0; i < n; ++i) {
                if (!usual(x[i])) {
                    out[i] = other(x[i]);
                }
            }
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        unusual |= usual(x[i]) ? 0 : 1;
    }
    if (unusual == 0) {
        for (size_t i = 0; i < n; ++i) {
            out[i] = fast(x[i]);
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const double v = x[i];
        out[i] = usual(v) ? fast(v) : other(v);
    }
}

inline bool isCentralSineArgument(double x) {
    return __builtin_fabs(x) <= centralSineLimit;
}

// f of one argument, through a vector of one class (trigonometricRow).
template <class Isa, auto f> double trigonometricOfOne(double x) {
    double result = 0.0;
    trigonometricRow<Isa, f>(&x, &result, 1);
    return result;
}

// out = sin x: the polynomial where |x| ≤ π/2, and the general sine f, one
// argument at a time, elsewhere (NaN included). x may be out.
template <class Isa, auto f> void centralSineRow(const double* x, double* out, size_t n) {
    usualFirstRow<Isa, isCentralSineArgument, centralSine<Isa>, trigonometricOfOne<Isa, f>>(x, out,
                                                                                            n);
}

// sin r and cos r for |r| ≤ π/4 by their Taylor polynomials to r¹⁷ and r¹⁶:
// the first terms left out are below 8.3e-20 and 2.0e-18 there.
template <class Isa> [[gnu::always_inline]] inline double quarterSine(double r, double s) {
    return taylorSine<Isa, 8>(r, s);
}

template <class Isa> [[gnu::always_inline]] inline double quarterCosine(double s) {
    double p = 4.779477332387385e-14;
    p = Isa::mulAdd(p, s, -1.1470745597729725e-11);
    p = Isa::mulAdd(p, s, 2.08767569878681e-09);
    p = Isa::mulAdd(p, s, -2.755731922398589e-07);
    p = Isa::mulAdd(p, s, 2.48015873015873e-05);
    p = Isa::mulAdd(p, s, -0.001388888888888889);
    p = Isa::mulAdd(p, s, 0.041666666666666664);
    p = Isa::mulAdd(p, s, -0.5);
    return Isa::mulAdd(s, p, 1.0);
}

// Below this magnitude sinCosRow reduces by π/2 itself; SLEEF's own fast
// reduction ends here too.
constexpr double sinCosLimit = 15.0;

// sin x and cos x for |x| < 15 from one reduction, r = x − k·π/2 with k the
// nearest integer to x·2/π: π/2 is split Cody–Waite style into two 33-bit
// parts, whose products with k (at most 10) are exact, as is the first
// subtraction (Sterbenz), and a tail, so that r keeps its relative accuracy
// next to the zeros of sine and cosine. The quadrant k mod 4 then swaps and
// negates sin r and cos r. Inlined always, for the loop over it to vectorise.
template <class Isa>
[[gnu::always_inline]] inline void reducedSinCos(double x, double& sine, double& cosine) {
    constexpr double roundingShift = 0x1.8p52;
    constexpr double twoOverPi = 0.6366197723675814;
    constexpr double halfPiFirst = 0x1.921fb544p+0;      // 33 bits of π/2
    constexpr double halfPiSecond = 0x1.0b4611a6p-34;    // the next 33
    constexpr double halfPiTail = 0x1.3198a2e037073p-69; // the rest, rounded
    const double shifted = Isa::mulAdd(x, twoOverPi, roundingShift);
    const double k = shifted - roundingShift;
    const double r = ((x - k * halfPiFirst) - k * halfPiSecond) - k * halfPiTail;
    const double s = r * r;
    const double sinR = quarterSine<Isa>(r, s);
    const double cosR = quarterCosine<Isa>(s);
    // The low bits of `shifted` hold k mod 4, negative k included.
    const uint64_t quadrant = bitsOf(shifted);
    const bool swap = (quadrant & 1) != 0;
    const double a = swap ? cosR : sinR;
    const double b = swap ? sinR : cosR;
    sine = doubleOf(bitsOf(a) ^ ((quadrant & 2) << 62));
    cosine = doubleOf(bitsOf(b) ^ (((quadrant + 1) & 2) << 62));
}

// sine = sin x and cosine = cos x: one reduction for both where |x| < 15,
// the general sine and cosine, one argument at a time, elsewhere (NaN
// included). The three rows must not overlap.
template <class Isa, auto sinF, auto cosF>
void sinCosRow(const double* x, double* sine, double* cosine, size_t n) {
    // As usualFirstRow, with two outputs that never overlap the input.
    uint64_t outside = 0; // a 64-bit flag, so that the test vectorises
    if (Isa::onePass) {
        for (size_t i = 0; i < n; ++i) {
            reducedSinCos<Isa>(x[i], sine[i], cosine[i]);
            outside |= __builtin_fabs(x[i]) < sinCosLimit ? 0 : 1;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            outside |= __builtin_fabs(x[i]) < sinCosLimit ? 0 : 1;
        }
        if (outside == 0) {
            for (size_t i = 0; i < n; ++i) {
                reducedSinCos<Isa>(x[i], sine[i], cosine[i]);
            }
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            if (__builtin_fabs(x[i]) < sinCosLimit) {
                reducedSinCos<Isa>(x[i], sine[i], cosine[i]);
            }
        }
    }
    if (outside == 0) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!(__builtin_fabs(x[i]) < sinCosLimit)) {
            sine[i] = trigonometricOfOne<Isa, sinF>(x[i]);
            cosine[i] = trigonometricOfOne<Isa, cosF>(x[i]);
        }
    }
}

// out = f(a, b); the padding of a short tail is (1, 1), which no function
// here minds.
template <class Isa, auto f>
void binaryRow(const double* a, const double* b, double* out, size_t n) {
    size_t i = 0;
    for (; i + Isa::width <= n; i += Isa::width) {
        Isa::store(out + i, f(Isa::load(a + i), Isa::load(b + i)));
    }
    if (i < n) {
        storeFirst<Isa>(out + i,
                        f(loadFirst<Isa>(a + i, n - i, 1.0), loadFirst<Isa>(b + i, n - i, 1.0)),
                        n - i);
    }
}

// The cube root without a division, for t in [2^-1022, 2^1020], and without
// a branch, so that a loop over it vectorises. With FMA the result lies
// within 0.5 ULP of the true cube root plus 1e-19 relative (measured 0.50036
// over 10^7 arguments), without it within 2 ULP (measured 1.63).
//
//  1. A first guess of t^(-1/3) from the bits: with the double's bit pattern
//     read as a number, exponent and mantissa together behave like a
//     logarithm, so K − (high word)/3 is one of t^(-1/3) (within 3.4 % for
//     this K).
//  2. One step of an iteration for the inverse cube root, y·g(ρ) with
//     ρ = 1 − t·y³ and g a minimax quadratic for (1 − ρ)^(-1/3) over the
//     guess's range of ρ, brings it to 4.8e-5.
//  3. Rounding y to 17 significant bits makes y² and y³ exact, so that the
//     residual ρ = 1 − t·y³ (one FMA) is exact too.
//  4. cbrt t = t·y²·(1 − ρ)^(-2/3), by its series to ρ⁴ (|ρ| < 1.7e-4, so
//     the terms left out are below 1e-19), with t·y² kept as the sum c + cLow
//     of its rounded value and the FMA's exact remainder; the only rounding
//     that matters is that of the final sum.
//
// The range keeps y³ and the remainder clear of the subnormals. Other
// arguments give garbage; inlined always, for the loops over it to vectorise.
// Isa::mulAdd(a, b, c) is a·b + c, fused where the processor can.
template <class Isa> [[gnu::always_inline]] inline double usualCubeRoot(double t) {
    // Adding and subtracting this rounds a double below 2^51 to an integer.
    constexpr double roundingShift = 0x1.8p52;
    constexpr double guessConstant = 0x553ee940;
    const uint64_t bits = bitsOf(t);
    // The high word, as a double; then K − high/3, rounded, as a high word.
    const double high = doubleOf((bits >> 32) | 0x4330000000000000) - 0x1p52;
    const double guess =
        doubleOf(bitsOf(Isa::mulAdd(high, -1.0 / 3.0, guessConstant + roundingShift)) << 32);
    const double rho0 = Isa::mulAdd(-t, guess * guess * guess, 1.0);
    const double refined =
        Isa::mulAdd(guess * rho0, Isa::mulAdd(0.2235904979520376, rho0, 0.3346926227032007), guess);
    // Round to nearest at 17 significant bits (a carry into the exponent is
    // harmless).
    const double y = doubleOf((bitsOf(refined) + (uint64_t{1} << 35)) & ~((uint64_t{1} << 36) - 1));
    const double y2 = y * y;
    const double rho = Isa::mulAdd(-t, y2 * y, 1.0);
    const double c = t * y2;
    const double cLow = Isa::mulAdd(t, y2, -c);
    // (1 − ρ)^(-2/3) − 1 = ρ·(2/3 + 5/9 ρ + 40/81 ρ² + 110/243 ρ³ + …).
    double p = Isa::mulAdd(110.0 / 243.0, rho, 40.0 / 81.0);
    p = Isa::mulAdd(p, rho, 5.0 / 9.0);
    p = Isa::mulAdd(p, rho, 2.0 / 3.0);
    return c + Isa::mulAdd(c, rho * p, cLow);
}

constexpr double usualCubeRootLow = 0x1p-1022;
constexpr double usualCubeRootHigh = 0x1p1020;

// The cube root with pow's results for the arguments usualCubeRoot leaves
// out: subnormals and the largest doubles through exact scalings by
// 2^±54 = (2^±18)^3, ±0 gives 0, a negative or NaN argument NaN, ±inf +inf.
template <class Isa> double unusualCubeRoot(double t) {
    if (t > 0.0 && t < usualCubeRootLow) {
        return usualCubeRoot<Isa>(t * 0x1p54) * 0x1p-18;
    }
    if (t > usualCubeRootHigh && t < __builtin_inf()) {
        return usualCubeRoot<Isa>(t * 0x1p-54) * 0x1p18;
    }
    if (t == 0.0) {
        return 0.0;
    }
    return t == __builtin_inf() || t == -__builtin_inf() ? __builtin_inf() : __builtin_nan("");
}

inline bool isUsualCubeRootArgument(double t) {
    return (t >= usualCubeRootLow) & (t <= usualCubeRootHigh);
}

template <class Isa> void cubeRootRow(const double* x, double* out, size_t n) {
    usualFirstRow<Isa, isUsualCubeRootArgument, usualCubeRoot<Isa>, unusualCubeRoot<Isa>>(x, out,
                                                                                          n);
}

// x^E by squaring.
template <int E> double integerPower(double x) {
    if constexpr (E == 1) {
        return x;
    } else if constexpr (E % 2 == 0) {
        const double half = integerPower<E / 2>(x);
        return half * half;
    } else {
        return integerPower<E - 1>(x) * x;
    }
}

template <int E> void integerPowerRow(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = integerPower<E>(x[i]);
    }
}

// pow over a row: small integer exponents by multiplication, any other
// through the vector pow function f.
template <class Isa, auto f> void powRow(const double* x, double exponent, double* out, size_t n) {
    const int integer = exponent >= 2.0 && exponent <= 8.0 ? static_cast<int>(exponent) : 0;
    switch (integer == exponent ? integer : 0) {
    case 2:
        return integerPowerRow<2>(x, out, n);
    case 3:
        return integerPowerRow<3>(x, out, n);
    case 4:
        return integerPowerRow<4>(x, out, n);
    case 5:
        return integerPowerRow<5>(x, out, n);
    case 6:
        return integerPowerRow<6>(x, out, n);
    case 7:
        return integerPowerRow<7>(x, out, n);
    case 8:
        return integerPowerRow<8>(x, out, n);
    default:
        break;
    }
    double exponents[Isa::width];
    for (size_t k = 0; k < Isa::width; ++k) {
        exponents[k] = exponent;
    }
    size_t i = 0;
    for (; i + Isa::width <= n; i += Isa::width) {
        Isa::store(out + i, f(Isa::load(x + i), Isa::load(exponents)));
    }
    if (i < n) {
        storeFirst<Isa>(out + i, f(loadFirst<Isa>(x + i, n - i, 1.0), Isa::load(exponents)), n - i);
    }
}

} // namespace
// NOLINTEND(misc-definitions-in-headers)
