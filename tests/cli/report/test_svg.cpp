// The SVG kit: its arithmetic (even selection, steps, histograms, density,
// scales and ticks) and what it draws (inline elements, labels that would
// overlap, curves in view).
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
#include "cli/report/PlotSamples.h"
#include "cli/report/Svg.h"

using namespace quenzel::cli;
using namespace quenzel::cli::testing;
namespace fs = std::filesystem;

TEST(SvgKit, EvenSampleKeepsSmallSetsAndSpreadsOverLargeOnes) {
    EXPECT_EQ(svg::evenSample(3, 5), (std::vector<size_t>{0, 1, 2}));
    // A quarter of 10 is 2.5, so the picks are 0, 2.5, 5 and 7.5 rounded down.
    EXPECT_EQ(svg::evenSample(10, 4), (std::vector<size_t>{0, 2, 5, 7}));
    const std::vector<size_t> large = svg::evenSample(1000003, 2000);
    // Ends the test here on a wrong size, before front() and back() are used.
    ASSERT_EQ(large.size(), 2000u);
    EXPECT_EQ(large.front(), 0u);
    for (size_t k = 1; k < large.size(); ++k) {
        // The ideal gap is 500.0015; whole indices can only be 500 or 501 apart to follow it.
        EXPECT_GE(large[k] - large[k - 1], 500u);
        EXPECT_LE(large[k] - large[k - 1], 501u);
    }
    EXPECT_LT(large.back(), 1000003u);
    EXPECT_THROW(svg::evenSample(10, 0), std::invalid_argument);
}

TEST(SvgKit, NiceSteps) {
    // The raw step span / target is rounded up to the next 1, 2 or 5 times a power of ten: 1 / 4 =
    // 0.25 becomes 0.5 and 3 / 5 = 0.6 becomes 1.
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
    // Ten values go in and ten are accounted for: 3 + 1 + 2 in the bins, one below, one above and
    // two not finite.
    const svg::Histogram h =
        svg::histogram({0, 0.5, 0.99, 1, 2.5, 3, -0.1, 3.1, NAN, INFINITY}, {0, 3}, 3);
    EXPECT_EQ(h.counts, (std::vector<uint64_t>{3, 1, 2})); // 3 itself is in the last bin
    EXPECT_EQ(h.below, 1u);
    EXPECT_EQ(h.above, 1u);
    EXPECT_EQ(h.notFinite, 2u);
    EXPECT_THROW(svg::histogram({1}, {1, 1}, 3), std::invalid_argument);
}

TEST(SvgKit, DensityGridCountsPointsPerCell) {
    const svg::Axes axes{0, 0, 100, 100, {0, 2}, {0, 1}};
    const svg::CellGrid grid =
        svg::densityGrid(axes, {0.1, 0.2, 1.9, 2.0, 5, NAN}, {0.1, 0.2, 0.9, 1.0, 0.5, 0.5}, 2, 1);
    // Four of the six points are counted. The one at x = 5 is off the axes and the last has no x
    // at all.
    EXPECT_EQ(grid.values, (std::vector<double>{2, 2}));
    EXPECT_DOUBLE_EQ(grid.x0, 0.5);
}

TEST(SvgKit, EqualScaleAxesUseTheSamePixelsPerUnit) {
    // Height is the tighter side here, at 333.3 pixels per unit against 500, so it is filled and
    // the width is reduced to match.
    const svg::Axes fitted = svg::Axes::fitEqualScale(10, 20, 400, 300, {0, 0.8}, {0, 0.9});
    EXPECT_DOUBLE_EQ(fitted.width / 0.8, fitted.height / 0.9);
    EXPECT_DOUBLE_EQ(fitted.height, 300);
    EXPECT_DOUBLE_EQ(fitted.px(0.8) - fitted.px(0), fitted.py(0) - fitted.py(0.8));
}

TEST(SvgKit, ElementsEmbedInlineAndIdsCarryThePrefix) {
    svg::Canvas canvas(200, 100, "report-1");
    const svg::Axes axes{30, 10, 150, 60, {0, 1}, {0, 1}};
    canvas.axes(axes, "x <1>", "y", "A & B");
    canvas.line(axes, {0, 1}, {0, 1}, {"#000"});
    const std::string element = canvas.element();
    EXPECT_EQ(element.rfind("<svg ", 0), 0u);
    // The prefix given to the constructor leads the id, which keeps plots on one page from using
    // each other's clip paths.
    EXPECT_NE(element.find("id=\"report-1clip0\""), std::string::npos);
    EXPECT_NE(element.find("x &lt;1&gt;"), std::string::npos);
    EXPECT_NE(element.find("A &amp; B"), std::string::npos);
    EXPECT_EQ(canvas.document().rfind("<?xml", 0), 0u);
    // A quote in the prefix would break out of the id attribute, so the constructor throws.
    EXPECT_THROW(svg::Canvas(1, 1, "a\"b"), std::invalid_argument);
}

TEST(SvgKit, AxisTicksOfEachScale) {
    using svg::Scale;
    // Keeps the labels only; the tick values are not compared.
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
    // The same range as the first case, but here fractions are allowed, so the step is 0.2 instead
    // of 1.
    EXPECT_EQ(labels({0, 1.1}, Scale::Linear).size(), 6u); // 0, 0.2, … 1
    // Illuminance over decades: powers of ten, in short form; 1, 2, 5 steps
    // over less than two decades.
    EXPECT_EQ(labels({1, 2e7}, Scale::Log),
              (std::vector<std::string>{"1", "10", "100", "1k", "10k", "100k", "1M", "10M"}));
    // Steps of 1, 2 and 5 apply because 40 to 3750 spans slightly less than a factor of 100.
    EXPECT_EQ(labels({40, 3750}, Scale::Log),
              (std::vector<std::string>{"50", "100", "200", "500", "1k", "2k"}));
    EXPECT_EQ(labels({0.05, 2}, Scale::Log),
              (std::vector<std::string>{"0.05", "0.1", "0.2", "0.5", "1", "2"}));
}

TEST(SvgKit, LogAxesPlaceDecadesEvenlyAndLeaveOutWhatTheyCannotShow) {
    svg::Axes a{0, 0, 300, 100, {1, 1000}, {0, 1}};
    // Only x is logarithmic; y keeps its linear scale, so 0.5 is still halfway down at pixel 50.
    a.xScale = svg::Scale::Log;
    EXPECT_DOUBLE_EQ(a.px(10), 100);
    EXPECT_DOUBLE_EQ(a.px(100), 200);
    // NaN marks a value with no place on the axis, and the drawing call has to skip it rather than
    // print it.
    EXPECT_TRUE(std::isnan(a.px(0)));
    svg::Canvas canvas(300, 100);
    canvas.dots(a, {0, -1, 10}, {0.5, 0.5, 0.5}, "#000", 3);
    const std::string svgText = canvas.document();
    EXPECT_EQ(svgText.find("nan"), std::string::npos);
    EXPECT_NE(svgText.find("M100 50h0"), std::string::npos);
}

TEST(SvgKit, LabelsThatWouldOverlapAreLeftOut) {
    svg::Canvas canvas(200, 100);
    EXPECT_TRUE(canvas.label(10, 50, "LED-B2", 10, "start"));
    // A refused label must leave no trace in the output, which the search for its text below
    // confirms.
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
    // Both ends lie outside, at x = 0.2 and 0.5, so a test of the points alone would miss this
    // curve.
    EXPECT_TRUE(a.shows({0.2, 0.5}, {0.35, 0.35})); // crosses without a point inside
    EXPECT_FALSE(a.shows({0.2, 0.5}, {0.6, 0.6}));  // passes above
    EXPECT_FALSE(a.shows({0.2, 0.25}, {0.2, 0.5})); // beside
    // A closed curve's last side counts: only it crosses the view here.
    EXPECT_FALSE(a.shows({0.45, 0.45, 0.2}, {0.2, 0.5, 0.5}));
    // Closing the curve adds the side from the last point to the first, which passes (0.3, 0.38)
    // in the view.
    EXPECT_TRUE(a.shows({0.45, 0.45, 0.2}, {0.2, 0.5, 0.5}, true));
}
