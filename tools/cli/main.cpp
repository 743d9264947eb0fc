// quenzel: runs the library's jobs on CSV files or on built-in example data.
// A thin caller of the public API: it reads inputs with its own strict
// reader, calls one entry point per job and writes the result.
#include <CLI/CLI.hpp>
#include <cblas.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/Jobs.h"
#include "quenzel/Quenzel.h"

using namespace quenzel::cli;

namespace {

std::string versionText() {
    return "Quenzel " + QZL_getVersionInfo() + " (version number " +
           shortest(QuenzelVersionNumber) + ")";
}

std::string subcommandList(const CLI::App& app) {
    std::string list;
    for (const CLI::App* command : app.get_subcommands({})) {
        list += (list.empty() ? "" : ", ") + command->get_name();
    }
    return list;
}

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
    std::fprintf(stderr, "quenzel: %s\n", message.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // The command runs the library on threads of its own (--threads). The
    // library's products are small, and OpenBLAS's threads would only contend
    // with the command's for the cores (and serialise its calls): one
    // OpenBLAS thread per calling thread.
    openblas_set_num_threads(1);
    CLI::App app{"quenzel: colour-science computations for ambient-light sensor tests.\n"
                 "Inputs are CSV files ('-' for standard input) with samples as rows (one "
                 "measurement per line) or as columns, told by --samples-as-rows/-columns, a "
                 "header line naming the quantities (X,Y,Z; L,a,b; x,y,Y; lux; ch1,...), or the "
                 "shape. Every field must be a number; 'nan' marks a missing value (its sample's "
                 "result is NaN). XYZ is on the scale Y = 100 for white unless told; lux is "
                 "illuminance; counts are raw.",
                 "quenzel"};
    app.require_subcommand(1);
    app.set_version_flag("--version", versionText());

    CLI::App* version = app.add_subcommand("version", "print the library version");
    version->callback([] { std::printf("%s\n", versionText().c_str()); });
    std::string helpTopic;
    CLI::App* help = app.add_subcommand("help", "help on the command or one subcommand");
    help->add_option("SUBCOMMAND", helpTopic, "the subcommand");
    addColourJobs(app);
    addSensorJobs(app);
    addAdaptJobs(app);
    addEvaluateJobs(app);
    addTrainingJobs(app);
    help->callback([&] {
        const auto formatter = app.get_formatter();
        if (helpTopic.empty()) {
            std::fputs(formatter->make_help(&app, "quenzel", CLI::AppFormatMode::Normal).c_str(),
                       stdout);
            return;
        }
        CLI::App* topic = nullptr;
        try {
            topic = app.get_subcommand(helpTopic);
        } catch (const CLI::OptionNotFound&) {
            throw CommandError(kBadInput, "help: unknown subcommand '" + helpTopic +
                                              "'; subcommands: " + subcommandList(app));
        }
        std::fputs(
            formatter->make_help(topic, "quenzel " + helpTopic, CLI::AppFormatMode::Normal).c_str(),
            stdout);
    });

    // An empty value is never meant: it is refused by every option, so that
    // `--lux ''` is not taken as no --lux, nor `--training ''` as the
    // built-in set.
    const CLI::Validator nonEmpty(
        [](std::string& value) { return value.empty() ? std::string("an empty value") : ""; }, "",
        "non-empty");
    for (CLI::App* command : app.get_subcommands({})) {
        for (CLI::Option* option : command->get_options()) {
            if (option->get_type_size() != 0 && option->get_name() != "--help") {
                option->check(nonEmpty);
            }
        }
    }

    if (argc > 1 && argv[1][0] != '-' && !namedSubcommand(app, 2, argv)) {
        return fail(kBadInput, std::string("unknown subcommand '") + argv[1] + "'; subcommands: " +
                                   subcommandList(app) + " (see quenzel --help)");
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
        return fail(kBadInput, (named ? named->get_name() + ": " : std::string()) + e.what() +
                                   " (see " + hint + ")");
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
