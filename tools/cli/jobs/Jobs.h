// The subcommands, one source per family (ColourJobs: lab, xyy, delta-e;
// SensorJobs: estimate, simulate; AdaptJobs: adapt, demo; EvaluateJobs:
// evaluate), and what their
// runs share: the report of the running job, the library's exceptions in the
// user's terms, and the check that a result holds no NaN its inputs did not.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "cli/options/Options.h"
#include "fileio/CommandError.h"
#include "fileio/Inputs.h"
#include "fileio/MatrixIO.h"

namespace quenzel::cli {

/// Writes "quenzel: JOB: warning: MESSAGE" to standard error unless
/// common.quiet.
void warn(const CommonOptions& common, const std::string& message);

/// The samples that the result of `inputs` gave NaN or ±infinity for
/// although every input was finite there.
std::vector<uint64_t> newNonFiniteSamples(const std::vector<MatrixRef>& inputs,
                                          const Matrix& result);

/// Writes `result`, then ends with CommandError (no result) "JOB: N of M
/// samples FAILURE" when `failed` (samples the job isolated and reported
/// itself) is not empty, or naming how many samples hold NaN or ±infinity where `inputs`
/// were finite and the first (as `primary` describes it), followed by `hint`.
void writeChecked(const Result& result, const OutputOptions& output,
                  const std::vector<MatrixRef>& inputs, const Samples& primary,
                  const std::vector<uint64_t>& failed = {}, const std::string& failure = {},
                  const std::string& hint = {});

/// Ends as writeChecked does for a result of `samples` samples: with
/// CommandError (no result) "JOB: N of M samples FAILURE" when `failed` is
/// not 0, else "JOB: N of M samples gave NaN (or infinity, as `firstNaN`
/// says) from numbers (first FIRST of SOURCE)HINT" when `newNonFinite` is
/// not 0; returns otherwise.
void requireOutcome(const std::string& job, uint64_t samples, uint64_t failed,
                    const std::string& failure, uint64_t newNonFinite, const std::string& first,
                    bool firstNaN, const std::string& source, const std::string& hint);

/// Whether column `sample` of `result` holds a NaN.
bool holdsNaN(const Matrix& result, uint64_t sample);

/// `result` with the labels of `samples`, the input whose samples are the
/// result's (none when it has no label column).
Result withLabels(Result result, const Samples& samples);

/// Throws CommandError (bad input) "SOURCE: sample I (line L): lux V is
/// negative; …" for the first lux of `luxes` below 0 (0 is a light that is
/// off).
void requireNonNegativeLux(const Samples& luxes);

/// The lux of `text` for `samples` samples: a number (the same lux for
/// every sample) or a file of lux values (1 per sample). Throws what
/// readSamples throws, and CommandError (bad input) for a lux below 0.
MatrixRef readLux(const std::string& text, uint64_t samples, const LayoutRequest& layout,
                  const ReadOptions& read);

/// The files of the sensor's side; an empty name means the built-in data.
struct SensorFiles {
    std::string cmfs, training, responsivity;
    std::vector<std::string> isd; ///< ISD files added to the training set
};

/// The help text of the spectra files' layouts, for a subcommand's footer.
extern const char* kSpectraFooter;

/// Adds --responsivity to `command`, and with `estimating` --cmfs, --training
/// and --isd before it.
void addSensorFileOptions(CLI::App& command, SensorFiles& files, bool estimating);

/// Appends the spectrum of each ISD file of `paths` to `spectra` (on
/// `grid`), read by readISDFile and integrated by addMeasuredSpectrum.
/// Throws CommandError (bad input) naming the file that cannot be read (all
/// are checked first), and what those two throw.
void addISDSpectra(Spectra& spectra, const std::vector<std::string>& paths, const Grid& grid);

/// The counts of `responsivity` under `lights` as integrals, sum R*E*step
/// over the grid (the library's training counts times the step), so that
/// they are the same on any grid. Throws as callLibrary does.
MatrixRef simulatedCounts(const SpectraRef& responsivity, const SpectraRef& lights);

/// The least share of y-bar's integral that a grid must hold, and the share
/// below which it is warned about.
inline constexpr double kLeastHeldLuminance = 0.5;
inline constexpr double kWarnedHeldLuminance = 0.99;

/// The colour-matching functions of `files` (the built-in table when none)
/// on `grid`. Throws CommandError (bad input) naming the file when it holds
/// other than 3 spectra, blaming --grid when the grid holds less than
/// kLeastHeldLuminance of y-bar, and what readSpectraFile throws. Warns
/// when the grid holds less than kWarnedHeldLuminance of y-bar or a table
/// covers less than the grid.
SpectraRef colourMatchingFunctions(const SensorFiles& files, const CommonOptions& common,
                                   const Grid& grid);

/// The responsivity of `files` on `grid` and the counts' channels in its
/// order (by name where both name them, else in order), with the channels'
/// names: the responsivity's, else the counts' header's, else ch1, ch2, …;
/// and where those names come from, for messages.
struct SensorChannels {
    SpectraRef sensor;
    MatrixRef counts;
    std::vector<std::string> names;
    std::string namesSource;
    /// The row of the counts of each responsivity channel; empty: in order.
    std::vector<uint64_t> rowOf;
};

/// `counts` (channels × N, in the order of the input that sensorChannels
/// matched) in the responsivity's order.
MatrixRef inSensorOrder(const SensorChannels& channels, const MatrixRef& counts);

/// The channels of `counts` as above. Throws CommandError (bad input) "JOB:
/// the channels do not match by name: ..." and what the readers throw.
SensorChannels sensorChannels(const Samples& counts, const Grid& grid, const SensorFiles& files,
                              const CommonOptions& common);

struct Calibration;

/// The estimate of blocks of `channels` (in the responsivity's order of
/// `matched`, gains applied) as estimateFromCounts computes it, with the
/// training set loaded once: a block computation for the column blocks and
/// the streams; a block with a singular system gives no matrix. Throws
/// CommandError (bad input) "JOB: the inputs do not fit (…)" for shapes the
/// library refuses (checked on `channels`) and what the readers throw; the
/// computation throws the same, and std::bad_alloc when storage runs out.
ColumnBlockCompute countsEstimator(const SensorChannels& matched, const MatrixRef& channels,
                                   const Grid& grid, const SpectraRef& cmfs,
                                   const SensorFiles& files, const CommonOptions& common);

/// The lines "quenzel: JOB: sample I (line L) of FILE: singular system, no
/// estimate" of the samples `singular` of `counts`, each with its line end.
std::string singularLines(const std::vector<uint64_t>& singular, const Samples& counts);

struct StreamJob;
struct CalibrationOptions;

/// Makes `job`, whose first input is the counts, estimate XYZ block by
/// block as estimateFromCounts does with `calibration`'s file (none when
/// its path is empty): set up from the first lines (their channel names)
/// before any block, each block's singular samples isolated (NaN) and named
/// on standard error before its results. Sets its resultRows (3), isolate,
/// prepare, compute and report; the set-up throws what estimateFromCounts
/// and calibrationOf throw.
void estimateInStream(StreamJob& job, const Grid& grid, const SensorFiles& files,
                      const CommonOptions& common, const CalibrationOptions& calibration);

/// The XYZ estimate of `counts` (channels × N) with `cmfs` (from
/// colourMatchingFunctions) and the files' training set and responsivity on
/// `grid`, exactly as `quenzel estimate` gives it, computed in blocks on
/// common.threadCount() threads. Counts are integrals (sum R*E*step, as
/// simulatedCounts gives them) and the estimate is XYZ with Y in lux when
/// the responsivity is in counts per W/m^2/nm: the library's estimation runs
/// on training counts and XYZ on that scale. With a
/// `calibration` (its channels checked against the counts'), gains divide
/// the counts before the estimation, and a matrix gives the XYZ in its
/// place. A sample
/// whose system is singular gets NaN, its index in `singular` (ascending)
/// and a line "quenzel: JOB: sample I (line L) of FILE: singular system, no
/// estimate" on standard error. Throws CommandError (bad input) "JOB: the
/// inputs do not fit (…)" for shapes the library refuses, and what the
/// readers throw.
MatrixRef estimateFromCounts(const Samples& counts, const Grid& grid, const SpectraRef& cmfs,
                             const SensorFiles& files, const CommonOptions& common,
                             std::vector<uint64_t>& singular,
                             const Calibration* calibration = nullptr);

/// Registers the subcommands of each family on `app`.
void addColourJobs(CLI::App& app);
void addSensorJobs(CLI::App& app);
void addAdaptJobs(CLI::App& app);
void addEvaluateJobs(CLI::App& app);
void addCalibrateJobs(CLI::App& app);
void addTrainingJobs(CLI::App& app);

} // namespace quenzel::cli
