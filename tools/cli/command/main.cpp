// quenzel: runs the library's jobs on CSV files or on built-in example data.
// A thin caller of the public API: it reads inputs with its own strict
// reader, calls one entry point per job and writes the result.
#include <CLI/CLI.hpp>
#include <cblas.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/command/Command.h"
#include "cli/io/Provenance.h"
#include "cli/options/OptionValues.h"
#include "fileio/CommandError.h"
#include "fileio/UntrustedText.h"
#include "quenzel/Quenzel.h"

using namespace quenzel::cli;

namespace {

// The subcommand the command line names, or null.
CLI::App* namedSubcommand(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') {
            try {
                return app.get_subcommand(argv[i]);
            } catch (const CLI::OptionNotFound&) {
                return nullptr;
            }
        }
    }
    return nullptr;
}

int fail(int status, const std::string& message) {
    // Messages quote file names, header names and fields: never raw.
    std::fprintf(stderr, "quenzel: %s\n", forTerminal(message).c_str());
    return status;
}

// "unknown subcommand 'NAME'; did you mean …? subcommands: …".
std::string unknownSubcommandMessage(const CLI::App& app, const std::string& name) {
    std::vector<std::string> names;
    for (const CLI::App* subcommand : app.get_subcommands({})) {
        names.push_back(subcommand->get_name());
    }
    const std::vector<std::string> meant = likelyMeant(name, names);
    return "unknown subcommand '" + name + "'; " +
           (meant.empty() ? "" : "did you mean " + alternatives(meant) + "? ") +
           "subcommands: " + subcommandList(app) + " (see quenzel --help)";
}

// CLI11's reason for a command line it cannot parse, in the command's words:
// an option the subcommand lacks is named as such (CLI11 would report it as
// an argument not expected, after the ones it displaced), and an option
// without its value says what it expects.
std::string parseErrorMessage(const CLI::ParseError& e, CLI::App& app, CLI::App* named, int argc,
                              char** argv) {
    std::string unknown = unknownOptionMessage(
        named ? *named : app, named ? "quenzel " + named->get_name() : "quenzel", argc, argv);
    if (!unknown.empty()) {
        return unknown;
    }
    // CLI11 says "--white: 1 required LIGHT|X,Y,Z missing".
    std::string reason = e.what();
    const size_t required = reason.find(": 1 required ");
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && required != std::string::npos &&
        reason.size() > 8 && reason.compare(reason.size() - 8, 8, " missing") == 0) {
        const size_t from = required + 13;
        reason = reason.substr(0, required) + ": no value given; expected " +
                 reason.substr(from, reason.size() - 8 - from);
    }
    return (named ? named->get_name() + ": " : std::string()) + reason;
}

} // namespace

int main(int argc, char** argv) {
    // The command runs the library on threads of its own (--threads). The
    // library's products are small, and OpenBLAS's threads would only contend
    // with the command's for the cores (and serialise its calls): one
    // OpenBLAS thread per calling thread.
    openblas_set_num_threads(1);
    // For the records of what a result was made from.
    setCommandLine(argc, argv);
    const std::unique_ptr<CLI::App> command = makeCommand();
    CLI::App& app = *command;

    if (argc > 1 && argv[1][0] != '-' && !namedSubcommand(app, 2, argv)) {
        return fail(kBadInput, unknownSubcommandMessage(app, argv[1]));
    }
    CLI::App* named = namedSubcommand(app, argc, argv);
    const std::string hint =
        named ? "quenzel " + named->get_name() + " --help" : std::string("quenzel --help");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(kBadInput,
                    parseErrorMessage(e, app, named, argc, argv) + " (see " + hint + ")");
    } catch (const CommandError& e) {
        return fail(e.status(),
                    std::string(e.what()) + (e.status() == kBadInput ? " (see " + hint + ")" : ""));
    } catch (const QZLException& e) {
        return fail(kBadInput, runningJob().name + ": " + e.name() + ": " + e.reason());
    } catch (const std::bad_alloc&) {
        const JobReport& job = runningJob();
        return fail(kNoResult,
                    job.name + ": out of memory" + (job.size.empty() ? "" : " (" + job.size + ")"));
    } catch (const std::exception& e) {
        return fail(kNoResult, runningJob().name + ": " + e.what());
    }
    return kSuccess;
}
