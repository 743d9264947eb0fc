#include "cli/io/Provenance.h"

#include "cli/io/Sha256.h"
#include "fileio/MatrixIO.h"

#include <sys/stat.h>

namespace quenzel::cli {

namespace {

std::string& keptCommandLine() {
    static std::string line;
    return line;
}

// `word` as a shell reads it back: unquoted when it holds only safe
// characters, else in single quotes.
std::string shellWord(const std::string& word) {
    const bool safe = !word.empty() &&
                      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789-_./,=:+@%") == std::string::npos;
    if (safe) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The hash reads the input a second time: only a regular file gives the same
// bytes again. Standard input, a pipe or a device would hang or be read empty.
// A path stat cannot see is left to sha256File, which names the error.
bool readableTwice(const std::string& path) {
    if (path == "-") {
        return false;
    }
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

} // namespace

InputRecord inputRecord(const std::string& option, const std::string& path,
                        const std::string& builtin) {
    if (path.empty()) {
        return {option, builtin, {}};
    }
    return {option, path, readableTwice(path) ? sha256File(path) : std::string()};
}

void setCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line += ' ';
        }
        line += shellWord(argv[i]);
    }
    keptCommandLine() = line;
}

const std::string& commandLine() {
    return keptCommandLine();
}

std::string inputsJSON(const std::vector<InputRecord>& inputs) {
    std::string text = "[";
    for (size_t k = 0; k < inputs.size(); ++k) {
        const InputRecord& input = inputs[k];
        text += std::string(k ? ", " : "") + "{\"option\": " + jsonString(input.option) +
                ", \"name\": " + jsonString(input.name) + ", \"sha256\": " +
                (input.sha256.empty() ? std::string("null") : jsonString(input.sha256)) + "}";
    }
    return text + "]";
}

std::string runJSON(const RunRecord& run) {
    return "{\"command_line\": " + jsonString(run.commandLine) +
           ", \"version\": " + jsonString(run.version) + ", \"grid\": " + jsonString(run.grid) +
           ", \"inputs\": " + inputsJSON(run.inputs) + "}";
}

} // namespace quenzel::cli
