// Where the demo writes: under the build tree, or the directory asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "CommandTestHelpers.h"
#include "cli/jobs/Demo.h"
#include "cli/report/PlotSamples.h"

using namespace quenzel::cli;
using namespace quenzel::cli::testing;
namespace fs = std::filesystem;

// Checks that demoDirectory creates a missing nested directory, falls back to the build tree for
// an empty argument and names --output-dir when it fails, then that demoPlotPath resolves plot
// names against that directory.
TEST(Demo, WritesUnderTheBuildTreeOrTheDirectoryAsked) {
    Scratch dir;
    EXPECT_EQ(demoDirectory(""), std::string(QUENZEL_BUILD_DIR) + "/demo");
    EXPECT_EQ(demoDirectory(dir / "a/b"), dir / "a/b");
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));
    // The temporary stream closes at the end of this statement, so a regular file already stands
    // where the next call wants a directory.
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(commandError([&] {
                  demoDirectory(dir / "file");
              }).rfind("--output-dir: \"" + dir / "file" + "\"", 0),
              0u);

    // An empty plot name takes the default one, a bare name lands in the output directory, and a
    // path with its own directory stays as given.
    const struct {
        DemoOptions options;
        std::string plot;
    } cases[] = {
        {{dir / "out", ""}, dir / "out/quenzel-demo-adaptation.svg"},
        {{dir / "out", "mine.svg"}, dir / "out/mine.svg"},
        {{dir / "out", dir / "elsewhere.svg"}, dir / "elsewhere.svg"},
        {{"", "mine.svg"}, std::string(QUENZEL_BUILD_DIR) + "/demo/mine.svg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demoPlotPath(c.options), c.plot);
    }
    EXPECT_NE(commandError([&] {
                  demoPlotPath({dir / "out", "plot.png"});
              }).find("does not end in .svg"),
              std::string::npos);
}
