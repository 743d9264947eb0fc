// The benchmarks' one main (BenchMain.cpp): what a suite adds to it, run
// before Google Benchmark reads its flags.
#pragma once

#include <string>

namespace quenzel::bench {

/// A suite's start-up step (benchmarks registered at run time, a line of
/// the run's context), run by the main in the order of construction before
/// the flags are read. Declare one at namespace scope:
///     const quenzel::bench::AtStart atStart(registerBenchmarks);
struct AtStart {
    explicit AtStart(void (*step)());
};

} // namespace quenzel::bench
