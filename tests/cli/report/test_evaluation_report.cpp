// The evaluation report: the verdict, the plots and their axes, a row per
// sample with the failures first, thinning, and the paths it refuses.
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
#include "cli/report/Evaluation.h"
#include "cli/report/EvaluationReport.h"
#include "cli/report/PlotSamples.h"

using namespace quenzel::cli;
using namespace quenzel::cli::testing;
namespace fs = std::filesystem;

TEST(EvaluationReport, HoldsTheVerdictFourPlotsAndARowPerSampleFailuresFirst) {
    MatrixRef reference = whites({1, 1, 1}, {0, 0, 0});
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
    for (size_t at = html.find("<tr class=\""); at != std::string::npos;
         at = html.find("<tr class=\"", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 3u);
}

TEST(EvaluationReport, ThinningKeepsTheFailuresAndThePassesInProportionAndSaysSo) {
    // 5000 samples, every third one failing; then a run with 60 failures.
    const size_t n = 5000;
    std::vector<double> ones(n, 1.0), drift(n, 0.0), few(n, 0.0);
    for (size_t j = 0; j < n; ++j) {
        drift[j] = j % 3 == 0 ? 9.0 : 0.0;
        few[j] = j % 83 == 0 ? 9.0 : 0.0;
    }
    const MatrixRef reference = whites(ones, std::vector<double>(n, 0.0));
    const Evaluation many = evaluateSamples(reference, luxes(n, 300), whites(ones, drift), 3, {});
    const std::string xy = figureOf(evaluationReportHtml(many, {"c", "r"}), "plot-xy");
    EXPECT_NE(xy.find(">2,000 of 5,000 samples drawn (evenly spaced):<"), std::string::npos);
    EXPECT_NE(xy.find(">1,000 of 1,667 failures, 1,000 of 3,333 passes<"), std::string::npos);
    // The passes' estimates (the legend draws one dot of each colour too).
    EXPECT_EQ(dotsOf(xy, "#2f9e44"), 1000u + 1);
    EXPECT_EQ(dotsOf(xy, "#d62728"), 1000u + 1);
    const Evaluation rare = evaluateSamples(reference, luxes(n, 300), whites(ones, few), 3, {});
    const std::string html = evaluationReportHtml(rare, {"c", "r"});
    EXPECT_NE(figureOf(html, "plot-xy").find(">all 61 failures, 1,939 of 4,939 passes<"),
              std::string::npos);
    for (const char* id : {"plot-cct", "plot-lux"}) {
        EXPECT_NE(figureOf(html, id).find("all 61 failures drawn"), std::string::npos) << id;
    }
}

namespace {

// The number of attribute `name` in the tag that starts at `tag`, or NaN.
double attribute(const std::string& text, size_t tag, const std::string& name) {
    const size_t end = text.find('>', tag);
    const size_t at = text.find(" " + name + "=\"", tag);
    return at < end ? std::stod(text.substr(at + name.size() + 3))
                    : std::numeric_limits<double>::quiet_NaN();
}

// What of `figure`'s drawing runs past its right edge or into another
// label, by the width a sans-serif font gives its characters (0.56 of the
// size on average): start-anchored text and the legend box within the
// width, the colour bar's turned label clear of its ticks.
std::vector<std::string> overflows(const std::string& figure) {
    std::vector<std::string> found;
    const size_t svg = figure.find("<svg ");
    if (svg == std::string::npos) {
        return {"no svg"};
    }
    const double width = attribute(figure, svg, "width");
    // Characters, not UTF-8 bytes.
    const auto length = [](const std::string& text) {
        return static_cast<double>(std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    };
    struct Text {
        double x, y, right;
        std::string content;
    };
    std::vector<Text> texts;
    for (size_t at = figure.find("<text "); at != std::string::npos;
         at = figure.find("<text ", at + 1)) {
        const size_t open = figure.find('>', at);
        const std::string tag = figure.substr(at, open - at);
        const std::string content =
            figure.substr(open + 1, figure.find("</text>", open) - open - 1);
        const double size = attribute(figure, at, "font-size");
        const double font = std::isnan(size) ? 12.0 : size;
        const double x = attribute(figure, at, "x"), y = attribute(figure, at, "y");
        if (tag.find("rotate") != std::string::npos) {
            // Turned: it takes about a font size across, its length down.
            const double half = 0.3 * font * length(content);
            for (const Text& t : texts) {
                if (t.right > x - 0.5 * font && t.x < x + 0.5 * font && t.y > y - half &&
                    t.y - font < y + half) {
                    found.push_back("'" + content + "' over '" + t.content + "'");
                }
            }
        } else if (tag.find("text-anchor") == std::string::npos) {
            const double right = x + 0.56 * font * length(content);
            texts.push_back({x, y, right, content});
            if (right > width) {
                found.push_back("'" + content + "' past the edge");
            }
        }
    }
    // The legend boxes (a grey frame of 0.8 px).
    for (size_t at = figure.find("<rect "); at != std::string::npos;
         at = figure.find("<rect ", at + 1)) {
        const std::string tag = figure.substr(at, figure.find('>', at) - at);
        if (tag.find("stroke=\"#999\" stroke-width=\"0.8\"") != std::string::npos &&
            attribute(figure, at, "x") + attribute(figure, at, "width") > width) {
            found.push_back("the legend box past the edge");
        }
    }
    return found;
}

} // namespace

TEST(EvaluationReport, TheNotesOfALargeSetStayInsideTheirPlots) {
    // 300,000 samples, every third failing: counts of six and seven digits,
    // and density cells of thousands of passes.
    const size_t n = 300000;
    std::vector<double> ones(n, 1.0), drift(n, 0.0);
    for (size_t j = 0; j < n; ++j) {
        drift[j] = j % 3 == 0 ? 9.0 : 0.001 * static_cast<double>(j % 7);
    }
    const MatrixRef reference = whites(ones, std::vector<double>(n, 0.0));
    const Evaluation e = evaluateSamples(reference, luxes(n, 300), whites(ones, drift), 3, {});
    const std::string html = evaluationReportHtml(e, {"c", "r"});
    for (const char* id : {"plot-xy", "plot-cct", "plot-lux"}) {
        const std::string figure = figureOf(html, id);
        ASSERT_FALSE(figure.empty()) << id;
        EXPECT_EQ(overflows(figure), std::vector<std::string>{}) << id;
    }
}

TEST(EvaluationReport, AFailureWithoutAnEstimateIsOnTheScatterPlots) {
    MatrixRef reference = whites({1, 1, 1}, {0, 0, 0});
    MatrixRef estimate = whites({1, 1, 1}, {0, 0, 0});
    for (int r = 0; r < 3; ++r) {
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
    for (const std::string& path : {dir / "r.svg", dir / ".html", dir / "missing/r.html"}) {
        EXPECT_THROW(checkReportPath(path), CommandError) << path;
    }
}

TEST(EvaluationReport, PlotsHaveTheAxesTheirQuantitiesNeed) {
    const std::vector<double> scale = {1, 1, 1}, shift = {0, 0.5, 9};
    MatrixRef lux = Matrix::initWithRows(1, 3);
    lux->data()[0][0] = 40;
    lux->data()[0][1] = 3000;
    lux->data()[0][2] = 100000;
    const Evaluation e =
        evaluateSamples(whites(scale, {0, 0, 0}), lux, whites(scale, shift), 3, {"a", "b", "c"});
    const std::string html = evaluationReportHtml(e, {"counts.csv", "ref.csv"});

    const AxisTicks counts = axisTicksOf(figureOf(html, "plot-histogram"), "y");
    EXPECT_EQ(counts.scale, "counts");
    ASSERT_FALSE(counts.ticks.empty());
    for (const auto& [at, label] : counts.ticks) {
        EXPECT_EQ(label.find('.'), std::string::npos) << label;
    }

    const AxisTicks lx = axisTicksOf(figureOf(html, "plot-lux"), "x");
    EXPECT_EQ(lx.scale, "log");
    std::vector<std::string> labels;
    for (const auto& [at, label] : lx.ticks) {
        labels.push_back(label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"100", "1k", "10k", "100k"}));
    // Evenly spaced decades.
    ASSERT_EQ(lx.ticks.size(), 4u);
    EXPECT_NEAR(lx.ticks[1].first - lx.ticks[0].first, lx.ticks[3].first - lx.ticks[2].first, 0.2);
    EXPECT_EQ(axisTicksOf(figureOf(html, "plot-cct"), "x").scale, "linear");

    // One step and one scale on both axes of the xy diagram: the pixels
    // between neighbouring ticks agree, and so do their values.
    const std::string xy = figureOf(html, "plot-xy");
    const AxisTicks x = axisTicksOf(xy, "x"), y = axisTicksOf(xy, "y");
    ASSERT_GE(x.ticks.size(), 2u);
    ASSERT_GE(y.ticks.size(), 2u);
    const double xPixels = x.ticks[1].first - x.ticks[0].first;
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
