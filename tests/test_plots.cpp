// The command's plots: the SVG kit's arithmetic, the adaptation plot's
// legend, thinning and file handling, and where the demo writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "quenzel/AtomicFile.h"
#include "quenzel/Demo.h"
#include "quenzel/MatrixIO.h"
#include "quenzel/Plot.h"
#include "quenzel/Svg.h"

using namespace quenzel::cli;
namespace fs = std::filesystem;

namespace {

// A fresh directory under the system's temporary one, removed afterwards.
class Scratch {
  public:
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable local string. It
    // then holds the name of the directory just created, which becomes path_.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "quenzel-plots-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(path_); }
    // Returns a string so that paths can be joined into expected messages. Since / binds tighter
    // than +, "text" + dir / "name" + "text" needs no parentheses.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(path_)) {
            result.push_back(entry.path().filename().string());
        }
        // directory_iterator gives entries in no particular order; sorting lets tests compare the
        // result with a literal list.
        std::sort(result.begin(), result.end());
        return result;
    }

  private:
    fs::path path_;
};

// Runs the call and returns the message of the CommandError it throws, after checking that its
// status is kBadInput. "(no error)" stands for a call that returned normally, so it can't be
// confused with an empty message. An exception of another type passes through and fails the test.
std::string commandError(const std::function<void()>& call) {
    try {
        call();
    } catch (const CommandError& e) {
        EXPECT_EQ(e.status(), kBadInput);
        return e.what();
    }
    return "(no error)";
}

// n ambient XYZ around the white region, each with Y = 100, and their
// display whites at strength 0.5.
std::pair<MatrixRef, MatrixRef> samples(uint64_t n) {
    MatrixRef xyz = Matrix::initWithRows(3, n);
    // The fractional parts of multiples of two constants scatter x over [0.29, 0.49) and y over
    // [0.30, 0.42), the same way on each run. As x + y stays below 0.91 and y is never zero, X and
    // Z are finite and positive. For j = 1, x is about 0.4136 and y about 0.3497, which gives X
    // near 118.3 and Z near 67.7.
    for (uint64_t j = 0; j < n; ++j) {
        const double x = 0.29 + 0.2 * std::fmod(j * 0.618034, 1.0);
        const double y = 0.30 + 0.12 * std::fmod(j * 0.414214, 1.0);
        xyz->data()[0][j] = x / y * 100;
        xyz->data()[1][j] = 100;
        xyz->data()[2][j] = (1 - x - y) / y * 100;
    }
    // The configuration is kept between calls, so it must be set before QZL_applyTandrilStrength
    // uses it.
    QZL_configureForTandrilStrength(0.5, false);
    return {xyz, QZL_applyTandrilStrength(xyz)};
}

} // namespace

TEST(SvgKit, EvenSampleKeepsSmallSetsAndSpreadsOverLargeOnes) {
    EXPECT_EQ(svg::evenSample(3, 5), (std::vector<size_t>{0, 1, 2}));
    // Index k is k * 10 / 4 rounded down: 0, 2.5, 5 and 7.5 become 0, 2, 5 and 7.
    EXPECT_EQ(svg::evenSample(10, 4), (std::vector<size_t>{0, 2, 5, 7}));
    const std::vector<size_t> large = svg::evenSample(1000003, 2000);
    ASSERT_EQ(large.size(), 2000u);
    EXPECT_EQ(large.front(), 0u);
    for (size_t k = 1; k < large.size(); ++k) {
        // 1000003 / 2000 is 500.0015, so neighbouring indices rounded down lie either 500 or 501
        // apart.
        EXPECT_GE(large[k] - large[k - 1], 500u);
        EXPECT_LE(large[k] - large[k - 1], 501u);
    }
    EXPECT_LT(large.back(), 1000003u);
    EXPECT_THROW(svg::evenSample(10, 0), std::invalid_argument);
}

TEST(SvgKit, NiceSteps) {
    // Each expected step is the smallest of 1, 2 or 5 times a power of ten that is not below span
    // / target. So 160 / 8 is exactly 20 and stays, while 170 / 8 = 21.25 goes up to 50.
    const struct {
        double span;
        int target;
        double step;
    } cases[] = {{0.8, 8, 0.1}, {160, 8, 20},    {170, 8, 50}, {1, 4, 0.5},
                 {3, 5, 1},     {0.05, 5, 0.01}, {7, 1, 10}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(svg::niceStep(c.span, c.target), c.step) << c.span << " / " << c.target;
    }
    EXPECT_THROW(svg::niceStep(0, 5), std::invalid_argument);
    EXPECT_THROW(svg::niceStep(INFINITY, 5), std::invalid_argument);
}

TEST(SvgKit, HistogramCountsAndWhatItLeavesOut) {
    // The bins are one unit wide: 0, 0.5 and 0.99 fall in the first, 1 opens the second, and 2.5
    // and 3 share the last. INFINITY counts as not finite rather than as above, so the ten values
    // are each counted once.
    const svg::Histogram h =
        svg::histogram({0, 0.5, 0.99, 1, 2.5, 3, -0.1, 3.1, NAN, INFINITY}, {0, 3}, 3);
    EXPECT_EQ(h.counts, (std::vector<uint64_t>{3, 1, 2})); // 3 itself is in the last bin
    EXPECT_EQ(h.below, 1u);
    EXPECT_EQ(h.above, 1u);
    EXPECT_EQ(h.notFinite, 2u);
    // A range whose ends coincide would give bins of zero width.
    EXPECT_THROW(svg::histogram({1}, {1, 1}, 3), std::invalid_argument);
}

TEST(SvgKit, DensityGridCountsPointsPerCell) {
    // Two cells, each one x unit wide, split the four points in range into pairs. The point at x =
    // 5 and the NAN one belong to no cell.
    const svg::Axes axes{0, 0, 100, 100, {0, 2}, {0, 1}};
    const svg::CellGrid grid =
        svg::densityGrid(axes, {0.1, 0.2, 1.9, 2.0, 5, NAN}, {0.1, 0.2, 0.9, 1.0, 0.5, 0.5}, 2, 1);
    EXPECT_EQ(grid.values, (std::vector<double>{2, 2}));
    // x0 is the centre of the first cell in data units, the middle of 0 to 1, not a pixel
    // position.
    EXPECT_DOUBLE_EQ(grid.x0, 0.5);
}

TEST(SvgKit, EqualScaleAxesUseTheSamePixelsPerUnit) {
    // The box allows 400 / 0.8 = 500 pixels per unit across but only 300 / 0.9 = 333.3 upwards.
    // The smaller scale wins, so the height stays 300 and the width shrinks to about 266.7.
    const svg::Axes fitted = svg::Axes::fitEqualScale(10, 20, 400, 300, {0, 0.8}, {0, 0.9});
    EXPECT_DOUBLE_EQ(fitted.width / 0.8, fitted.height / 0.9);
    EXPECT_DOUBLE_EQ(fitted.height, 300);
    // Pixel y grows downwards, hence the reversed order of the py difference.
    EXPECT_DOUBLE_EQ(fitted.px(0.8) - fitted.px(0), fitted.py(0) - fitted.py(0.8));
}

TEST(SvgKit, ElementsEmbedInlineAndIdsCarryThePrefix) {
    svg::Canvas canvas(200, 100, "report-1");
    const svg::Axes axes{30, 10, 150, 60, {0, 1}, {0, 1}};
    canvas.axes(axes, "x <1>", "y", "A & B");
    canvas.line(axes, {0, 1}, {0, 1}, {"#000"});
    const std::string element = canvas.element();
    // rfind with position 0 can match only at the start, so this tests for a prefix. The element
    // has to begin with the svg tag itself to be placed inside a page, whereas document() puts an
    // XML declaration first.
    EXPECT_EQ(element.rfind("<svg ", 0), 0u);
    // Ids are shared by a whole page, so the prefix keeps the clip paths of several embedded plots
    // apart.
    EXPECT_NE(element.find("id=\"report-1clip0\""), std::string::npos);
    EXPECT_NE(element.find("x &lt;1&gt;"), std::string::npos);
    EXPECT_NE(element.find("A &amp; B"), std::string::npos);
    EXPECT_EQ(canvas.document().rfind("<?xml", 0), 0u);
    // A quote in the prefix would end the id attribute early.
    EXPECT_THROW(svg::Canvas(1, 1, "a\"b"), std::invalid_argument);
}

TEST(AdaptationPlot, PlotPathsThatAreRefused) {
    Scratch dir;
    fs::create_directory(dir / "taken.svg");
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
        // The suffix test ignores case and wants a name before .svg, so a bare ".svg" is refused,
        // as is a path with a trailing slash.
        const std::string error = commandError([&] { checkPlotPath(c.path); });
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
    // The > and < around each label make it match the complete text of an element, not part of a
    // longer one.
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
    auto [small, smallWhite] = samples(kPlotSampleLimit);
    auto [large, largeWhite] = samples(100000);
    const std::string all = adaptationPlotSvg({small, smallWhite, 0.5, false, {}, false});
    const std::string thinned = adaptationPlotSvg({large, largeWhite, 0.5, false, {}, false});
    EXPECT_NE(thinned.find(">2,000 of 100,000 samples drawn (evenly spaced), to keep the file "
                           "small<"),
              std::string::npos);
    // A set of exactly kPlotSampleLimit samples is still drawn in full, without the note.
    EXPECT_EQ(all.find("samples drawn"), std::string::npos);
    // As large as a plot of the limit's number of samples, not fifty times.
    EXPECT_LT(thinned.size(), all.size() * 11 / 10);
}

TEST(AdaptationPlot, SamplesWithoutADisplayWhiteAreCountedAndKeepTheirAmbient) {
    auto [ambient, white] = samples(3);
    // Column 1, the second of the three samples, loses its display white while its ambient stays
    // valid.
    white->data()[0][1] = white->data()[1][1] = white->data()[2][1] = NAN;
    const std::string svg = adaptationPlotSvg({ambient, white, 0.5, false, {}, false});
    EXPECT_NE(svg.find(">1 without a display white (ambient only)<"), std::string::npos);
    // A NAN coordinate that reached the output would be printed as "nan".
    EXPECT_EQ(svg.find("nan"), std::string::npos);

    const std::string error = commandError([&] {
        adaptationPlotSvg({ambient, Matrix::initWithRows(3, 2), 0.5, false, {}, false});
    });
    EXPECT_EQ(error, "plot: the ambient and display-white sets must both be 3 x N with the same N");
}

TEST(AdaptationPlot, WritingReplacesTheFileWholeOrNotAtAll) {
    Scratch dir;
    auto [ambient, white] = samples(5);
    const std::string path = dir / "plot.svg";
    // The unnamed stream is closed at the end of this statement, so the earlier content is on disk
    // before the plot replaces it.
    std::ofstream(path) << "an earlier plot";
    writeAdaptationPlot(path, ambient, white, 0.5, true);
    std::stringstream written;
    written << std::ifstream(path).rdbuf();
    EXPECT_EQ(written.str(), adaptationPlotSvg({ambient, white, 0.5, true, {}, false}));
    // The single name shows that the temporary file used for writing is gone.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"plot.svg"});

    // A rename that fails (onto a directory) leaves no temporary file.
    fs::create_directory(dir / "taken");
    EXPECT_EQ(commandError([&] { writeFileAtomically(dir / "taken", "content"); }),
              dir / "taken" + ": Is a directory");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"plot.svg", "taken"}));
    fs::remove(dir / "taken");

    // The path is checked again, for a caller that did not check it first.
    EXPECT_EQ(commandError([&] {
                  writeAdaptationPlot(dir / "plot.png", ambient, white, 0.5, true);
              }).rfind("--plot: \"" + dir / "plot.png" + "\" does not end in .svg", 0),
              0u);
    // The refused path left neither a plot nor a temporary file behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"plot.svg"});
}

TEST(Demo, WritesUnderTheBuildTreeOrTheDirectoryAsked) {
    Scratch dir;
    EXPECT_EQ(demoDirectory(""), std::string(QUENZEL_BUILD_DIR) + "/demo");
    // Both levels are missing beforehand, so the call has to create the parent as well.
    EXPECT_EQ(demoDirectory(dir / "a/b"), dir / "a/b");
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(commandError([&] {
                  demoDirectory(dir / "file");
              }).rfind("--output-dir: \"" + dir / "file" + "\"", 0),
              0u);

    // An empty plot name selects the default file name, a relative one is placed in the output
    // directory, and an absolute one is used as it stands. An empty output directory falls back to
    // the build tree's demo directory.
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
    // The suffix rule of --plot holds for the demo's plot name too.
    EXPECT_NE(commandError([&] {
                  demoPlotPath({dir / "out", "plot.png"});
              }).find("does not end in .svg"),
              std::string::npos);
}
