// What a result was made from, so that a run can be traced: the command
// line, the version, and each input with the option it was given to, its
// name as given and the SHA-256 of its content; the built-in tables by
// name.
#pragma once

#include <string>
#include <vector>

namespace quenzel::cli {

/// An input of a run: the option, its name as given, and the SHA-256 of its
/// content (empty for standard input, a number and the built-in data).
struct InputRecord {
    std::string option, name, sha256;
};

/// How the built-in data are named among the inputs.
inline constexpr char kBuiltinSensorName[] = "built-in example sensor";
inline constexpr char kBuiltinCMFName[] = "built-in CIE 1931 2 degree";
inline constexpr char kBuiltinTrainingName[] =
    "built-in CIE illuminants and Planckian radiators 2000-10000 K";

/// `path` given to `option`, with its hash; `builtin` names what serves when
/// `path` is empty ("built-in example sensor"). Standard input ("-"), a pipe
/// or a device has no hash (it cannot be read a second time); a path that
/// does not exist is left to sha256File. Throws what sha256File throws.
InputRecord inputRecord(const std::string& option, const std::string& path,
                        const std::string& builtin = {});

/// Keeps the command line (argv, quoted for a shell where needed) for
/// commandLine().
void setCommandLine(int argc, const char* const* argv);

/// The command line as setCommandLine kept it, or "" before.
const std::string& commandLine();

/// What a run was made of, for its report and its JSON document.
struct RunRecord {
    std::string commandLine, version, grid;
    std::vector<InputRecord> inputs;
};

/// `run` as a JSON object: {"command_line", "version", "grid", "inputs"}.
std::string runJSON(const RunRecord& run);

/// `inputs` as a JSON array of {"option", "name", "sha256"} (sha256 null
/// where there is none).
std::string inputsJSON(const std::vector<InputRecord>& inputs);

} // namespace quenzel::cli
