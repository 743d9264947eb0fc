// Writes the man pages and the bash completion of the quenzel command from
// the command itself (makeCommand), at build time:
//   quenzel-command-docs OUTPUT_DIR VERSION
// gives OUTPUT_DIR/man1/quenzel.1, OUTPUT_DIR/man1/quenzel-SUBCOMMAND.1 (one
// per subcommand but help) and OUTPUT_DIR/completion/quenzel.
// With --check it writes nothing and lists the options whose value has no
// declared kind (exit status 1 when there is one).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/command/Command.h"
#include "cli/command/CommandDocs.h"

using namespace quenzel::cli;

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "quenzel-command-docs: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<CLI::App> app = makeCommand();
    if (argc == 2 && std::string(argv[1]) == "--check") {
        const std::string undeclared = undeclaredOptionValues(*app);
        std::fputs(undeclared.c_str(), stdout);
        return undeclared.empty() ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: quenzel-command-docs OUTPUT_DIR VERSION\n"
                             "       quenzel-command-docs --check\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const ManPageContext context{argv[2]};
    std::error_code error;
    std::filesystem::create_directories(output / "man1", error);
    std::filesystem::create_directories(output / "completion", error);
    bool written = writeFile(output / "man1" / "quenzel.1", manPage(*app, context));
    for (const CLI::App* command : app->get_subcommands({})) {
        if (command->get_name() != "help") {
            written =
                written && writeFile(output / "man1" / ("quenzel-" + command->get_name() + ".1"),
                                     manPage(*command, context));
        }
    }
    written = written && writeFile(output / "completion" / "quenzel", bashCompletion(*app));
    return written ? 0 : 1;
}
