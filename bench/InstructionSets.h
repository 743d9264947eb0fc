// The library's benchmarks on every instruction set this processor has, in
// one process: "<computation>/quenzel" measures the set the library picks,
// "<computation>/quenzel_<set>" each other one (quenzel_sse2, quenzel_avx2,
// ...), so that scripts/bench shows them side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "vectormath/InstructionSets.h"

// Registers `run` (called with the benchmark's state) under
// "<computation>/quenzel_<set>" for every available set but the one in use,
// and returns the benchmarks, for the caller to give them their arguments.
template <class Run>
std::vector<benchmark::internal::Benchmark*> onOtherInstructionSets(const std::string& computation,
                                                                    Run run) {
    using quenzel::detail::InstructionSet;
    std::vector<benchmark::internal::Benchmark*> registered;
    const InstructionSet picked = quenzel::detail::instructionSet();
    for (InstructionSet set : quenzel::detail::availableInstructionSets()) {
        if (set == picked || set == InstructionSet::plain) {
            continue;
        }
        const std::string name =
            computation + "/quenzel_" + quenzel::detail::instructionSetName(set);
        registered.push_back(
            benchmark::RegisterBenchmark(name.c_str(), [set, picked, run](benchmark::State& state) {
                quenzel::detail::useInstructionSet(set);
                run(state);
                quenzel::detail::useInstructionSet(picked);
            }));
    }
    return registered;
}
