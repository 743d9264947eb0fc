/*
 * Builds a single HTML page about an evaluation, with its verdict, run record, statistics, SVG
 * plots and a sortable sample table, and writes it through an atomic file write. Samples enter
 * through ReportSamples::add, in one batch or several; it keeps the plotted quantities as columns
 * for the whole run and full rows just for samples that may be listed. The plot functions take
 * those columns by sample index, thin them where there are too many to draw, and return figure
 * elements which evaluationReportHtml joins in page order. The Evaluation and the ReportSamples
 * passed together must therefore describe the same samples in the same order.
 */
#include "cli/report/EvaluationReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "cli/report/Chromaticity.h"
#include "cli/report/Plot.h"
#include "cli/report/Svg.h"
#include "fileio/AtomicFile.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

namespace {

using svg::Axes;
using svg::LegendEntry;
using svg::Range;
using Kind = LegendEntry::Kind;

// The pass and fail colours appear again as literals in kStyle for the verdict badge, so a change
// here needs the same change there to keep page and plots alike.
const char* kPassColour = "#2f9e44";
const char* kFailColour = "#d62728";
const char* kReferenceColour = "#222";
const char* kLimitColour = "#d62728";
const svg::ColourRamp kDensityRamp{0xeef6ee, 0x1b6b2a, 16};

using Values = ChunkedColumn<double>;

// The finite range of `also` and the columns' values, widened to a span
// where all are equal and padded by `pad` of the span on each side.
Range dataRange(std::initializer_list<const Values*> columns, const std::vector<double>& also,
                double pad) {
    // Starts inverted, at plus and minus infinity, so the first finite value sets both ends.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    const auto take = [&](const double* values, size_t count) {
        for (size_t j = 0; j < count; ++j) {
            if (std::isfinite(values[j])) {
                low = std::min(low, values[j]);
                high = std::max(high, values[j]);
            }
        }
    };
    take(also.data(), also.size());
    for (const Values* column : columns) {
        column->forEachChunk(take);
    }
    // Still inverted means that no finite value was found; a unit range keeps the axes drawable.
    if (!(low <= high)) {
        return {0, 1};
    }
    // A span near zero would put every value on one edge and make later scaling divide by almost
    // nothing. For example, values that are all 5000 give half = 250 and a range of 4750 to 5250;
    // a pad of 0.04 then adds 20 on each side, giving 4730 to 5270.
    if (high - low < 1e-9 * std::max(1.0, std::fabs(high))) {
        const double half = std::max(0.5, 0.05 * std::fabs(high));
        low -= half;
        high += half;
    }
    const double margin = pad * (high - low);
    return {low - margin, high + margin};
}

// svg::logRange of a column's values.
Range logRange(const Values& values) {
    // A log axis has no place for zero or negative values, so they are passed over like non-finite
    // ones. As just positive values are taken, high staying 0 doubles as the sign that none was
    // found.
    double low = std::numeric_limits<double>::infinity(), high = 0;
    values.forEachChunk([&](const double* chunk, size_t count) {
        for (size_t j = 0; j < count; ++j) {
            if (std::isfinite(chunk[j]) && chunk[j] > 0) {
                low = std::min(low, chunk[j]);
                high = std::max(high, chunk[j]);
            }
        }
    });
    return high > 0 ? svg::logRange({low, high}) : svg::logRange({});
}

// svg::histogram of a column's values, a chunk at a time.
svg::Histogram histogram(const Values& values, Range range, size_t bins) {
    // The same range and bin count go to each chunk, so bin b covers the same interval in every
    // part and the counts can simply be added.
    svg::Histogram total{range, std::vector<uint64_t>(bins, 0)};
    std::vector<double> piece;
    values.forEachChunk([&](const double* chunk, size_t count) {
        // svg::histogram takes a vector, so the chunk is copied; reusing one buffer avoids a new
        // allocation for each chunk.
        piece.assign(chunk, chunk + count);
        const svg::Histogram part = svg::histogram(piece, range, bins);
        for (size_t b = 0; b < bins; ++b) {
            total.counts[b] += part.counts[b];
        }
        total.below += part.below;
        total.above += part.above;
        total.notFinite += part.notFinite;
    });
    // Without values no part was summed, so the result for an empty input is left to
    // svg::histogram itself.
    if (values.empty()) {
        return svg::histogram({}, range, bins);
    }
    return total;
}

// The values of `column` at `indices`, in their order.
std::vector<double> gathered(const Values& column, const std::vector<size_t>& indices) {
    std::vector<double> values;
    values.reserve(indices.size());
    for (const size_t j : indices) {
        values.push_back(column[j]);
    }
    return values;
}

// The samples a plot draws one by one, and of how many.
struct Drawn {
    std::vector<size_t> samples; ///< ascending
    // Here fails and passes count what is drawn, while failsOf and passesOf count what the run
    // holds. With failuresOnly, passes stays 0 though passesOf does not.
    size_t fails = 0, failsOf = 0, passes = 0, passesOf = 0;
};

// Every sample up to the limit. Above it: every failure while they fill at
// most half the limit, else an even selection of them (but never fewer
// than their share of all samples), and an even selection of the passes
// filling the rest; so a run that mostly passes shows every failure, and
// one that mostly fails still shows its passes in proportion. With
// `failuresOnly` (the passes are drawn as a density), the failures up to
// the whole limit.
Drawn drawnSamples(const ReportSamples& s, bool failuresOnly) {
    const uint64_t count = s.count();
    size_t failCount = 0;
    // A full first pass is needed because the budgets below depend on the total number of
    // failures.
    for (uint64_t j = 0; j < count; ++j) {
        failCount += s.passes(j) ? 0 : 1;
    }
    Drawn d;
    d.failsOf = failCount;
    d.passesOf = count - failCount;
    const size_t limit = kReportSampleLimit;
    size_t failBudget = limit;
    if (!failuresOnly && count > limit) {
        // The share is the failures' proportion of the limit, rounded to nearest by adding half
        // the divisor. If the limit were 1000, a run of 10000 with 9000 failures would have a
        // share of 900, leaving 100 places for passes; with 200 failures the share is 20, so the
        // budget is 500, all 200 fit and 800 places go to passes.
        const size_t share = (limit * failCount + count / 2) / count;
        failBudget = std::max(limit / 2, share);
    }
    // Which of the failures and of the passes (their ranks among them,
    // ascending), then those samples in sample order.
    const std::vector<size_t> failRanks = svg::evenSample(failCount, failBudget);
    d.fails = failRanks.size();
    std::vector<size_t> passRanks;
    if (!failuresOnly) {
        // The passes get what the failures left over. The inner min keeps this unsigned
        // subtraction from wrapping round to a huge budget.
        passRanks = svg::evenSample(d.passesOf, limit - std::min(limit, d.fails));
    }
    d.passes = passRanks.size();
    // Merges both selections in one walk: fails and passes are the ranks of the current sample
    // within its group, nextFail and nextPass the positions of the next wanted ranks. This relies
    // on the ranks being ascending; a rank out of order would block its group from then on.
    size_t fails = 0, passes = 0, nextFail = 0, nextPass = 0;
    for (uint64_t j = 0; j < count; ++j) {
        if (s.passes(j)) {
            if (nextPass < passRanks.size() && passRanks[nextPass] == passes) {
                d.samples.push_back(j);
                ++nextPass;
            }
            ++passes;
        } else {
            if (nextFail < failRanks.size() && failRanks[nextFail] == fails) {
                d.samples.push_back(j);
                ++nextFail;
            }
            ++fails;
        }
    }
    return d;
}

// Keeps the drawn samples with the given verdict, in their order. Called with true and with false
// it divides the selection in two without overlap.
std::vector<size_t> split(const ReportSamples& s, const std::vector<size_t>& drawn, bool pass) {
    std::vector<size_t> out;
    for (size_t j : drawn) {
        if (s.passes(j) == pass) {
            out.push_back(j);
        }
    }
    return out;
}

// "all N failures" or "K of N failures".
std::string shownOf(size_t shown, size_t of, const char* what) {
    return (shown == of ? "all " + svg::thousands(of)
                        : svg::thousands(shown) + " of " + svg::thousands(of)) +
           " " + what;
}

// What a thinned plot draws, for the plot itself: two lines, so that large
// counts stay inside the plot.
std::array<std::string, 2> thinnedNote(const Drawn& d, size_t n) {
    return {svg::thousands(d.samples.size()) + " of " + svg::thousands(n) +
                " samples drawn (evenly spaced):",
            shownOf(d.fails, d.failsOf, "failures") + ", " +
                shownOf(d.passes, d.passesOf, "passes")};
}

// The caption is escaped but the id is inserted as it stands, so ids must be plain text that is
// valid inside an attribute.
std::string figure(const std::string& id, const std::string& caption, const svg::Canvas& canvas) {
    return "<figure id=\"" + id + "\" class=\"plot\">" + canvas.element() + "<figcaption>" +
           svg::escape(caption) + "</figcaption></figure>\n";
}

double legendHeight(size_t entries, size_t columns) {
    // Rounds up so that a partly filled last row gets its space: 7 entries in 2 columns make 4
    // rows, hence 4 * 16 + 8 = 72.
    const size_t rows = (entries + columns - 1) / columns;
    return static_cast<double>(rows) * 16.0 + 8.0;
}

// Layers are added from back to front, since SVG paints later elements over earlier ones: diagram,
// joining segments, reference dots, passing estimates, failing estimates, then the temperature
// labels. Failures thus stay visible where samples crowd together.
std::string chromaticityPlot(const ReportSamples& s, const ChromaticityLoci& loci) {
    const Values &rx = s.column(kRefx), &ry = s.column(kRefy);
    const Values &ex = s.column(kEstx), &ey = s.column(kEsty);
    Range x = dataRange({&rx, &ex}, {}, 0.0), y = dataRange({&ry, &ey}, {}, 0.0);
    // At least the white region, so that the loci give the eye a scale.
    const auto widen = [](Range r, double minimum, double low, double high) {
        const double centre = 0.5 * (r.min + r.max);
        const double half = std::max(0.5 * r.span() * 1.15, 0.5 * minimum);
        return Range{std::max(low, centre - half), std::min(high, centre + half)};
    };
    x = widen(x, 0.12, 0.0, 0.8);
    y = widen(y, 0.12, 0.0, 0.9);
    const Axes a = Axes::fitEqualScale(62, 34, 560, 460, x, y);

    const Drawn thinned = drawnSamples(s, false);
    const std::vector<size_t>& drawn = thinned.samples;
    std::vector<LegendEntry> legend = {
        {Kind::Dot, {"", 4, kReferenceColour}, "reference"},
        {Kind::Dot, {"", 5, kPassColour}, "estimate, pass"},
        {Kind::Dot, {"", 5, kFailColour}, "estimate, fail"},
        {Kind::Line, {kPassColour, 1}, "reference to estimate (pass)"},
        {Kind::Line, {kFailColour, 1.4}, "reference to estimate (fail)"},
    };
    // The entries for the diagram's own marks come from the module that draws them. They must be
    // added before the canvas is sized, because its height depends on the number of entries.
    for (const LegendEntry& entry : chromaticityLegend(a, loci, false)) {
        legend.push_back(entry);
    }
    const double legendTop = a.top + a.height + 46;
    // The width never falls below what 520 units of plot would need, so the two legend columns
    // keep their room when equal scaling makes the diagram narrower.
    svg::Canvas canvas(a.left + std::max(a.width, 520.0) + 20,
                       legendTop + legendHeight(legend.size(), 2) + 8, "xy-");
    drawChromaticityDiagram(canvas, a, loci, "CIE 1931 xy: reference and estimate per sample",
                            false, false);
    // A NaN point breaks the line between one sample's segment and the next.
    const double gap = std::numeric_limits<double>::quiet_NaN();
    for (const bool pass : {true, false}) {
        std::vector<double> lx, ly;
        for (size_t j : split(s, drawn, pass)) {
            // Three entries per sample, added to lx and ly alike, let one line call draw all
            // segments of a verdict.
            lx.insert(lx.end(), {rx[j], ex[j], gap});
            ly.insert(ly.end(), {ry[j], ey[j], gap});
        }
        canvas.line(a, lx, ly, {pass ? kPassColour : kFailColour, pass ? 1.0 : 1.4});
    }
    canvas.dots(a, gathered(rx, drawn), gathered(ry, drawn), kReferenceColour, 4);
    const std::vector<size_t> passes = split(s, drawn, true), fails = split(s, drawn, false);
    canvas.dots(a, gathered(ex, passes), gathered(ey, passes), kPassColour, 5);
    canvas.dots(a, gathered(ex, fails), gathered(ey, fails), kFailColour, 5);
    labelTemperatures(canvas, a, loci);
    if (drawn.size() < s.count()) {
        // On the diagram itself, where no reader can miss it.
        const std::array<std::string, 2> note = thinnedNote(thinned, s.count());
        for (size_t line = 0; line < note.size(); ++line) {
            canvas.text(a.left + 8, a.top + 16 + 14 * static_cast<double>(line), note[line],
                        std::string(svg::kHalo) + " font-size=\"11\"");
        }
    }
    canvas.legend(a.left, legendTop, legend, 2);
    return figure("plot-xy", "Chromaticity of reference and estimate, joined per sample", canvas);
}

// Counts every sample rather than a selection, so the bars are exact however large the run is.
std::string histogramPlot(const Evaluation& e, const ReportSamples& s) {
    const Values& d = s.column(kDEPlus);
    // Including 0 and 1.25 times the limit keeps the limit line inside the plot even if all
    // samples lie far below it: a limit of 2 gives an axis to at least 2.5.
    Range r = dataRange({&d}, {0.0, e.limit * 1.25}, 0.0);
    // dataRange may widen a range of equal values below zero, as with a limit of 0 and all results
    // 0, where it gives -0.5 to 0.5; the axis is set back to start at 0.
    r.min = 0;
    const size_t bins = 30;
    const svg::Histogram h = histogram(d, r, bins);
    const uint64_t highest = *std::max_element(h.counts.begin(), h.counts.end());
    // Leaves a tenth of headroom above the highest bar. The floor of 1 prevents an axis of zero
    // height when no value falls into a bin.
    Axes a{62, 34, 480, 300, r, {0, std::max(1.0, 1.1 * static_cast<double>(highest))}};
    a.yScale = svg::Scale::Counts;
    std::vector<LegendEntry> legend = {
        {Kind::Swatch, {"#555", 0.5, "#8fb3d9"}, "samples per bin"},
        {Kind::Line, {kLimitColour, 1.6, "", "5 3"}, "limit " + shortest(e.limit)},
    };
    // Samples without a finite delta E plus fall into no bin, so the legend accounts for the
    // difference between the bars and the sample count in the title.
    if (h.notFinite > 0) {
        legend.push_back({Kind::Note, {}, svg::thousands(h.notFinite) + " without a result"});
    }
    const double legendTop = a.top + a.height + 46;
    svg::Canvas canvas(a.left + a.width + 24, legendTop + legendHeight(legend.size(), 2) + 8,
                       "hist-");
    canvas.axes(a, "delta E plus", "samples",
                "Delta E plus of " + svg::thousands(e.count) +
                    (e.count == 1 ? " sample" : " samples"));
    canvas.bars(a, h, {"#555", 0.5, "#8fb3d9"});
    canvas.line(a, {e.limit, e.limit}, {a.y.min, a.y.max}, {kLimitColour, 1.6, "", "5 3"});
    canvas.legend(a.left, legendTop, legend, 2);
    return figure("plot-histogram", "Histogram of delta E plus with the limit", canvas);
}

// Delta E plus against one quantity: every sample as a dot, or above the
// limit the passes as density shading and the failures as dots.
std::string scatterPlot(const Evaluation& e, const ReportSamples& s, EvaluationRow xRow,
                        const std::string& id, const std::string& xLabel, const std::string& title,
                        const std::string& caption, svg::Scale xScale = svg::Scale::Linear) {
    const Values &xs = s.column(xRow), &ys = s.column(kDEPlus);
    const bool logX = xScale == svg::Scale::Log;
    const Range x = logX ? logRange(xs) : dataRange({&xs}, {}, 0.04);
    Range y = dataRange({&ys}, {0.0, e.limit * 1.25}, 0.04);
    // The 4 % padding pushes the lower end below zero, where no colour difference can lie, so it
    // is put back to 0. The upper padding stays.
    y.min = 0;
    Axes a{62, 34, 480, 300, x, y};
    a.xScale = xScale;
    // A failure without a delta E plus (no estimate) is drawn on the top
    // edge, where it cannot be missed; what has no x value (a value a log
    // axis cannot show, 0 lux, included) is counted.
    const auto hasX = [&](size_t j) { return std::isfinite(xs[j]) && (!logX || xs[j] > 0); };
    const auto onTopEdge = [&](size_t j) {
        return !s.passes(j) && hasX(j) && !std::isfinite(ys[j]);
    };
    // The y drawn of the samples at `indices`.
    const auto shownY = [&](const std::vector<size_t>& indices) {
        std::vector<double> values;
        values.reserve(indices.size());
        for (const size_t j : indices) {
            values.push_back(onTopEdge(j) ? y.max : ys[j]);
        }
        return values;
    };
    size_t missing = 0, missingFails = 0, onTop = 0;
    const uint64_t count = s.count();
    for (uint64_t j = 0; j < count; ++j) {
        const bool top = onTopEdge(j);
        onTop += top ? 1 : 0;
        // These tallies run over all samples, not just the drawn ones, so the notes hold for the
        // whole run. A pass without a finite delta E plus is not lifted to the top edge; it counts
        // as missing.
        const bool shown = hasX(j) && (top || std::isfinite(ys[j]));
        missing += !shown;
        missingFails += !shown && !s.passes(j);
    }
    // Decides the whole layout. Up to the limit each sample gets a dot; above it, passes go into
    // the density grid, and the drawn selection holds failures alone.
    const bool dense = count > kReportSampleLimit;
    std::vector<LegendEntry> legend;
    if (dense) {
        // The swatch takes a colour from the middle of the ramp to stand for the shading; the
        // exact scale is given by the colour bar.
        legend.push_back({Kind::Swatch,
                          {"#999", 0.5, kDensityRamp.colour(kDensityRamp.levels / 2)},
                          "passing samples per cell (density)"});
    } else {
        legend.push_back({Kind::Dot, {"", 5, kPassColour}, "pass"});
    }
    legend.push_back({Kind::Dot, {"", 5, kFailColour}, "fail"});
    legend.push_back({Kind::Line, {kLimitColour, 1.6, "", "5 3"}, "limit " + shortest(e.limit)});
    const Drawn thinned = drawnSamples(s, dense);
    const std::vector<size_t>& drawn = thinned.samples;
    const std::vector<size_t> fails = split(s, drawn, false);
    if (dense) {
        legend.push_back(
            {Kind::Note, {}, svg::thousands(count) + " samples: passes shaded by density,"});
        legend.push_back({Kind::Note,
                          {},
                          shownOf(thinned.fails, thinned.failsOf, "failures") + " drawn" +
                              (thinned.fails == thinned.failsOf ? "" : " (evenly spaced)")});
    }
    if (onTop > 0) {
        legend.push_back(
            {Kind::Note,
             {},
             svg::thousands(onTop) + " failures without a delta E plus, drawn on the top edge"});
    }
    if (missing > 0) {
        legend.push_back({Kind::Note,
                          {},
                          svg::thousands(missing) + " without a value, not shown (" +
                              svg::thousands(missingFails) + " of them failures)"});
    }
    const double legendTop = a.top + a.height + 46;
    // The dense form needs more room on the right for the colour bar and its labels.
    svg::Canvas canvas(a.left + a.width + (dense ? 90 : 24),
                       legendTop + legendHeight(legend.size(), 1) + 8, id + "-");
    if (dense) {
        // The passes' counts, summed over pieces of them.
        std::vector<double> px, py;
        // Called with empty vectors, this just gives the grid its size; the passes are added to it
        // piece by piece. The cell counts 60 and 40 must match those in addPasses, or the sums
        // would pair the wrong cells.
        svg::CellGrid grid = svg::densityGrid(a, px, py, 60, 40);
        const auto addPasses = [&] {
            const svg::CellGrid part = svg::densityGrid(a, px, py, 60, 40);
            for (size_t c = 0; c < grid.values.size(); ++c) {
                grid.values[c] += part.values[c];
            }
            // Clearing keeps the capacity, so later pieces reuse the memory, and it prevents
            // points from being counted twice.
            px.clear();
            py.clear();
        };
        for (uint64_t j = 0; j < count; ++j) {
            if (s.passes(j)) {
                px.push_back(xs[j]);
                py.push_back(ys[j]);
                // Handing over a piece as soon as it is full keeps the point buffers at one chunk,
                // however many passes there are.
                if (px.size() == Values::kChunk) {
                    addPasses();
                }
            }
        }
        // Adds the last, partly filled piece. If the passes ended exactly on a chunk boundary the
        // vectors are empty and this adds nothing.
        addPasses();
        const double most = *std::max_element(grid.values.begin(), grid.values.end());
        svg::CellGrid shown = grid;
        for (double& v : shown.values) {
            // A cell without passes becomes NaN rather than 0, which tells it apart from a cell
            // with few passes at the pale end of the ramp. The largest count is taken beforehand,
            // as comparisons with NaN would upset max_element.
            v = v > 0 ? v : std::numeric_limits<double>::quiet_NaN();
        }
        // Cells and colour bar must get the same range, or the bar would misstate the shades. The
        // floor of 1 avoids an empty range when there are no passes.
        canvas.cells(a, shown, kDensityRamp, {0, std::max(1.0, most)});
        canvas.colourBar(a.left + a.width + 12, a.top, 12, a.height, kDensityRamp,
                         {0, std::max(1.0, most)}, "passes per cell");
    }
    canvas.axes(a, xLabel, "delta E plus", title);
    canvas.line(a, {a.x.min, a.x.max}, {e.limit, e.limit}, {kLimitColour, 1.6, "", "5 3"});
    if (!dense) {
        const std::vector<size_t> passes = split(s, drawn, true);
        canvas.dots(a, gathered(xs, passes), shownY(passes), kPassColour, 5);
    }
    // Failures go on last, so neither the shading nor the passing dots hide them.
    canvas.dots(a, gathered(xs, fails), shownY(fails), kFailColour, 5);
    canvas.legend(a.left, legendTop, legend, 1);
    return figure(id, caption, canvas);
}

std::string cell(double value, int decimals) {
    // The sort key is made from the value itself, so rows that look equal after rounding still
    // sort correctly. A non-finite value gets an empty key, which the script's parseFloat turns
    // into NaN and places last in both directions.
    std::string sortKey = std::isfinite(value) ? shortest(value) : "";
    return "<td data-v=\"" + sortKey + "\">" + fixed(value, decimals) + "</td>";
}

std::string sampleTable(const ReportSamples& s) {
    // The rows come in the order that listed() gives, which is what readers see until they sort.
    const std::vector<const WorstSamples::Sample*> listed = s.listed();
    struct Column {
        const char* title;
        EvaluationRow row;
        int decimals;
    };
    const Column columns[] = {
        {"dE plus", kDEPlus, 3},     {"dE2000", kDE2000, 3},      {"ref x", kRefx, 4},
        {"ref y", kRefy, 4},         {"est x", kEstx, 4},         {"est y", kEsty, 4},
        {"ref CCT (K)", kRefCCT, 0}, {"est CCT (K)", kEstCCT, 0}, {"ref Duv", kRefDuv, 5},
        {"est Duv", kEstDuv, 5},     {"lux", kLuxRow, 1},         {"Y ratio", kYRatio, 3}};
    std::string html = "<table id=\"samples\" class=\"sortable\">\n<thead><tr><th "
                       "data-type=\"n\">#</th><th>sample</th><th>verdict</th>";
    for (const Column& c : columns) {
        html += "<th data-type=\"n\">" + std::string(c.title) + "</th>";
    }
    html += "</tr></thead>\n<tbody>\n";
    for (const WorstSamples::Sample* sample : listed) {
        // The index counts from 0 over the whole run, while the table shows numbers from 1. The
        // same number serves as sort key, so sorting by this column gives the run's order.
        const uint64_t j = sample->index;
        const bool pass = s.passes(j);
        html += std::string("<tr class=\"") + (pass ? "pass" : "fail") + "\"><td data-v=\"" +
                std::to_string(j + 1) + "\">" + std::to_string(j + 1) + "</td><td>" +
                svg::escape(sample->label) + "</td><td>" +
                (pass                             ? "pass"
                 : std::isnan(sample->deltaEPlus) ? "FAIL (no result)"
                                                  : "FAIL") +
                "</td>";
        for (const Column& c : columns) {
            // A kept sample holds one value per evaluation row, indexed by the row's number, so
            // any EvaluationRow can be made a column here, even one that is not plotted.
            html += cell(sample->rows[c.row], c.decimals);
        }
        html += "</tr>\n";
    }
    html += "</tbody></table>\n";
    if (listed.size() < s.count()) {
        html += "<p class=\"note\">" + svg::thousands(listed.size()) + " of " +
                svg::thousands(s.count()) +
                " samples listed (failures first, then passes in order); the command's output "
                "holds every sample.</p>\n";
    }
    return html;
}

const char* kStyle = R"(body{font-family:sans-serif;margin:24px;color:#222;max-width:1300px}
h1{margin:0 0 4px}.verdict{display:inline-block;padding:4px 14px;border-radius:6px;color:#fff}
.verdict.pass{background:#2f9e44}.verdict.fail{background:#d62728}
table{border-collapse:collapse;font-size:13px;margin:8px 0}
td,th{border:1px solid #ccc;padding:3px 7px;text-align:right}
td:nth-child(2),th:nth-child(2){text-align:left}
#samples th{cursor:pointer;background:#f1f3f5;position:sticky;top:0}
tr.fail td{background:#fdecea}.plots{display:flex;flex-wrap:wrap;gap:18px}
figure{margin:0;max-width:100%}figcaption{font-size:13px;color:#555}.note{color:#555;font-size:13px}
figure svg{max-width:100%;height:auto}
)";

// Sorts the table by a clicked column, numbers by their data-v value; a
// second click reverses. Without script the table stays failures first.
const char* kScript = R"(document.querySelectorAll('table.sortable').forEach(function(t){
var hs=t.tHead.rows[0].cells;for(var i=0;i<hs.length;i++){(function(i){
hs[i].title='sort by this column';hs[i].addEventListener('click',function(){
var b=t.tBodies[0],rows=Array.prototype.slice.call(b.rows),d=hs[i].dataset.dir==='a'?-1:1;
hs[i].dataset.dir=d>0?'a':'d';rows.sort(function(p,q){var x=p.cells[i],y=q.cells[i];
if(x.dataset.v!==undefined){var m=parseFloat(x.dataset.v),n=parseFloat(y.dataset.v);
if(isNaN(m))return 1;if(isNaN(n))return -1;return d*(m-n);}
return d*x.textContent.localeCompare(y.textContent);});
rows.forEach(function(r){b.appendChild(r);});});})(i);}});
)";

} // namespace

// Appends a batch whose matrix has one column per sample, so batches must arrive in the run's
// order. The label function is given the column within this batch, not the index in the run.
void ReportSamples::add(const Matrix& rows, const std::function<std::string(uint64_t)>& label) {
    const uint64_t n = rows.numCols();
    // Read before anything is appended, this is the run index of the batch's first sample: after a
    // batch of 1000, column 5 of the next one is sample 1005.
    const uint64_t first = count();
    for (size_t k = 0; k < kDrawn.size(); ++k) {
        // Slot k holds the row kDrawn[k]; column() finds its slot by the same positions.
        columns_[k].append(rows.data()[kDrawn[k]], n);
    }
    const double* pass = rows.data()[kPass];
    for (uint64_t j = 0; j < n; ++j) {
        // Just an exact 1.0 passes, so a 0 or a NaN in the pass row makes the sample a failure.
        pass_.push_back(pass[j] == 1.0);
        // Full rows and labels are stored for the first passes up to the limit and no further, as
        // listed() can use no more. This bounds their memory in a long run, while the columns
        // still grow with each sample.
        if (pass[j] == 1.0 && passes_.size() < kReportSampleLimit) {
            WorstSamples::Sample& sample = passes_.emplace_back(
                WorstSamples::Sample{first + j, rows.data()[kDEPlus][j], {}, label(j)});
            for (uint64_t r = 0; r < kEvaluationRows; ++r) {
                sample.rows.push_back(rows.data()[r][j]);
            }
        }
    }
    failures_.add(rows, first, label);
}

// A row outside kDrawn yields a shared empty column instead of an error, so a new plot needs its
// rows in kDrawn before it can index them by sample.
const ChunkedColumn<double>& ReportSamples::column(EvaluationRow row) const {
    static const ChunkedColumn<double> none;
    const auto* at = std::find(kDrawn.begin(), kDrawn.end(), row);
    return at == kDrawn.end() ? none : columns_[static_cast<size_t>(at - kDrawn.begin())];
}

// Failures fill the list first and passes take the places left. The pointers lead into this
// object's own vectors, so they hold only while it lives and until the next add.
std::vector<const WorstSamples::Sample*> ReportSamples::listed() const {
    std::vector<const WorstSamples::Sample*> listed;
    for (const std::vector<WorstSamples::Sample>* part : {&failures_.samples(), &passes_}) {
        for (const WorstSamples::Sample& sample : *part) {
            if (listed.size() < kReportSampleLimit) {
                listed.push_back(&sample);
            }
        }
    }
    return listed;
}

void checkReportPath(const std::string& path) {
    checkOutputFilePath("--report", path, {".html", ".htm"},
                        "the report is an HTML file (for example --report report.html)");
}

// Text from outside, such as labels, file names and the command line, goes through svg::escape,
// and new fields need the same. The indices in e.worst are looked up in e.table and e.labels, so
// these must cover them; the plots and the sample table read the separate samples argument.
std::string evaluationReportHtml(const Evaluation& e, const ReportSamples& samples,
                                 const ReportSources& sources) {
    const bool pass = e.allPass();
    const std::string verdict = verdictLine(e);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Quenzel evaluation: " +
                       std::string(pass ? "PASS" : "FAIL") + "</title>\n<style>" + kStyle +
                       "</style>\n</head>\n<body>\n<header>\n<h1>Evaluation <span id=\"verdict\" "
                       "class=\"verdict " +
                       (pass ? "pass" : "fail") + "\">" + (pass ? "PASS" : "FAIL") +
                       "</span></h1>\n<p id=\"verdict-line\">" + svg::escape(verdict) + "</p>\n";
    html += "<p class=\"note\">Device counts: " + svg::escape(sources.counts) +
            "; reference: " + svg::escape(sources.reference) + "; Quenzel " +
            svg::escape(QZL_getVersionInfo()) + ".</p>\n";
    if (!sources.calibration.empty()) {
        html += "<p class=\"note\" id=\"calibration\">Calibration: " +
                svg::escape(sources.calibration) + ".</p>\n";
    }
    if (sources.run) {
        // Everything the verdict was made from, so that the run can be
        // traced and repeated.
        const RunRecord& run = *sources.run;
        html += "<details id=\"run\"><summary>Run: " + svg::escape(run.commandLine) +
                "</summary>\n<table>\n<tr><th>version</th><td colspan=\"2\">" +
                svg::escape(run.version) + "</td></tr>\n<tr><th>grid</th><td colspan=\"2\">" +
                svg::escape(run.grid) + "</td></tr>\n<tr><th>limits</th><td colspan=\"2\">" +
                "delta E plus " + shortest(e.limit) +
                (e.hasLuxLimit() ? ", lux error " + shortest(e.maxLuxError) + " %"
                                 : std::string(", no lux limit")) +
                "</td></tr>\n";
        // An input without a hash still gets its third cell, left blank, so the rows line up with
        // those above, whose values span two columns.
        for (const InputRecord& input : run.inputs) {
            html += "<tr><th>" + svg::escape(input.option) + "</th><td>" + svg::escape(input.name) +
                    "</td><td><code>" +
                    (input.sha256.empty() ? std::string() : "sha256 " + input.sha256) +
                    "</code></td></tr>\n";
        }
        html += "</table></details>\n";
    }
    if (sources.uncalibrated) {
        html += "<pre id=\"comparison\">" +
                svg::escape(comparisonTable(e, *sources.uncalibrated, "")) + "</pre>\n";
    }
    html += "<table id=\"summary\">\n<tr><th>samples</th><td>" + svg::thousands(e.count) +
            "</td></tr>\n<tr><th>pass</th><td>" + svg::thousands(e.passed) + " (" +
            fixed(100.0 * static_cast<double>(e.passed) / static_cast<double>(e.count), 1) +
            " %)</td></tr>\n<tr><th>fail</th><td>" + svg::thousands(e.count - e.passed) +
            "</td></tr>\n<tr><th>without an estimate or result</th><td>" +
            svg::thousands(e.withoutResult) + "</td></tr>\n<tr><th>limit (delta E plus)</th><td>" +
            shortest(e.limit) + "</td></tr>\n<tr><th>limit (lux error)</th><td>" +
            (e.hasLuxLimit() ? shortest(e.maxLuxError) + " %" : std::string("none")) +
            "</td></tr>\n</table>\n";
    html += "<table id=\"statistics\">\n<tr><th></th><th>mean</th><th>median</th><th>p95</th>"
            "<th>max</th></tr>\n";
    // Points at the figures within e, so nothing is copied and a further statistic needs just one
    // more entry.
    const std::pair<const char*, const Figures*> stats[] = {
        {"delta E plus", &e.deltaEPlus},
        {"CIEDE2000", &e.deltaE2000},
        {"lux error (%, either way)", &e.luxError}};
    for (const auto& [name, f] : stats) {
        html += "<tr><th>" + std::string(name) + "</th><td>" + fixed(f->mean, 4) + "</td><td>" +
                fixed(f->median, 4) + "</td><td>" + fixed(f->p95, 4) + "</td><td>" +
                fixed(f->max, 4) + "</td></tr>\n";
    }
    html += "</table>\n<p>Worst samples: ";
    for (size_t k = 0; k < e.worst.size(); ++k) {
        const uint64_t j = e.worst[k];
        const double d = e.table->data()[kDEPlus][j];
        // The separator goes before each entry but the first, so the list has no trailing one. A
        // NaN is spelled out as having no result instead of being printed as a number.
        html += (k ? "; " : "") + svg::escape(e.labels[j]) + " " +
                (std::isnan(d) ? std::string("no result") : fixed(d, 3)) +
                (e.passes(j) ? "" : " (fail)");
    }
    html += "</p>\n</header>\n<section class=\"plots\">\n";
    // Computed once here and handed to the chromaticity plot, which uses the loci for the diagram,
    // its legend and the temperature labels.
    const ChromaticityLoci loci = chromaticityLoci();
    html += chromaticityPlot(samples, loci);
    html += histogramPlot(e, samples);
    html += scatterPlot(e, samples, kRefCCT, "plot-cct", "reference CCT (K)",
                        "Delta E plus against the reference's CCT",
                        "Delta E plus against correlated colour temperature");
    html += scatterPlot(e, samples, kLuxRow, "plot-lux", "reference illuminance (lux)",
                        "Delta E plus against the reference's lux",
                        "Delta E plus against illuminance", svg::Scale::Log);
    html += "</section>\n<h2>Samples</h2>\n<p class=\"note\">Failures first; click a column "
            "heading to sort.</p>\n";
    html += sampleTable(samples);
    // The script comes after the table because it looks for sortable tables as soon as it runs;
    // placed earlier it would find none.
    html += "<script>\n" + std::string(kScript) + "</script>\n</body>\n</html>\n";
    return html;
}

namespace {

// The report's samples of an evaluation that holds every sample.
ReportSamples reportSamplesOf(const Evaluation& e) {
    ReportSamples samples;
    samples.add(*e.table, [&](uint64_t j) { return e.labels[j]; });
    return samples;
}

} // namespace

std::string evaluationReportHtml(const Evaluation& e, const ReportSources& sources) {
    // The temporary samples live until the call has returned, which is long enough because the
    // page comes back as a string holding no pointers into them.
    return evaluationReportHtml(e, reportSamplesOf(e), sources);
}

void writeEvaluationReport(const std::string& path, const Evaluation& evaluation,
                           const ReportSamples& samples, const ReportSources& sources) {
    checkReportPath(path);
    // The whole page is built in memory before the write begins, so an exception while building it
    // leaves an existing report untouched.
    writeFileAtomically(path, evaluationReportHtml(evaluation, samples, sources));
}

void writeEvaluationReport(const std::string& path, const Evaluation& evaluation,
                           const ReportSources& sources) {
    writeEvaluationReport(path, evaluation, reportSamplesOf(evaluation), sources);
}

} // namespace quenzel::cli
