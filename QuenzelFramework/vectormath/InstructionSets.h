// The instruction sets the library is compiled for, and the one choice among
// them that every computation follows: which variant of the block kernels
// runs and which implementation of the row functions (VectorMath.h) they
// call.
//
// The kernels are compiled once per variant, each in its own objects with its
// own target flags: the baseline (x86-64's SSE2, or the processor's own
// baseline elsewhere), AVX2 + FMA, and AVX-512 (F, DQ, VL, BW). Every variant
// rounds every operation as written (no contraction into FMAs, exactly
// rounded square roots and divisions only), so the variants give the same
// bits; only the row functions differ between the sets, within the bounds
// VectorMath.h states.
#pragma once

#include <vector>

namespace quenzel::detail {

/// A path through the library, from the reference to the widest:
///
///   plain   the baseline kernels and the C library's functions (the
///           reference the tests hold the others to);
///   sse2    the baseline kernels and SLEEF's 2-wide functions;
///   avx2    the AVX2 + FMA kernels and SLEEF's 4-wide functions;
///   avx512  the AVX-512 kernels and SLEEF's 8-wide functions.
enum class InstructionSet { plain, sse2, avx2, avx512 };

/// The compiled variants of the kernels: plain and sse2 run the baseline.
enum class KernelVariant { baseline, avx2, avx512 };

/// The sets this build and processor run, in the order of InstructionSet.
std::vector<InstructionSet> availableInstructionSets();

/// The set in use: the last available one, unless useInstructionSet chose
/// another. Safe to call from any thread.
InstructionSet instructionSet();

/// Makes the library use `set` from now on and returns true, or returns false
/// and changes nothing when this build or processor lacks it. For the tests
/// and benchmarks that run every path in one process; not to be called while
/// another thread computes.
bool useInstructionSet(InstructionSet set);

/// "plain", "sse2", "avx2" or "avx512": the names of the golden outputs'
/// lines, the tests' parameters and the benchmarks.
const char* instructionSetName(InstructionSet set);

/// The variant of the kernels that `set` runs.
KernelVariant kernelVariantOf(InstructionSet set);

/// Whether this build and processor run `variant`.
bool kernelVariantAvailable(KernelVariant variant);

/// One area's table of kernels per compiled variant; the tables of variants
/// this build lacks are null.
template <class Table> struct KernelTables {
    const Table* baseline;
    const Table* avx2;
    const Table* avx512;

    /// The table of `variant`, null when this build lacks it.
    const Table* of(KernelVariant variant) const {
        switch (variant) {
        case KernelVariant::avx2:
            return avx2;
        case KernelVariant::avx512:
            return avx512;
        case KernelVariant::baseline:
            break;
        }
        return baseline;
    }

    /// The table of the set in use.
    const Table& current() const { return *of(kernelVariantOf(instructionSet())); }
};

} // namespace quenzel::detail

// The kernels' sources are compiled once per variant, with
// QZL_KERNEL_VARIANT naming it (baseline, avx2, avx512): each defines its
// area's table in the namespace of that name, quenzel::detail::avx2 and so on.
// Everything else in such a source has internal linkage, so that no inline
// function compiled for AVX-512 can be merged by the linker with its baseline
// twin and run on a processor without AVX-512 (the build's symbol check holds
// this). QZL_DECLARE_KERNEL_TABLES(Table, name) declares an area's table
// `name` of type Table in each variant's namespace, and QZL_KERNEL_TABLES(name)
// gives the KernelTables of those this build compiles.
#define QZL_DECLARE_KERNEL_TABLES(Table, name)                                                     \
    namespace baseline {                                                                           \
    extern const Table name;                                                                       \
    }                                                                                              \
    namespace avx2 {                                                                               \
    extern const Table name;                                                                       \
    }                                                                                              \
    namespace avx512 {                                                                             \
    extern const Table name;                                                                       \
    }
#if defined(QUENZEL_X86_KERNEL_VARIANTS)
#define QZL_KERNEL_TABLES(name)                                                                    \
    {                                                                                              \
        &::quenzel::detail::baseline::name, &::quenzel::detail::avx2::name,                        \
            &::quenzel::detail::avx512::name                                                       \
    }
#else
#define QZL_KERNEL_TABLES(name)                                                                    \
    { &::quenzel::detail::baseline::name, nullptr, nullptr }
#endif
