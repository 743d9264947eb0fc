// The command's plots: the SVG kit's arithmetic, the adaptation plot's
// legend, thinning and file handling, where the demo writes, and the
// evaluation's verdicts and report.
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/jobs/Demo.h"
#include "cli/report/Evaluation.h"
#include "cli/report/EvaluationReport.h"
#include "cli/report/Plot.h"
#include "cli/report/Svg.h"
#include "fileio/AtomicFile.h"
#include "fileio/MatrixIO.h"
#include "fileio/NumberText.h"

using namespace quenzel::cli;
namespace fs = std::filesystem;

namespace {

// A fresh directory under the system's temporary one, removed afterwards.
class Scratch {
  public:
    Scratch() {
        // mkdtemp overwrites the six trailing X's in the buffer it is given, so the pattern has to
        // be a writable string rather than a literal. The directory exists as soon as the call
        // returns.
        std::string pattern = (fs::temp_directory_path() / "quenzel-plots-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(path_); }
    // Gives back a string rather than a path, so a result can be joined straight into an expected
    // message. Division binds tighter than addition: "--plot: \"" + dir / "plot.png" + "\"" joins
    // the quotes around the finished path.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(path_)) {
            result.push_back(entry.path().filename().string());
        }
        // The order of a directory_iterator is unspecified, so the names are sorted before a test
        // compares them with a fixed list.
        std::sort(result.begin(), result.end());
        return result;
    }

  private:
    fs::path path_;
};

// Runs the call and returns the CommandError's message, or the marker "(no error)" when nothing is
// thrown, so acceptance and refusal can both be compared as strings. It also expects the status
// kBadInput; another type of exception passes through and fails the calling test.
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
    // Multiplying the index by an irrational-looking factor and keeping the fraction scatters the
    // points without a random generator, so each run gets the same set. x stays in [0.29, 0.49)
    // and y in [0.30, 0.42), which keeps 1 - x - y, and with it Z, positive.
    for (uint64_t j = 0; j < n; ++j) {
        const double x = 0.29 + 0.2 * std::fmod(j * 0.618034, 1.0);
        const double y = 0.30 + 0.12 * std::fmod(j * 0.414214, 1.0);
        // Chromaticity to XYZ at Y = 100. For j = 0, x = 0.29 and y = 0.30 give X = 96.67 and Z =
        // 0.41 / 0.30 * 100 = 136.67.
        xyz->data()[0][j] = x / y * 100;
        xyz->data()[1][j] = 100;
        xyz->data()[2][j] = (1 - x - y) / y * 100;
    }
    // The strength is not an argument of the apply call below, so it has to be configured first.
    // Tests that plot these samples pass the same 0.5 on.
    QZL_configureForTandrilStrength(0.5, false);
    return {xyz, QZL_applyTandrilStrength(xyz)};
}

} // namespace

TEST(SvgKit, EvenSampleKeepsSmallSetsAndSpreadsOverLargeOnes) {
    EXPECT_EQ(svg::evenSample(3, 5), (std::vector<size_t>{0, 1, 2}));
    // The expected indices are k * 10 / 4 rounded down: 0, 2.5, 5 and 7.5 become 0, 2, 5 and 7.
    // The first item is included, the last one need not be.
    EXPECT_EQ(svg::evenSample(10, 4), (std::vector<size_t>{0, 2, 5, 7}));
    const std::vector<size_t> large = svg::evenSample(1000003, 2000);
    // An ASSERT, because front() and back() below need a vector that is not empty.
    ASSERT_EQ(large.size(), 2000u);
    EXPECT_EQ(large.front(), 0u);
    for (size_t k = 1; k < large.size(); ++k) {
        // 1000003 / 2000 is 500.0015, so rounding down makes neighbours 500 or now and then 501
        // apart.
        EXPECT_GE(large[k] - large[k - 1], 500u);
        EXPECT_LE(large[k] - large[k - 1], 501u);
    }
    EXPECT_LT(large.back(), 1000003u);
    EXPECT_THROW(svg::evenSample(10, 0), std::invalid_argument);
}

TEST(SvgKit, NiceSteps) {
    // Each expected step is the smallest 1, 2 or 5 times a power of ten that is not below span /
    // target. 160 / 8 = 20 is kept as it is, while 170 / 8 = 21.25 goes up to 50 and 7 / 1 up to
    // 10.
    const struct {
        double span;
        int target;
        double step;
    } cases[] = {{0.8, 8, 0.1}, {160, 8, 20},    {170, 8, 50}, {1, 4, 0.5},
                 {3, 5, 1},     {0.05, 5, 0.01}, {7, 1, 10}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(svg::niceStep(c.span, c.target), c.step) << c.span << " / " << c.target;
    }
    // A span of zero or infinity has no step, and the kit throws instead of returning one.
    EXPECT_THROW(svg::niceStep(0, 5), std::invalid_argument);
    EXPECT_THROW(svg::niceStep(INFINITY, 5), std::invalid_argument);
}

TEST(SvgKit, HistogramCountsAndWhatItLeavesOut) {
    // Three bins of width 1. A value on an inner edge belongs to the bin above it, so 1 is in the
    // second; -0.1 and 3.1 are counted as below and above. INFINITY counts as not finite along
    // with NAN, not as above.
    const svg::Histogram h =
        svg::histogram({0, 0.5, 0.99, 1, 2.5, 3, -0.1, 3.1, NAN, INFINITY}, {0, 3}, 3);
    EXPECT_EQ(h.counts, (std::vector<uint64_t>{3, 1, 2})); // 3 itself is in the last bin
    EXPECT_EQ(h.below, 1u);
    EXPECT_EQ(h.above, 1u);
    EXPECT_EQ(h.notFinite, 2u);
    // A range whose ends are equal would give bins of no width, and is refused.
    EXPECT_THROW(svg::histogram({1}, {1, 1}, 3), std::invalid_argument);
}

TEST(SvgKit, DensityGridCountsPointsPerCell) {
    // Two cells, each one unit wide. The points at 0.1 and 0.2 share the first; 1.9 and the corner
    // point (2.0, 1.0) share the second, as the upper edges are inclusive. The point at 5 and the
    // NAN one are in neither.
    const svg::Axes axes{0, 0, 100, 100, {0, 2}, {0, 1}};
    const svg::CellGrid grid =
        svg::densityGrid(axes, {0.1, 0.2, 1.9, 2.0, 5, NAN}, {0.1, 0.2, 0.9, 1.0, 0.5, 0.5}, 2, 1);
    EXPECT_EQ(grid.values, (std::vector<double>{2, 2}));
    // x0 is the centre of the first cell, which runs from 0 to 1, not its left edge.
    EXPECT_DOUBLE_EQ(grid.x0, 0.5);
}

TEST(SvgKit, EqualScaleAxesUseTheSamePixelsPerUnit) {
    // The box allows 400 / 0.8 = 500 pixels per unit across but only 300 / 0.9 = 333.3 down. The
    // smaller scale wins, so the height stays 300 and the width shrinks to about 266.7.
    const svg::Axes fitted = svg::Axes::fitEqualScale(10, 20, 400, 300, {0, 0.8}, {0, 0.9});
    EXPECT_DOUBLE_EQ(fitted.width / 0.8, fitted.height / 0.9);
    EXPECT_DOUBLE_EQ(fitted.height, 300);
    // Pixels grow downwards in SVG, so the y difference is taken the other way round to come out
    // positive.
    EXPECT_DOUBLE_EQ(fitted.px(0.8) - fitted.px(0), fitted.py(0) - fitted.py(0.8));
}

TEST(SvgKit, ElementsEmbedInlineAndIdsCarryThePrefix) {
    svg::Canvas canvas(200, 100, "report-1");
    const svg::Axes axes{30, 10, 150, 60, {0, 1}, {0, 1}};
    canvas.axes(axes, "x <1>", "y", "A & B");
    canvas.line(axes, {0, 1}, {0, 1}, {"#000"});
    const std::string element = canvas.element();
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    // The element has to begin with its own tag to be embedded in HTML, whereas document() begins
    // with the XML declaration.
    EXPECT_EQ(element.rfind("<svg ", 0), 0u);
    // Ids are shared by the whole HTML page, so several inline plots would mix up their clip paths
    // without a prefix of their own.
    EXPECT_NE(element.find("id=\"report-1clip0\""), std::string::npos);
    EXPECT_NE(element.find("x &lt;1&gt;"), std::string::npos);
    EXPECT_NE(element.find("A &amp; B"), std::string::npos);
    EXPECT_EQ(canvas.document().rfind("<?xml", 0), 0u);
    // The prefix goes into id attributes, where a quote would end the value early.
    EXPECT_THROW(svg::Canvas(1, 1, "a\"b"), std::invalid_argument);
}

TEST(AdaptationPlot, PlotPathsThatAreRefused) {
    Scratch dir;
    // Has to exist before the table is run: its row is refused for being a directory although its
    // name ends in .svg.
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
    // An expected error is searched for as a substring, so a row may hold a whole message or just
    // its telling part. The ending is accepted in either case, but a bare ".svg", a dash and a
    // trailing slash do not count as having it.
    for (const auto& c : cases) {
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
    // With > and < around it, a label has to be the whole text of an element; the same words
    // inside a longer label would not satisfy the search.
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
    // Exactly at the limit nothing is thinned, so this plot serves as the yardstick for the
    // thinned one.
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
    // One column of NAN stands for a sample without a result. Its ambient is left intact, so that
    // dot can still be drawn.
    white->data()[0][1] = white->data()[1][1] = white->data()[2][1] = NAN;
    const std::string svg = adaptationPlotSvg({ambient, white, 0.5, false, {}, false});
    EXPECT_NE(svg.find(">1 without a display white (ambient only)<"), std::string::npos);
    // A coordinate computed from the NAN white would be printed as "nan" and spoil its path, so
    // the text must not appear anywhere.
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
    // The stream is a temporary, closed at the end of the statement, so the old content is on disk
    // before the plot replaces it.
    std::ofstream(path) << "an earlier plot";
    writeAdaptationPlot(path, ambient, white, 0.5, true);
    std::stringstream written;
    written << std::ifstream(path).rdbuf();
    // Comparing with a fresh rendering relies on the same input giving the same text. It also
    // shows that the writer uses no sample names and no zoomed panel here.
    EXPECT_EQ(written.str(), adaptationPlotSvg({ambient, white, 0.5, true, {}, false}));
    // A temporary file left beside the plot would show up as a second name.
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
    // The refusal comes before anything is written: the directory holds no more than it did.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"plot.svg"});
}

TEST(Demo, WritesUnderTheBuildTreeOrTheDirectoryAsked) {
    Scratch dir;
    EXPECT_EQ(demoDirectory(""), std::string(QUENZEL_BUILD_DIR) + "/demo");
    // Neither a nor a/b exists beforehand; the call creates both levels, as the next check shows.
    EXPECT_EQ(demoDirectory(dir / "a/b"), dir / "a/b");
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));
    // A plain file where the directory should go cannot be turned into one. The message starts
    // with the option's name, so the user sees which argument is at fault.
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(commandError([&] {
                  demoDirectory(dir / "file");
              }).rfind("--output-dir: \"" + dir / "file" + "\"", 0),
              0u);

    // An empty plot name takes the default one, a relative name lands in the output directory, and
    // an absolute path is used as it stands.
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
    // The name given for the demo's plot is held to the same .svg rule as --plot.
    EXPECT_NE(commandError([&] {
                  demoPlotPath({dir / "out", "plot.png"});
              }).find("does not end in .svg"),
              std::string::npos);
}

namespace {

// A 3 x N set of D65 scaled by each of `scales`, with `shift` added to X.
MatrixRef whites(const std::vector<double>& scales, const std::vector<double>& shifts) {
    // One column per sample, with X, Y and Z as the rows. Scaling alone keeps the chromaticity and
    // changes Y; a shift alters X only, so the chromaticity drifts while Y stays put. `shifts` is
    // read at each index of `scales` and must be at least as long.
    MatrixRef m = Matrix::initWithRows(3, scales.size());
    for (size_t j = 0; j < scales.size(); ++j) {
        m->data()[0][j] = D65_WhitePoint.X * scales[j] + shifts[j];
        m->data()[1][j] = D65_WhitePoint.Y * scales[j];
        m->data()[2][j] = D65_WhitePoint.Z * scales[j];
    }
    return m;
}

MatrixRef luxes(size_t n, double lux) {
    MatrixRef m = Matrix::initWithRows(1, n);
    std::fill(m->data()[0], m->data()[0] + n, lux);
    return m;
}

// The tick labels of one axis of the `index`-th axes of an SVG text, as
// (pixel position, label) pairs, and that axis's scale.
struct AxisTicks {
    std::string scale;
    std::vector<std::pair<double, std::string>> ticks;
};

AxisTicks axisTicksOf(const std::string& svgText, const std::string& axis, size_t index = 0) {
    // Matches the opening tag up to the scale's value, so the attributes have to be written in
    // exactly this order.
    const std::string open = "<g class=\"ticks\" data-axis=\"" + axis + "\" data-scale=\"";
    size_t at = svgText.find(open);
    for (size_t k = 0; k < index && at != std::string::npos; ++k) {
        at = svgText.find(open, at + 1);
    }
    AxisTicks result;
    // Without such an axis the scale is empty and there are no ticks, which the callers' checks on
    // either one then report.
    if (at == std::string::npos) {
        return result;
    }
    const size_t scaleEnd = svgText.find('"', at + open.size());
    result.scale = svgText.substr(at + open.size(), scaleEnd - at - open.size());
    const size_t end = svgText.find("</g>", at);
    // The leading space keeps the search from matching attributes that merely end in x or y, such
    // as dx.
    const std::string coordinate = axis == "x" ? " x=\"" : " y=\"";
    // Stops at the end of the axis's group. When no further <text is found, t is npos, the largest
    // size_t, which ends the loop as well.
    for (size_t t = svgText.find("<text", at); t < end; t = svgText.find("<text", t + 1)) {
        const size_t c = svgText.find(coordinate, t) + coordinate.size();
        const size_t labelStart = svgText.find('>', t) + 1;
        // stod reads the number and stops at the closing quote, so the rest of the document need
        // not be cut off first.
        result.ticks.emplace_back(
            std::stod(svgText.substr(c)),
            svgText.substr(labelStart, svgText.find('<', labelStart) - labelStart));
    }
    return result;
}

// The <svg> element of the report's figure `id`.
std::string figureSvg(const std::string& html, const std::string& id) {
    const size_t at = html.find("<figure id=\"" + id + "\"");
    if (at == std::string::npos) {
        return "";
    }
    return html.substr(at, html.find("</figure>", at) - at);
}

} // namespace

TEST(Evaluation, PassesUpToTheLimitAndOrdersTheWorstFirst) {
    // Sample 2 has no estimate; the others drift by growing amounts of X.
    MatrixRef reference = whites({1, 1, 1, 1}, {0, 0, 0, 0});
    // Scaled by 2, so that the estimate's Y is 200 against 300 lux. The shifts 0, 3 and 8 make
    // samples 0, 1 and 3 steadily worse.
    MatrixRef estimate = whites({2, 2, 2, 2}, {0, 3, 0, 8});
    for (int r = 0; r < 3; ++r) {
        estimate->data()[r][2] = NAN;
    }
    MatrixRef plus = QZL_deltaEPlus(reference, estimate, luxes(4, 300));
    // The limit exactly at sample 1's delta E plus: it passes.
    const double limit = plus->data()[0][1];
    const Evaluation e = evaluateSamples(reference, luxes(4, 300), estimate, limit, {});
    EXPECT_EQ(e.count, 4u);
    EXPECT_EQ(e.passed, 2u);
    EXPECT_EQ(e.withoutResult, 1u);
    EXPECT_TRUE(e.passes(0) && e.passes(1) && !e.passes(2) && !e.passes(3));
    // A sample without a result ranks as worse than any number; the others follow by falling delta
    // E plus.
    EXPECT_EQ(e.worst, (std::vector<uint64_t>{2, 3, 1, 0}));
    // The ratio is the estimate's Y (lux) over the reference's lux.
    EXPECT_EQ(e.table->data()[kYRatio][0], 200.0 / 300.0);
    // The error is in per cent and signed: 200 lux against 300 is -33.3.
    EXPECT_DOUBLE_EQ(e.table->data()[kLuxError][0], 100.0 * (200.0 / 300.0 - 1));
    // No labels were passed, so names are made up from the position, counted from 1.
    EXPECT_EQ(e.labels[2], "sample 3");
    // The failures include the sample without an estimate, which the brackets then mention again.
    EXPECT_EQ(verdictLine(e), "FAIL: 2 of 4 samples above delta E plus " + shortest(limit) +
                                  " (1 without an estimate or result)");
    // The NAN is counted apart and does not get into the maximum, which is sample 3's value.
    EXPECT_EQ(e.deltaEPlus.nanCount, 1u);
    EXPECT_EQ(e.deltaEPlus.max, plus->data()[0][3]);
}

TEST(Evaluation, ALuxLimitFailsSamplesOutsideItEitherWay) {
    // Same chromaticity throughout: only the lux decides.
    MatrixRef reference = whites({1, 1, 1, 1}, {0, 0, 0, 0});
    MatrixRef estimate = whites({1.05, 0.95, 1.08, 0.9}, {0, 0, 0, 0});
    // The Y values 105, 95, 108 and 90 against 100 lux are off by 5, -5, 8 and -10 per cent. With
    // a limit of 7 the first two pass, and the maximum of 10 comes from the negative error, so it
    // is taken by size.
    const Evaluation e = evaluateSamples(reference, luxes(4, 100), estimate, 3, {}, 7);
    EXPECT_EQ(e.passed, 2u);
    EXPECT_TRUE(e.passes(0) && e.passes(1) && !e.passes(2) && !e.passes(3));
    EXPECT_DOUBLE_EQ(e.luxError.max, 10.0);
    EXPECT_EQ(verdictLine(e), "FAIL: 2 of 4 samples above delta E plus 3 or lux error 7 %");
    // Without the limit the same samples pass, and the lux error is still there.
    const Evaluation all = evaluateSamples(reference, luxes(4, 100), estimate, 3, {});
    EXPECT_TRUE(all.allPass());
    EXPECT_DOUBLE_EQ(all.luxError.max, 10.0);
    EXPECT_EQ(verdictLine(all), "PASS: all 4 samples are within delta E plus 3");
}

TEST(Evaluation, RefusesSetsThatDoNotFit) {
    // True only for a CommandError with the expected status and wording. A call that returns
    // normally gives false, and another type of exception escapes and fails the test.
    const auto refused = [](const MatrixRef& reference, const MatrixRef& lux,
                            const MatrixRef& estimate) {
        try {
            evaluateSamples(reference, lux, estimate, 3, {});
        } catch (const CommandError& e) {
            return e.status() == kBadInput &&
                   std::string(e.what()).find("must be 3 x N, 1 x N and 3 x N with the same N") !=
                       std::string::npos;
        }
        return false;
    };
    MatrixRef two = whites({1, 1}, {0, 0});
    EXPECT_TRUE(refused(two, luxes(3, 100), two));
    EXPECT_TRUE(refused(two, luxes(2, 100), whites({1, 1, 1}, {0, 0, 0})));
    // A null estimate has to be refused like one of the wrong size, before its dimensions are
    // read.
    EXPECT_TRUE(refused(two, luxes(2, 100), nullptr));
    EXPECT_TRUE(refused(Matrix::initWithRows(2, 2), luxes(2, 100), two));
}

TEST(EvaluationReport, HoldsTheVerdictFourPlotsAndARowPerSampleFailuresFirst) {
    MatrixRef reference = whites({1, 1, 1}, {0, 0, 0});
    // The shift of 9 in X takes the middle sample over the limit of 3. Its name holds all three
    // characters that need escaping in HTML text.
    const Evaluation e = evaluateSamples(reference, luxes(3, 300), whites({1, 1, 1}, {0, 9, 0}), 3,
                                         {"a", "b <&>", "c"});
    const std::string html = evaluationReportHtml(e, {"counts.csv", "ref.csv"});
    EXPECT_NE(html.find("<span id=\"verdict\" class=\"verdict fail\">FAIL</span>"),
              std::string::npos);
    for (const char* id : {"plot-xy", "plot-histogram", "plot-cct", "plot-lux"}) {
        EXPECT_NE(html.find(std::string("<figure id=\"") + id + "\""), std::string::npos) << id;
    }
    // The failing sample first, its name escaped.
    const size_t fail = html.find("<tr class=\"fail\"><td data-v=\"2\">2</td><td>b &lt;&amp;&gt;");
    const size_t pass = html.find("<tr class=\"pass\">");
    EXPECT_NE(fail, std::string::npos);
    EXPECT_LT(fail, pass);
    size_t rows = 0;
    // Counts rows that carry a class. The total of 3 holds only while the table's heading row has
    // none.
    for (size_t at = html.find("<tr class=\""); at != std::string::npos;
         at = html.find("<tr class=\"", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 3u);
}

namespace {

// The figure `id` of a report.
std::string figureOf(const std::string& html, const std::string& id) {
    const size_t begin = html.find("<figure id=\"" + id + "\"");
    return begin == std::string::npos ? std::string()
                                      : html.substr(begin, html.find("</figure>", begin) - begin);
}

// How many dots of `colour` a figure draws (each "M x yh0" of its paths).
size_t dotsOf(const std::string& figure, const std::string& colour) {
    size_t count = 0;
    // Finds each stroke of the colour, goes back to the start of its path and counts the
    // zero-length segments in between. This needs the path data to be written before the stroke
    // attribute; the bound `h < at` keeps out dots of later paths.
    for (size_t at = figure.find("stroke=\"" + colour + "\""); at != std::string::npos;
         at = figure.find("stroke=\"" + colour + "\"", at + 1)) {
        const size_t path = figure.rfind("<path d=\"", at);
        for (size_t h = figure.find("h0", path); h != std::string::npos && h < at;
             h = figure.find("h0", h + 1)) {
            ++count;
        }
    }
    return count;
}

} // namespace

TEST(EvaluationReport, ThinningKeepsTheFailuresAndThePassesInProportionAndSaysSo) {
    // 5000 samples, every third one failing; then a run with 60 failures.
    const size_t n = 5000;
    std::vector<double> ones(n, 1.0), drift(n, 0.0), few(n, 0.0);
    for (size_t j = 0; j < n; ++j) {
        // Indices 0, 3, ... 4998 fail, which makes 1,667 failures and 3,333 passes.
        drift[j] = j % 3 == 0 ? 9.0 : 0.0;
        // Indices 0, 83, ... 4980 fail: 61 in all, as the first sample counts too.
        few[j] = j % 83 == 0 ? 9.0 : 0.0;
    }
    const MatrixRef reference = whites(ones, std::vector<double>(n, 0.0));
    const Evaluation many = evaluateSamples(reference, luxes(n, 300), whites(ones, drift), 3, {});
    const std::string xy = figureOf(evaluationReportHtml(many, {"c", "r"}), "plot-xy");
    // Both groups are larger than half of the 2,000 dots, so each is thinned to 1,000.
    EXPECT_NE(xy.find("2,000 of 5,000 samples drawn: 1,000 of 1,667 failures, 1,000 of 3,333 "
                      "passes (evenly spaced)"),
              std::string::npos);
    // The passes' estimates (the legend draws one dot of each colour too).
    EXPECT_EQ(dotsOf(xy, "#2f9e44"), 1000u + 1);
    EXPECT_EQ(dotsOf(xy, "#d62728"), 1000u + 1);
    const Evaluation rare = evaluateSamples(reference, luxes(n, 300), whites(ones, few), 3, {});
    const std::string html = evaluationReportHtml(rare, {"c", "r"});
    // Few failures are all kept, and the passes fill the rest: 2,000 - 61 = 1,939.
    EXPECT_NE(figureOf(html, "plot-xy").find("samples drawn: all 61 failures, 1,939 of 4,939"),
              std::string::npos);
    for (const char* id : {"plot-cct", "plot-lux"}) {
        EXPECT_NE(figureOf(html, id).find("all 61 failures drawn"), std::string::npos) << id;
    }
}

TEST(EvaluationReport, AFailureWithoutAnEstimateIsOnTheScatterPlots) {
    MatrixRef reference = whites({1, 1, 1}, {0, 0, 0});
    MatrixRef estimate = whites({1, 1, 1}, {0, 0, 0});
    for (int r = 0; r < 3; ++r) {
        // With the whole estimate missing there is no delta E plus to give the dot a height, which
        // is why it goes to the top edge instead of vanishing.
        estimate->data()[r][1] = std::numeric_limits<double>::quiet_NaN();
    }
    const Evaluation e = evaluateSamples(reference, luxes(3, 300), estimate, 3, {});
    const std::string html = evaluationReportHtml(e, {"c", "r"});
    for (const char* id : {"plot-cct", "plot-lux"}) {
        const std::string figure = figureOf(html, id);
        EXPECT_NE(figure.find("1 failures without a delta E plus, drawn on the top edge"),
                  std::string::npos)
            << id;
        // Each sample's dot and the legend's.
        EXPECT_EQ(dotsOf(figure, "#d62728"), 1u + 1) << id;
        EXPECT_EQ(dotsOf(figure, "#2f9e44"), 2u + 1) << id;
    }
}

TEST(EvaluationReport, ReportPathsThatAreRefused) {
    Scratch dir;
    EXPECT_NO_THROW(checkReportPath(dir / "r.HTML"));
    EXPECT_NO_THROW(checkReportPath(dir / "r.htm"));
    // Refused in turn for another ending, for a name that is nothing but the ending, and for a
    // directory that does not exist.
    for (const std::string& path : {dir / "r.svg", dir / ".html", dir / "missing/r.html"}) {
        EXPECT_THROW(checkReportPath(path), CommandError) << path;
    }
}

TEST(SvgKit, AxisTicksOfEachScale) {
    using svg::Scale;
    const auto labels = [](svg::Range range, Scale scale) {
        std::vector<std::string> out;
        for (const auto& [value, label] : svg::axisTicks(range, scale, 0, 6)) {
            out.push_back(label);
        }
        return out;
    };
    // Counts of samples: whole numbers only, however few.
    EXPECT_EQ(labels({0, 1.1}, Scale::Counts), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(labels({0, 3.3}, Scale::Counts), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(labels({0, 1.1}, Scale::Linear).size(), 6u); // 0, 0.2, … 1
    // Illuminance over decades: powers of ten, in short form; 1, 2, 5 steps
    // over less than two decades.
    EXPECT_EQ(labels({1, 2e7}, Scale::Log),
              (std::vector<std::string>{"1", "10", "100", "1k", "10k", "100k", "1M", "10M"}));
    // 3750 / 40 is just under 100, so this is less than two decades and gets the finer steps. 20
    // and 5k fall outside the range.
    EXPECT_EQ(labels({40, 3750}, Scale::Log),
              (std::vector<std::string>{"50", "100", "200", "500", "1k", "2k"}));
    EXPECT_EQ(labels({0.05, 2}, Scale::Log),
              (std::vector<std::string>{"0.05", "0.1", "0.2", "0.5", "1", "2"}));
}

TEST(SvgKit, LogAxesPlaceDecadesEvenlyAndLeaveOutWhatTheyCannotShow) {
    svg::Axes a{0, 0, 300, 100, {1, 1000}, {0, 1}};
    a.xScale = svg::Scale::Log;
    // Three decades over 300 pixels make 100 pixels each, so 10 is at 100 and 100 at 200.
    EXPECT_DOUBLE_EQ(a.px(10), 100);
    EXPECT_DOUBLE_EQ(a.px(100), 200);
    EXPECT_TRUE(std::isnan(a.px(0)));
    svg::Canvas canvas(300, 100);
    // Zero and -1 have no logarithm and their dots are dropped; only 10 is drawn, at pixel (100,
    // 50).
    canvas.dots(a, {0, -1, 10}, {0.5, 0.5, 0.5}, "#000", 3);
    const std::string svgText = canvas.document();
    EXPECT_EQ(svgText.find("nan"), std::string::npos);
    EXPECT_NE(svgText.find("M100 50h0"), std::string::npos);
}

TEST(SvgKit, LabelsThatWouldOverlapAreLeftOut) {
    svg::Canvas canvas(200, 100);
    EXPECT_TRUE(canvas.label(10, 50, "LED-B2", 10, "start"));
    // label() reports whether the text was drawn. Each accepted label occupies its box, so the
    // order of the calls decides which of two rivals survives.
    EXPECT_FALSE(canvas.label(30, 52, "3000 K", 10, "start")); // over the first
    EXPECT_FALSE(canvas.label(45, 50, "A", 10, "end"));        // ends inside it
    EXPECT_TRUE(canvas.label(10, 70, "D65", 10, "start"));     // a line below
    EXPECT_TRUE(canvas.label(100, 50, "HP1", 10, "start"));    // beside it
    const std::string svgText = canvas.document();
    EXPECT_EQ(svgText.find("3000 K"), std::string::npos);
    EXPECT_NE(svgText.find(">HP1<"), std::string::npos);
}

TEST(SvgKit, AxesShowACurveWhenAPointOrASegmentIsInView) {
    const svg::Axes a{0, 0, 100, 100, {0.3, 0.4}, {0.3, 0.4}};
    EXPECT_TRUE(a.shows({0.35}, {0.35}));
    EXPECT_TRUE(a.shows({0.2, 0.5}, {0.35, 0.35})); // crosses without a point inside
    EXPECT_FALSE(a.shows({0.2, 0.5}, {0.6, 0.6}));  // passes above
    EXPECT_FALSE(a.shows({0.2, 0.25}, {0.2, 0.5})); // beside
    // A closed curve's last side counts: only it crosses the view here.
    EXPECT_FALSE(a.shows({0.45, 0.45, 0.2}, {0.2, 0.5, 0.5}));
    // The closing side runs from (0.2, 0.5) to (0.45, 0.2). At x = 0.3 it is at y = 0.38, inside
    // the view, while the two open sides stay at x = 0.45 and y = 0.5.
    EXPECT_TRUE(a.shows({0.45, 0.45, 0.2}, {0.2, 0.5, 0.5}, true));
}

// The report's plots as a reader needs them: counts at whole numbers, lux on
// a log axis with short labels, the xy diagram at one scale on both axes,
// and a legend of what is in view.
TEST(EvaluationReport, PlotsHaveTheAxesTheirQuantitiesNeed) {
    const std::vector<double> scale = {1, 1, 1}, shift = {0, 0.5, 9};
    MatrixRef lux = Matrix::initWithRows(1, 3);
    lux->data()[0][0] = 40;
    lux->data()[0][1] = 3000;
    lux->data()[0][2] = 100000;
    const Evaluation e =
        evaluateSamples(whites(scale, {0, 0, 0}), lux, whites(scale, shift), 3, {"a", "b", "c"});
    const std::string html = evaluationReportHtml(e, {"counts.csv", "ref.csv"});

    const AxisTicks counts = axisTicksOf(figureSvg(html, "plot-histogram"), "y");
    EXPECT_EQ(counts.scale, "counts");
    // An axis that was not found has no ticks, and the loop below would then pass without checking
    // anything.
    ASSERT_FALSE(counts.ticks.empty());
    for (const auto& [at, label] : counts.ticks) {
        EXPECT_EQ(label.find('.'), std::string::npos) << label;
    }

    const AxisTicks lx = axisTicksOf(figureSvg(html, "plot-lux"), "x");
    EXPECT_EQ(lx.scale, "log");
    std::vector<std::string> labels;
    for (const auto& [at, label] : lx.ticks) {
        labels.push_back(label);
    }
    // The smallest lux is 40, so the axis starts above 10 and its first power of ten is 100.
    EXPECT_EQ(labels, (std::vector<std::string>{"100", "1k", "10k", "100k"}));
    // Evenly spaced decades.
    ASSERT_EQ(lx.ticks.size(), 4u);
    // The positions are read back from printed text, so a fraction of a pixel is allowed for
    // rounding.
    EXPECT_NEAR(lx.ticks[1].first - lx.ticks[0].first, lx.ticks[3].first - lx.ticks[2].first, 0.2);
    EXPECT_EQ(axisTicksOf(figureSvg(html, "plot-cct"), "x").scale, "linear");

    // One step and one scale on both axes of the xy diagram: the pixels
    // between neighbouring ticks agree, and so do their values.
    const std::string xy = figureSvg(html, "plot-xy");
    const AxisTicks x = axisTicksOf(xy, "x"), y = axisTicksOf(xy, "y");
    ASSERT_GE(x.ticks.size(), 2u);
    ASSERT_GE(y.ticks.size(), 2u);
    const double xPixels = x.ticks[1].first - x.ticks[0].first;
    // Higher y values sit at smaller pixel positions, hence the reversed order.
    const double yPixels = y.ticks[0].first - y.ticks[1].first;
    const double xUnits = std::stod(x.ticks[1].second) - std::stod(x.ticks[0].second);
    const double yUnits = std::stod(y.ticks[1].second) - std::stod(y.ticks[0].second);
    EXPECT_DOUBLE_EQ(xUnits, yUnits);
    EXPECT_NEAR(xPixels / xUnits, yPixels / yUnits, 0.01 * xPixels / xUnits);
    // Around D65 the spectral locus is out of view, the Planckian locus in.
    EXPECT_EQ(xy.find("spectral locus"), std::string::npos);
    EXPECT_NE(xy.find(">Planckian locus, 1500–20000 K (Planck's law)<"), std::string::npos);
    EXPECT_NE(xy.find(">D65<"), std::string::npos);
}

TEST(AdaptationPlot, ZoomedLabelsDoNotOverlapAndTheLegendListsWhatIsInView) {
    // The whole diagram shows the spectral locus; names and temperature
    // marks of a crowded zoomed panel are each drawn at most where free.
    auto [ambient, white] = samples(60);
    std::vector<std::string> names;
    for (int k = 0; k < 60; ++k) {
        names.push_back("LIGHT" + std::to_string(k));
    }
    const std::string svgText = adaptationPlotSvg({ambient, white, 0.5, false, names, true});
    EXPECT_NE(svgText.find(">spectral locus (360–830 nm)<"), std::string::npos);
    size_t drawn = 0;
    for (const std::string& name : names) {
        // Adds 1 for each name found. The brackets keep LIGHT1 from matching inside LIGHT10.
        drawn += svgText.find(">" + name + "<") != std::string::npos;
    }
    // Some names must appear and some must give way; drawing all 60 would mean that the overlap
    // check had no effect in the crowded panel.
    EXPECT_GT(drawn, 0u);
    EXPECT_LT(drawn, names.size());
}
