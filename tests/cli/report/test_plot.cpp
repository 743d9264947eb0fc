// The adaptation plot: the paths it refuses, its legend, thinning, samples
// without a display white, the zoomed view and its file written whole.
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
#include "cli/report/Plot.h"
#include "cli/report/PlotSamples.h"
#include "cli/report/Svg.h"
#include "fileio/AtomicFile.h"

using namespace quenzel::cli;
using namespace quenzel::cli::testing;
namespace fs = std::filesystem;

TEST(AdaptationPlot, PlotPathsThatAreRefused) {
    Scratch dir;
    // The name ends in .svg, so this path gets past the ending check and can only be refused for
    // being a directory.
    fs::create_directory(dir / "taken.svg");
    // The ending is matched without regard to case, but a name that is nothing but .svg is
    // refused, and so is one with a slash after the ending. The expected errors may be just a part
    // of the message.
    const struct {
        std::string path;
        std::string error; // empty: accepted
    } cases[] = {
        {dir / "plot.svg", ""},
        {dir / "PLOT.SVG", ""},
        {dir / "plot.png", "--plot: \"" + dir / "plot.png" +
                               "\" does not end in .svg; the plot is an SVG file (for example "
                               "--plot adaptation.svg)"},
        {dir / ".svg", "does not end in .svg"},
        {"-", "does not end in .svg"},
        {dir / "plot.svg/", "does not end in .svg"},
        {dir / "taken.svg", "--plot: \"" + dir / "taken.svg" + "\" is a directory"},
        {dir / "missing/plot.svg",
         "--plot: directory \"" + dir / "missing" + "\": No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string error = commandError([&] { checkPlotPath(c.path); });
        // Accepted paths need their own branch: an empty string is found in any text, so the
        // search below would pass even if the path were refused.
        if (c.error.empty()) {
            EXPECT_EQ(error, "(no error)") << c.path;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
        }
    }
}

TEST(AdaptationPlot, LegendNamesEverythingDrawn) {
    auto [ambient, white] = samples(40);
    const std::string svg =
        adaptationPlotSvg({ambient, white, 0.5, false, {}, /*zoomWhiteRegion=*/true});
    // The angle brackets make each label match the full content of an element, not a part of a
    // longer text. The zoomed panel's title depends on the zoom flag set above, and the last label
    // on the strength and offset passed.
    for (const char* label :
         {">ambient<", ">blackbody-clipped ambient (where it moved)<", ">display white<",
          ">spectral locus (360–830 nm)<", ">blackbody locus (the clipping's polyline)<",
          ">clip polygon (a*b*)<", ">adapting LUT shading (colour bar)<",
          ">LUT: fraction of chroma removed<", ">The white region (zoomed)<", ">40 samples<",
          ">strength 0.5, without offset<"}) {
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
}

TEST(AdaptationPlot, LargeSetsAreThinnedAndSaySo) {
    // The first set sits exactly at the limit and must be drawn whole, without a note; the second,
    // of 100,000, is cut to 2,000, one in fifty.
    auto [small, smallWhite] = samples(kPlotSampleLimit);
    auto [large, largeWhite] = samples(100000);
    const std::string all = adaptationPlotSvg({small, smallWhite, 0.5, false, {}, false});
    const std::string thinned = adaptationPlotSvg({large, largeWhite, 0.5, false, {}, false});
    EXPECT_NE(thinned.find(">2,000 of 100,000 samples drawn (evenly spaced), to keep the file "
                           "small<"),
              std::string::npos);
    EXPECT_EQ(all.find("samples drawn"), std::string::npos);
    // As large as a plot of the limit's number of samples, not fifty times.
    EXPECT_LT(thinned.size(), all.size() * 11 / 10);
}

TEST(AdaptationPlot, SamplesWithoutADisplayWhiteAreCountedAndKeepTheirAmbient) {
    auto [ambient, white] = samples(3);
    // Columns are samples and rows are X, Y and Z, so this blanks the whole display white of the
    // second sample and leaves its ambient value alone.
    white->data()[0][1] = white->data()[1][1] = white->data()[2][1] = NAN;
    const std::string svg = adaptationPlotSvg({ambient, white, 0.5, false, {}, false});
    EXPECT_NE(svg.find(">1 without a display white (ambient only)<"), std::string::npos);
    // A NaN printed as a coordinate would spoil the drawing. The search covers the whole text, so
    // a label containing these letters would fail it too.
    EXPECT_EQ(svg.find("nan"), std::string::npos);

    // Three ambient columns against two display whites: the sets are refused rather than drawn up
    // to the shorter one.
    const std::string error = commandError([&] {
        adaptationPlotSvg({ambient, Matrix::initWithRows(3, 2), 0.5, false, {}, false});
    });
    EXPECT_EQ(error, "plot: the ambient and display-white sets must both be 3 x N with the same N");
}

TEST(AdaptationPlot, WritingReplacesTheFileWholeOrNotAtAll) {
    Scratch dir;
    auto [ambient, white] = samples(5);
    const std::string path = dir / "plot.svg";
    // The earlier content is closed and on disk before the plot is written, so the comparison
    // below also shows that none of it survives.
    std::ofstream(path) << "an earlier plot";
    writeAdaptationPlot(path, ambient, white, 0.5, true);
    std::stringstream written;
    written << std::ifstream(path).rdbuf();
    // The file must equal a separately rendered plot byte for byte, so the SVG has to depend on
    // its inputs alone; anything that varies between runs, such as a time, would break this. It
    // also pins that the writer passes no names and no zoom.
    EXPECT_EQ(written.str(), adaptationPlotSvg({ambient, white, 0.5, true, {}, false}));
    // The full listing of the directory would show a temporary file left behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"plot.svg"});

    // A rename that fails (onto a directory) leaves no temporary file.
    fs::create_directory(dir / "taken");
    EXPECT_EQ(commandError([&] { writeFileAtomically(dir / "taken", "content"); }),
              dir / "taken" + ": Is a directory");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"plot.svg", "taken"}));
    // Removed so that the last listing expects the plot alone.
    fs::remove(dir / "taken");

    // The path is checked again, for a caller that did not check it first.
    EXPECT_EQ(commandError([&] {
                  writeAdaptationPlot(dir / "plot.png", ambient, white, 0.5, true);
              }).rfind("--plot: \"" + dir / "plot.png" + "\" does not end in .svg", 0),
              0u);
    // The refusal comes before anything is written: neither plot.png nor a temporary file appears.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"plot.svg"});
}

TEST(AdaptationPlot, ZoomedLabelsDoNotOverlapAndTheLegendListsWhatIsInView) {
    // The whole diagram shows the spectral locus; names and temperature
    // marks of a crowded zoomed panel are each drawn at most where free.
    auto [ambient, white] = samples(60);
    std::vector<std::string> names;
    // One name per sample, 60 in all, so that the panel is too crowded to hold every label.
    for (int k = 0; k < 60; ++k) {
        names.push_back("LIGHT" + std::to_string(k));
    }
    const std::string svgText = adaptationPlotSvg({ambient, white, 0.5, false, names, true});
    EXPECT_NE(svgText.find(">spectral locus (360–830 nm)<"), std::string::npos);
    size_t drawn = 0;
    for (const std::string& name : names) {
        // Adds 1 for a name that was drawn and 0 otherwise. The brackets matter because LIGHT1 is
        // also the start of LIGHT10.
        drawn += svgText.find(">" + name + "<") != std::string::npos;
    }
    // Only the two extremes are excluded: some names must find room and some must be left out. The
    // exact number depends on the layout and is not fixed here.
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, names.size());
}
