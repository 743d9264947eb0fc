// The colour area's block kernels: one step over one block of at most
// passBlockSize samples, compiled once per kernel variant
// (vectormath/InstructionSets.h) in ColourKernels.cpp. The pipelines call
// them through colourKernels(), the table of the instruction set in use; every
// variant gives the same bits.
#pragma once

#include <cstddef>

#include "colour/ColorSpaces.h"
#include "vectormath/InstructionSets.h"

namespace quenzel::detail {

/// Work rows of one CIEDE2000 block, reused once their quantity is spent.
inline constexpr size_t deltaE2000WorkRows = 12;

struct ColourKernels {
    /// XYZtoLab of n samples: xyz and lab are different arrays; `work` holds
    /// conversionWorkPerSample · n doubles.
    void (*XYZtoLab)(Components xyz, Components lab, bool normalize, WhitePoint white, size_t n,
                     double* work);
    /// LabtoXYZ of n samples, as XYZtoLab.
    void (*LabtoXYZ)(Components lab, Components xyz, WhitePoint white, size_t n, double* work);
    /// ΔE00 of n samples into out; `work` holds deltaE2000WorkRows · n
    /// doubles. When aPrimeOutT is not null, a'_t and a'_r are also copied to
    /// aPrimeOutT and aPrimeOutR (which may be the a* rows of t and r: those
    /// are not read after the copy).
    void (*deltaE2000)(ConstComponents t, ConstComponents r, double* out, size_t n, double* work,
                       double* aPrimeOutT, double* aPrimeOutR);
    /// Delta E plus of n samples from their ΔE00 and the a*, b* rows of both
    /// sets and the lux; out may be deltaE itself.
    void (*deltaEPlus)(const double* deltaE, const double* testA, const double* testB,
                       const double* referenceA, const double* referenceB, const double* lux,
                       double* out, size_t n);
};

QZL_DECLARE_KERNEL_TABLES(ColourKernels, colourKernelTable)

/// The tables of every variant this build compiles, and the one of the
/// instruction set in use.
inline const KernelTables<ColourKernels>& colourKernelTables() {
    static constexpr KernelTables<ColourKernels> tables = QZL_KERNEL_TABLES(colourKernelTable);
    return tables;
}
inline const ColourKernels& colourKernels() {
    return colourKernelTables().current();
}

} // namespace quenzel::detail
