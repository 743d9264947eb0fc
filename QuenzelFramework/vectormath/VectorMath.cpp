#include "vectormath/VectorMath.h"

#include <atomic>
#include <cmath>

namespace quenzel::detail {

#if defined(QUENZEL_HAVE_SLEEF)
// VectorMathAVX512.cpp, VectorMathAVX2.cpp and VectorMathSSE2.cpp.
extern const VectorMath sleefAVX512Math;
extern const VectorMath sleefAVX2Math;
extern const VectorMath sleefSSE2Math;
#endif

namespace {

void plainSin(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::sin(x[i]);
    }
}

void plainCos(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::cos(x[i]);
    }
}

void plainSinCos(const double* x, double* sine, double* cosine, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        sine[i] = std::sin(x[i]);
        cosine[i] = std::cos(x[i]);
    }
}

void plainExp(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::exp(x[i]);
    }
}

void plainAtan2(const double* y, const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::atan2(y[i], x[i]);
    }
}

void plainCubeRoot(const double* x, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::pow(x[i], 0.3333333333333333);
    }
}

void plainPow(const double* x, double exponent, double* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = std::pow(x[i], exponent);
    }
}

const VectorMath plainMath = {
    VectorMathPath::plain,
    "C library (plain loops)",
    plainSin,
    plainCos,
    plainSin,
    plainSinCos,
    plainExp,
    plainAtan2,
    plainCubeRoot,
    plainPow,
};

// The implementation of `path`, or null when this build or processor lacks it.
const VectorMath* implementationOf(VectorMathPath path) {
    switch (path) {
    case VectorMathPath::plain:
        return &plainMath;
#if defined(QUENZEL_HAVE_SLEEF)
    case VectorMathPath::sse2:
        return &sleefSSE2Math;
    case VectorMathPath::avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &sleefAVX2Math
                                                                               : nullptr;
    case VectorMathPath::avx512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                       __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("fma")
                   ? &sleefAVX512Math
                   : nullptr;
#else
    case VectorMathPath::sse2:
    case VectorMathPath::avx2:
    case VectorMathPath::avx512:
        return nullptr;
#endif
    }
    return nullptr;
}

const VectorMath* best() {
    for (VectorMathPath path :
         {VectorMathPath::avx512, VectorMathPath::avx2, VectorMathPath::sse2}) {
        if (const VectorMath* math = implementationOf(path)) {
            return math;
        }
    }
    return &plainMath;
}

// The tables are constant, so a relaxed load sees a complete one.
std::atomic<const VectorMath*>& selected() {
    static std::atomic<const VectorMath*> current{best()};
    return current;
}

} // namespace

const VectorMath& vectorMath() {
    return *selected().load(std::memory_order_relaxed);
}

bool useVectorMathPath(VectorMathPath path) {
    const VectorMath* math = implementationOf(path);
    if (math != nullptr) {
        selected().store(math, std::memory_order_relaxed);
    }
    return math != nullptr;
}

VectorMathPath vectorMathPath() {
    return vectorMath().path;
}

const char* vectorMathName() {
    return vectorMath().name;
}

const char* vectorMathPathToken(VectorMathPath path) {
    switch (path) {
    case VectorMathPath::plain:
        return "plain";
    case VectorMathPath::sse2:
        return "sse2";
    case VectorMathPath::avx2:
        return "avx2";
    case VectorMathPath::avx512:
        return "avx512";
    }
    return "?";
}

} // namespace quenzel::detail
