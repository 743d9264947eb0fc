// The benchmark that chose the vector-math back end: every function the
// element-wise passes need, over rows of 1024 doubles (in the first-level
// cache, so that only the arithmetic counts), through the layer as the
// library uses it ("quenzel", on the path it picks, and "quenzel_<path>" on
// each other path the processor runs), the C library ("libm"), SLEEF's AVX2
// functions at 1 and 3.5 ULP ("sleef_u10", "sleef_u35") and its AVX-512
// ones ("sleef_u35_avx512", where the processor has AVX-512), and Highway's
// (bench_vector_math_highway.cpp, where libhwy-dev is installed; Highway
// 1.0 has no atan2, cube root or pow). Items are elements. This source is
// compiled for AVX2 + FMA: it runs where the library would pick SLEEF's AVX2
// functions or wider ones.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <sleef.h>

#include <cmath>
#include <random>
#include <vector>

#include "BenchMain.h"
#include "bench_vector_math_avx512.h"
#include "bench_vector_math_highway.h"
#include "reference/Samples.h"
#include "vectormath/VectorMath.h"

namespace {

constexpr size_t rowLength = 1024;

using Row = void (*)(const double*, double*, size_t);
using Row2 = void (*)(const double*, const double*, double*, size_t);

// The kernels' angles lie below 4π (mean hues, halved hue differences).
constexpr double fourPi = 12.566370614359172;

// Arguments in the ranges the kernels meet: angles, exponents, ratios.
std::vector<double> arguments(double low, double high, unsigned seed) {
    return quenzel::reference::randomValues(rowLength, low, high, seed);
}

using quenzel::detail::InstructionSet;

// Runs the layer on `path` for the lifetime of the object.
class OnPath {
  public:
    explicit OnPath(InstructionSet path) : previous_(quenzel::detail::instructionSet()) {
        quenzel::detail::useInstructionSet(path);
    }
    ~OnPath() { quenzel::detail::useInstructionSet(previous_); }
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;

  private:
    InstructionSet previous_;
};

void runRow(benchmark::State& state, Row row, double low, double high, InstructionSet path) {
    const OnPath use(path);
    const std::vector<double> x = arguments(low, high, 1);
    std::vector<double> out(rowLength);
    for (auto _ : state) {
        row(x.data(), out.data(), rowLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rowLength));
}

void runRow2(benchmark::State& state, Row2 row, InstructionSet path) {
    const OnPath use(path);
    const std::vector<double> y = arguments(-100.0, 100.0, 2);
    const std::vector<double> x = arguments(-100.0, 100.0, 3);
    std::vector<double> out(rowLength);
    for (auto _ : state) {
        row(y.data(), x.data(), out.data(), rowLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rowLength));
}

template <double (*f)(double)> void libmRow(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = f(x[i]);
    }
}

double libmCubeRoot(double x) {
    return std::pow(x, 0.3333333333333333);
}

void libmAtan2(const double* y, const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::atan2(y[i], x[i]);
    }
}

template <auto f> void sleefRow(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(out + i, f(_mm256_loadu_pd(x + i)));
    }
}

template <auto f> void sleefRow2(const double* y, const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(out + i, f(_mm256_loadu_pd(y + i), _mm256_loadu_pd(x + i)));
    }
}

__m256d sleefPowThird(__m256d x) {
    return Sleef_powd4_u10avx2(x, _mm256_set1_pd(0.3333333333333333));
}

void layerSin(const double* x, double* out, size_t n) {
    quenzel::detail::vectorMath().sin(x, out, n);
}
void layerCos(const double* x, double* out, size_t n) {
    quenzel::detail::vectorMath().cos(x, out, n);
}
void layerExp(const double* x, double* out, size_t n) {
    quenzel::detail::vectorMath().exp(x, out, n);
}
// sinCos's other row: its rows time the sine and the cosine of each
// argument together.
double cosines[rowLength];
void layerSinCos(const double* x, double* out, size_t n) {
    quenzel::detail::vectorMath().sinCos(x, out, cosines, n);
}
void sleefSinCos(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        _mm256_storeu_pd(out + i, Sleef_sind4_u35avx2(v));
        _mm256_storeu_pd(cosines + i, Sleef_cosd4_u35avx2(v));
    }
}
void layerSinCentral(const double* x, double* out, size_t n) {
    quenzel::detail::vectorMath().sinCentral(x, out, n);
}
void layerCubeRoot(const double* x, double* out, size_t n) {
    quenzel::detail::vectorMath().cubeRoot(x, out, n);
}
void layerAtan2(const double* y, const double* x, double* out, size_t n) {
    quenzel::detail::vectorMath().atan2(y, x, out, n);
}

// One division per value, the other arithmetic XYZtoLab cannot shed (by Y and
// by the white point): with the cube roots, the floor of its time in cache.
// The other hardware operation the estimation's weights cannot shed.
void hardwareSqrt(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(out + i, _mm256_sqrt_pd(_mm256_loadu_pd(x + i)));
    }
}

double divisor = 1.0473;
void hardwareDivide(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = x[i] / divisor;
    }
}

struct Unary {
    const char* function;
    const char* implementation;
    Row row;
    double low, high;
    // Only where the processor has AVX-512.
    bool avx512 = false;
};

// "quenzel" on the path the library picks, then "quenzel_<path>" on each
// other path the processor runs.
std::vector<std::pair<std::string, InstructionSet>> layerPaths() {
    const InstructionSet best = quenzel::detail::instructionSet();
    std::vector<std::pair<std::string, InstructionSet>> paths = {{"quenzel", best}};
    for (InstructionSet path : {InstructionSet::avx512, InstructionSet::avx2, InstructionSet::sse2,
                                InstructionSet::plain}) {
        if (path != best && quenzel::detail::useInstructionSet(path)) {
            paths.emplace_back(std::string("quenzel_") + quenzel::detail::instructionSetName(path),
                               path);
        }
    }
    quenzel::detail::useInstructionSet(best);
    return paths;
}

bool hasAVX512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
}

} // namespace

void registerRows() {
    benchmark::AddCustomContext("vector_math", quenzel::detail::vectorMath().name);
    const Unary unary[] = {
        {"sin", "quenzel", layerSin, 0.0, fourPi},
        {"sin", "libm", libmRow<std::sin>, 0.0, fourPi},
        {"sin", "sleef_u10", sleefRow<Sleef_sind4_u10avx2>, 0.0, fourPi},
        {"sin", "sleef_u35", sleefRow<Sleef_sind4_u35avx2>, 0.0, fourPi},
        {"cos", "quenzel", layerCos, 0.0, fourPi},
        {"cos", "libm", libmRow<std::cos>, 0.0, fourPi},
        {"cos", "sleef_u10", sleefRow<Sleef_cosd4_u10avx2>, 0.0, fourPi},
        {"cos", "sleef_u35", sleefRow<Sleef_cosd4_u35avx2>, 0.0, fourPi},
        // Arguments up to 25, two fifths of them above 15, where the layer
        // sorts each row by SLEEF's reduction classes.
        {"sinWide", "quenzel", layerSin, 0.0, 25.0},
        {"sinWide", "sleef_u35", sleefRow<Sleef_sind4_u35avx2>, 0.0, 25.0},
        {"cosWide", "quenzel", layerCos, 0.0, 25.0},
        {"cosWide", "sleef_u35", sleefRow<Sleef_cosd4_u35avx2>, 0.0, 25.0},
        // Both of the mean hue, from one reduction.
        {"sinCos", "quenzel", layerSinCos, 0.0, fourPi},
        {"sinCos", "sleef_u35", sleefSinCos, 0.0, fourPi},
        // The half angles and rotations of CIEDE2000, within ±π/2, where the
        // layer needs no reduction.
        {"sinCentral", "quenzel", layerSinCentral, -1.5707963267948966, 1.5707963267948966},
        {"sinCentral", "sleef_u35", sleefRow<Sleef_sind4_u35avx2>, -1.5707963267948966,
         1.5707963267948966},
        {"exp", "quenzel", layerExp, -30.0, 0.0},
        {"exp", "libm", libmRow<std::exp>, -30.0, 0.0},
        {"exp", "sleef_u10", sleefRow<Sleef_expd4_u10avx2>, -30.0, 0.0},
        {"cubeRoot", "quenzel", layerCubeRoot, 0.009, 1.5},
        {"divide", "hardware", hardwareDivide, 0.009, 1.5},
        {"divide", "hardware_avx512", quenzel::bench::hardwareDivideAVX512, 0.009, 1.5, true},
        {"sqrt", "hardware", hardwareSqrt, 0.009, 1.5},
        {"sqrt", "hardware_avx512", quenzel::bench::hardwareSqrtAVX512, 0.009, 1.5, true},
        {"cubeRoot", "libm", libmRow<libmCubeRoot>, 0.009, 1.5},
        {"cubeRoot", "sleef_u10", sleefRow<Sleef_cbrtd4_u10avx2>, 0.009, 1.5},
        {"cubeRoot", "sleef_u35", sleefRow<Sleef_cbrtd4_u35avx2>, 0.009, 1.5},
        {"cubeRoot", "sleef_pow_u10", sleefRow<sleefPowThird>, 0.009, 1.5},
        {"sin", "sleef_u35_avx512", quenzel::bench::sleefSinAVX512, 0.0, fourPi, true},
        {"cos", "sleef_u35_avx512", quenzel::bench::sleefCosAVX512, 0.0, fourPi, true},
        {"exp", "sleef_u10_avx512", quenzel::bench::sleefExpAVX512, -30.0, 0.0, true},
        {"cubeRoot", "sleef_u35_avx512", quenzel::bench::sleefCubeRootAVX512, 0.009, 1.5, true},
#if defined(QUENZEL_BENCH_HIGHWAY)
        {"sin", "highway", quenzel::bench::highwaySin, 0.0, fourPi},
        {"cos", "highway", quenzel::bench::highwayCos, 0.0, fourPi},
        {"exp", "highway", quenzel::bench::highwayExp, -30.0, 0.0},
        {"cubeRoot", "highway_exp_log", quenzel::bench::highwayCubeRoot, 0.009, 1.5},
#endif
    };
    const InstructionSet best = quenzel::detail::instructionSet();
    const bool avx512 = hasAVX512();
    for (const Unary& u : unary) {
        if (u.avx512 && !avx512) {
            continue;
        }
        // The layer's rows on every path, the peers once.
        const bool layer = std::string(u.implementation) == "quenzel";
        for (const auto& [implementation, path] :
             layer
                 ? layerPaths()
                 : std::vector<std::pair<std::string, InstructionSet>>{{u.implementation, best}}) {
            const std::string name = std::string(u.function) + "/" + implementation + "/1024";
            benchmark::RegisterBenchmark(name.c_str(), runRow, u.row, u.low, u.high, path)
                ->UseRealTime();
        }
    }
    std::vector<std::pair<std::string, Row2>> binary = {
        {"libm", libmAtan2},
        {"sleef_u10", sleefRow2<Sleef_atan2d4_u10avx2>},
        {"sleef_u35", sleefRow2<Sleef_atan2d4_u35avx2>},
    };
    if (avx512) {
        binary.emplace_back("sleef_u35_avx512", quenzel::bench::sleefAtan2AVX512);
    }
    for (const auto& [implementation, path] : layerPaths()) {
        const std::string name = "atan2/" + implementation + "/1024";
        benchmark::RegisterBenchmark(name.c_str(), runRow2, layerAtan2, path)->UseRealTime();
    }
    for (const auto& [implementation, row] : binary) {
        const std::string name = "atan2/" + implementation + "/1024";
        benchmark::RegisterBenchmark(name.c_str(), runRow2, row, best)->UseRealTime();
    }
}

const quenzel::bench::AtStart atStart(registerRows);
