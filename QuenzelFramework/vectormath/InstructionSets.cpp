// The choice of instruction set: which sets this processor runs, the best of
// them at start, and the switch the tests and benchmarks make.
#include "vectormath/InstructionSets.h"

#include <atomic>

#include "vectormath/VectorMath.h"

namespace quenzel::detail {

// VectorMath.cpp, and the sources of the SLEEF implementations, each compiled
// for its instruction set.
extern const VectorMath plainMath;
#if defined(QUENZEL_HAVE_SLEEF)
extern const VectorMath sleefSSE2Math;
extern const VectorMath sleefAVX2Math;
extern const VectorMath sleefAVX512Math;
#endif

namespace {

constexpr InstructionSet everySet[] = {InstructionSet::plain, InstructionSet::sse2,
                                       InstructionSet::avx2, InstructionSet::avx512};

// Whether this build and processor run `set`. The processor's flags count
// only where the operating system saves the registers they need, which
// __builtin_cpu_supports checks.
bool runs(InstructionSet set) {
    switch (set) {
    // Which cases share a branch differs between builds.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    case InstructionSet::plain:
        return true;
#if defined(QUENZEL_HAVE_SLEEF) && defined(QUENZEL_X86_KERNEL_VARIANTS)
    case InstructionSet::sse2:
        return true;
    case InstructionSet::avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case InstructionSet::avx512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
               __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#else
    case InstructionSet::sse2:
    case InstructionSet::avx2:
    case InstructionSet::avx512:
        return false;
#endif
    }
    return false;
}

// Each set with its row functions, in the order of InstructionSet.
struct Selection {
    InstructionSet set;
    const VectorMath* math;
};

constexpr Selection selections[] = {
    {InstructionSet::plain, &plainMath},
#if defined(QUENZEL_HAVE_SLEEF)
    {InstructionSet::sse2, &sleefSSE2Math},
    {InstructionSet::avx2, &sleefAVX2Math},
    {InstructionSet::avx512, &sleefAVX512Math},
#else
    {InstructionSet::sse2, &plainMath},
    {InstructionSet::avx2, &plainMath},
    {InstructionSet::avx512, &plainMath},
#endif
};

const Selection* selectionOf(InstructionSet set) {
    return &selections[static_cast<int>(set)];
}

const Selection* best() {
    InstructionSet found = InstructionSet::plain;
    for (InstructionSet set : everySet) {
        found = runs(set) ? set : found;
    }
    return selectionOf(found);
}

// The selections are constant, so a relaxed load sees a complete one.
std::atomic<const Selection*>& selected() {
    static std::atomic<const Selection*> current{best()};
    return current;
}

} // namespace

std::vector<InstructionSet> availableInstructionSets() {
    std::vector<InstructionSet> sets;
    for (InstructionSet set : everySet) {
        if (runs(set)) {
            sets.push_back(set);
        }
    }
    return sets;
}

InstructionSet instructionSet() {
    return selected().load(std::memory_order_relaxed)->set;
}

const VectorMath& vectorMath() {
    return *selected().load(std::memory_order_relaxed)->math;
}

bool useInstructionSet(InstructionSet set) {
    if (!runs(set)) {
        return false;
    }
    selected().store(selectionOf(set), std::memory_order_relaxed);
    return true;
}

const char* instructionSetName(InstructionSet set) {
    switch (set) {
    case InstructionSet::plain:
        return "plain";
    case InstructionSet::sse2:
        return "sse2";
    case InstructionSet::avx2:
        return "avx2";
    case InstructionSet::avx512:
        return "avx512";
    }
    return "?";
}

KernelVariant kernelVariantOf(InstructionSet set) {
    switch (set) {
    case InstructionSet::avx2:
        return KernelVariant::avx2;
    case InstructionSet::avx512:
        return KernelVariant::avx512;
    case InstructionSet::plain:
    case InstructionSet::sse2:
        break;
    }
    return KernelVariant::baseline;
}

bool kernelVariantAvailable(KernelVariant variant) {
    switch (variant) {
    case KernelVariant::avx2:
        return runs(InstructionSet::avx2);
    case KernelVariant::avx512:
        return runs(InstructionSet::avx512);
    case KernelVariant::baseline:
        break;
    }
    return true;
}

} // namespace quenzel::detail
