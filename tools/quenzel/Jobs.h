// The subcommands, one source per family (ColourJobs: lab, xyy, delta-e;
// SensorJobs: estimate, simulate; AdaptJobs: adapt, demo), and what their
// runs share: the report of the running job, the library's exceptions in the
// user's terms, and the check that a result holds no NaN its inputs did not.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "quenzel/Inputs.h"
#include "quenzel/MatrixIO.h"
#include "quenzel/Options.h"

namespace quenzel::cli {

/// The running job and the size it works on, for the message when storage
/// runs out ("estimate: out of memory (30000 samples, 81 wavelengths)").
struct JobReport {
    std::string name;
    std::string size;
};
JobReport& runningJob();

/// Runs `call` (a library call); a library exception becomes CommandError
/// (bad input) "JOB: CONTEXT: NAME: REASON". A call that gives no matrix
/// ends with CommandError (no result) "JOB: no result (out of memory)".
MatrixRef callLibrary(const std::string& context, const std::function<MatrixRef()>& call);

/// The samples that the result of `inputs` gave NaN for although no input
/// held a NaN there.
std::vector<uint64_t> newNaNSamples(const std::vector<MatrixRef>& inputs, const Matrix& result);

/// Writes `result`, then ends with CommandError (no result) "JOB: N of M
/// samples FAILURE" when `failed` (samples the job isolated and reported
/// itself) is not empty, or naming how many samples hold NaN where `inputs`
/// did not and the first (as `primary` describes it), followed by `hint`.
void writeChecked(const Result& result, const OutputOptions& output,
                  const std::vector<MatrixRef>& inputs, const Samples& primary,
                  const std::vector<uint64_t>& failed = {}, const std::string& failure = {},
                  const std::string& hint = {});

/// Registers the subcommands of each family on `app`.
void addColourJobs(CLI::App& app);
void addSensorJobs(CLI::App& app);
void addAdaptJobs(CLI::App& app);

} // namespace quenzel::cli
