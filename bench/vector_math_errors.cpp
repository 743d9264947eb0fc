// Measures the error of the vector-math layer: for every function and every
// path this processor runs, the largest distance in ULP of the correctly
// rounded value over N arguments (default 10^7), against the long double
// functions, and the argument where it occurs. The long double references
// resolve 2^-11 ULP of a double, so a figure of 0.50049 means at most half
// an ULP as far as they tell. Not a benchmark of speed: it backs the bounds
// that VectorMath.h states.
//
//   vector_math_errors [N]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vectormath/SinCosRows.h"
#include "vectormath/VectorMath.h"

using quenzel::detail::InstructionSet;
using quenzel::detail::sinCosCosine;
using quenzel::detail::sinCosSine;
using quenzel::detail::VectorMath;

namespace {

// |value − exact| in ULP of the double nearest `exact`.
long double ulpsFrom(double value, long double exact) {
    const double nearest = static_cast<double>(exact);
    const double magnitude = std::fabs(nearest);
    const double ulp = std::nextafter(magnitude, INFINITY) - magnitude;
    return std::fabs(static_cast<long double>(value) - exact) / ulp;
}

struct Function {
    const char* name;
    // The arguments: uniform in [low, high), or 2^u with u uniform in
    // [low, high) when `logarithmic`.
    double low, high;
    bool logarithmic;
    void (*row)(const VectorMath&, const double*, double*, size_t);
    long double (*exact)(long double);
};

const Function functions[] = {
    {"cubeRoot (whole range)", -1074.0, 1024.0, true,
     [](const VectorMath& m, const double* x, double* o, size_t n) { m.cubeRoot(x, o, n); },
     [](long double x) { return cbrtl(x); }},
    {"cubeRoot [0.008, 2)", 0.008, 2.0, false,
     [](const VectorMath& m, const double* x, double* o, size_t n) { m.cubeRoot(x, o, n); },
     [](long double x) { return cbrtl(x); }},
    {"sin [-30, 30)", -30.0, 30.0, false,
     [](const VectorMath& m, const double* x, double* o, size_t n) { m.sin(x, o, n); },
     [](long double x) { return sinl(x); }},
    {"cos [-30, 30)", -30.0, 30.0, false,
     [](const VectorMath& m, const double* x, double* o, size_t n) { m.cos(x, o, n); },
     [](long double x) { return cosl(x); }},
    {"sinCentral [-pi/2, pi/2]", -1.5707963267948966, 1.5707963267948966, false,
     [](const VectorMath& m, const double* x, double* o, size_t n) { m.sinCentral(x, o, n); },
     [](long double x) { return sinl(x); }},
    {"sinCos sine [-15, 15)", -15.0, 15.0, false, sinCosSine,
     [](long double x) { return sinl(x); }},
    {"sinCos cosine [-15, 15)", -15.0, 15.0, false, sinCosCosine,
     [](long double x) { return cosl(x); }},
    {"exp [-700, 700)", -700.0, 700.0, false,
     [](const VectorMath& m, const double* x, double* o, size_t n) { m.exp(x, o, n); },
     [](long double x) { return expl(x); }},
};

} // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const InstructionSet initial = quenzel::detail::instructionSet();
    std::printf("%-26s %-7s %10s %10s  %s\n", "function", "path", "arguments", "max ULP",
                "at argument");
    for (const Function& f : functions) {
        std::mt19937_64 generator(2026);
        std::uniform_real_distribution<double> uniform(f.low, f.high);
        std::vector<double> x(n);
        for (double& v : x) {
            v = f.logarithmic ? std::exp2(uniform(generator)) : uniform(generator);
        }
        std::vector<long double> exact(n);
        for (size_t i = 0; i < n; ++i) {
            exact[i] = f.exact(x[i]);
        }
        for (InstructionSet path : {InstructionSet::plain, InstructionSet::sse2,
                                    InstructionSet::avx2, InstructionSet::avx512}) {
            if (!quenzel::detail::useInstructionSet(path)) {
                continue;
            }
            std::vector<double> out(n);
            f.row(quenzel::detail::vectorMath(), x.data(), out.data(), n);
            long double worst = 0.0L;
            double at = 0.0;
            for (size_t i = 0; i < n; ++i) {
                const long double error = ulpsFrom(out[i], exact[i]);
                if (error > worst) {
                    worst = error;
                    at = x[i];
                }
            }
            std::printf("%-26s %-7s %10zu %10.5Lf  %a\n", f.name,
                        quenzel::detail::instructionSetName(path), n, worst, at);
        }
    }
    quenzel::detail::useInstructionSet(initial);
    return 0;
}
