// A unit's calibration file: what `quenzel calibrate` writes and `estimate`
// and `evaluate --calibration` read. One JSON document:
//
//   {"format": "quenzel-calibration", "version": 1, "method": "gains" or
//    "matrix", "unit": ID, "channels": [names, in channel order],
//    "gains": [one per channel] or "matrix": [3 rows of one per channel],
//    "weighting": how the lights were weighed, ("condition_number": of a
//    matrix fit), "lights": [{"name", "residuals": [...]}, ...],
//    "inputs": [{"option", "name", "sha256"}, ...], "created": UTC time,
//    "quenzel_version": the version that wrote it}
//
// Reading checks every member; applying checks the unit and the channels
// against the run's, and refuses any mismatch by name.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/io/Provenance.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// The version of the calibration files this command writes and reads.
inline constexpr int kCalibrationVersion = 1;

/// The calibration methods, as the files and --method name them.
inline constexpr char kGainsMethod[] = "gains";
inline constexpr char kMatrixMethod[] = "matrix";

/// An input of the calibration: the option it was given to, its name as
/// given, and the SHA-256 of its content (empty for standard input).
using CalibrationInput = InputRecord;

/// A light the calibration was fitted under, with its residuals (one per
/// channel for gains, X, Y, Z for a matrix).
struct CalibrationLight {
    std::string name;
    std::vector<double> residuals;
};

struct Calibration {
    int version = kCalibrationVersion;
    std::string method;
    std::string unit;
    std::vector<std::string> channels;
    std::vector<double> gains;               ///< method gains: one per channel
    std::vector<std::vector<double>> matrix; ///< method matrix: 3 rows, one per channel
    std::string weighting;
    double conditionNumber = 0.0; ///< method matrix
    std::vector<CalibrationLight> lights;
    std::vector<CalibrationInput> inputs;
    std::string created;
    std::string quenzelVersion;
    /// The file it was read from, for messages (not written).
    std::string path;
};

/// The calibration as its JSON document (two-space indentation, numbers in
/// the shortest form that reads back to the same double).
std::string calibrationJSON(const Calibration& calibration);

/// Reads and checks the calibration file `path`. Throws CommandError (bad
/// input) "PATH: ..." naming what is wrong: not JSON (with the byte), not a
/// calibration file, another version, an unknown method, a member that is
/// missing or of the wrong kind, gains that are not positive and finite, a
/// matrix that is not 3 rows of one finite number per channel, channel names
/// that are empty or repeated.
Calibration readCalibration(const std::string& path);

/// readCalibration, and a check that the file is for `unit` (any unit when
/// empty). Throws CommandError (bad input) as readCalibration does, and
/// "JOB: --calibration PATH is for unit 'A', not --unit 'B'".
Calibration readCalibrationFor(const std::string& path, const std::string& unit);

/// Checks that `calibration` calibrates `channels` (the run's, in order;
/// `channelSource` says where their names come from). Throws CommandError
/// (bad input) "JOB: --calibration PATH calibrates channels A, B, C; the
/// counts' channels are A, B (SOURCE)".
void requireCalibrationFits(const Calibration& calibration,
                            const std::vector<std::string>& channels,
                            const std::string& channelSource);

/// One line on the calibration used, for summaries and reports: "gains
/// 1.0400, 0.9800, ... of unit ID (PATH)" or "matrix (3 x K) of unit ID
/// (PATH)".
std::string calibrationSummary(const Calibration& calibration);

/// The calibration as the JSON text of a result document's "calibration"
/// member: path, method, unit, channels, gains or matrix, created, version.
std::string calibrationMemberJSON(const Calibration& calibration);

/// The counts (channels × N, in the calibration's channel order) divided by
/// the gains, as the nominal sensor's (QZL_applyGains). Only for gains.
MatrixRef applyCalibrationGains(const Calibration& calibration, const MatrixRef& counts);

/// XYZ of the counts by the calibration's matrix (QZL_applyCalibrationMatrix).
/// Only for a matrix.
MatrixRef applyCalibrationMatrix(const Calibration& calibration, const MatrixRef& counts);

/// The options that apply a calibration, as typed.
struct CalibrationOptions {
    std::string path, unit;
};

/// Adds --calibration FILE and --unit ID (checked against the file's unit)
/// to `command`.
void addCalibrationOptions(CLI::App& command, CalibrationOptions& options);

/// The calibration that `options` name, read and checked for the unit; none
/// when no --calibration is given. Throws CommandError (bad input) "JOB:
/// --unit needs --calibration" for a unit without a file, and what
/// readCalibrationFor throws.
std::optional<Calibration> calibrationOf(const CalibrationOptions& options);

/// The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ".
std::string utcNow();

} // namespace quenzel::cli
