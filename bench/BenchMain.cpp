// The one main of every benchmark executable: the context each run reports
// (OpenBLAS's thread count, which every BLAS-backed figure depends on), the
// suites' start-up steps, then Google Benchmark's own flow.
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace quenzel::bench {

namespace {

std::vector<void (*)()>& startUpSteps() {
    static std::vector<void (*)()> steps;
    return steps;
}

} // namespace

AtStart::AtStart(void (*step)()) {
    startUpSteps().push_back(step);
}

} // namespace quenzel::bench

int main(int argc, char** argv) {
    const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
    benchmark::AddCustomContext("OPENBLAS_NUM_THREADS", threads != nullptr ? threads : "unset");
    for (void (*step)() : quenzel::bench::startUpSteps()) {
        step();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
