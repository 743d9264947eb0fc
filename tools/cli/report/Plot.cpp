#include "cli/report/Plot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cli/report/Chromaticity.h"
#include "cli/report/Svg.h"
#include "fileio/AtomicFile.h"
#include "fileio/CSVReader.h"
#include "fileio/CommandError.h"

namespace quenzel::cli {

namespace {

using svg::Axes;
using svg::LegendEntry;
using svg::Range;
using Kind = LegendEntry::Kind;

const char* kAmbientColour = "#d62728";
const char* kClippedColour = "#7f7f7f";
const char* kWhiteColour = "#1f5fbf";
const char* kPolygonColour = "#1f5fbf";

// The adapting LUT's grid: row r is b* = -50 + 2.5 r, column c is
// a* = -30 + 2.5 c.
constexpr double kLutA0 = -30.0, kLutB0 = -50.0, kLutStep = 2.5;

const svg::ColourRamp kLutRamp{0xffffff, 0xd9480f, 20};

constexpr double kPanelHeight = 432.0;
constexpr double kTop = 40.0;

// The columns `indices` of a 3 × N set, as a new 3 × n set.
MatrixRef columns(const MatrixRef& m, const std::vector<size_t>& indices) {
    MatrixRef result = Matrix::initWithRows(3, std::max<size_t>(1, indices.size()));
    if (!result) {
        throw CommandError(kNoResult, "plot: out of memory for " + std::to_string(indices.size()) +
                                          " samples");
    }
    for (int r = 0; r < 3; ++r) {
        for (size_t k = 0; k < indices.size(); ++k) {
            result->data()[r][k] = m->data()[r][indices[k]];
        }
    }
    return result;
}

// The range of values between the 1st and 99th percentiles (all of them
// below a hundred values), so that a few outliers do not shrink the zoom.
Range robustRange(std::vector<double> values) {
    values.erase(
        std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
        values.end());
    if (values.empty()) {
        return {0.3127, 0.3127};
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {values[n / 100], values[n - 1 - n / 100]};
}

// The zoomed view's ranges: the clustered samples and D65 with a margin.
std::pair<Range, Range> whiteRegion(const std::vector<const Locus*>& sets, double whiteX,
                                    double whiteY) {
    std::vector<double> xs = {whiteX}, ys = {whiteY};
    for (const Locus* set : sets) {
        xs.insert(xs.end(), set->x.begin(), set->x.end());
        ys.insert(ys.end(), set->y.begin(), set->y.end());
    }
    Range x = robustRange(xs), y = robustRange(ys);
    x = {std::min(x.min, whiteX), std::max(x.max, whiteX)};
    y = {std::min(y.min, whiteY), std::max(y.max, whiteY)};
    const auto pad = [](Range r) {
        const double margin = std::max(0.02, 0.12 * r.span());
        return Range{r.min - margin, r.max + margin};
    };
    x = pad(x);
    y = pad(y);
    return {x, y};
}

// The samples as the plot draws them: an even selection of at most
// kPlotSampleLimit, each with its ambient, blackbody-clipped point and
// display white in xy.
struct PlottedSamples {
    size_t count = 0;          ///< all samples of the plot
    std::vector<size_t> drawn; ///< the indices of those drawn
    Locus ambient, white;
    /// The clipped point, NaN where it is not drawn: where the clipping did
    /// not move the ambient, or the sample has no display white.
    Locus clipped;
    /// Where each display white's arrow starts: the clipped point, drawn or
    /// not (then it lies on the ambient).
    Locus adaptedFrom;
    size_t withoutWhite = 0; ///< samples (of all) without a display white
};

PlottedSamples plottedSamples(const AdaptationPlot& plot) {
    const MatrixRef& ambientXYZ = plot.ambientXYZ;
    const MatrixRef& whiteXYZ = plot.displayWhiteXYZ;
    if (!ambientXYZ || !whiteXYZ || ambientXYZ->numRows() != 3 || whiteXYZ->numRows() != 3 ||
        ambientXYZ->numCols() != whiteXYZ->numCols()) {
        throw CommandError(kBadInput, "plot: the ambient and display-white sets must both be "
                                      "3 x N with the same N");
    }
    PlottedSamples samples;
    samples.count = ambientXYZ->numCols();
    samples.drawn = svg::evenSample(samples.count, kPlotSampleLimit);
    const std::vector<size_t>& drawn = samples.drawn;
    samples.ambient = chromaticities(columns(ambientXYZ, drawn));
    samples.white = chromaticities(columns(whiteXYZ, drawn));
    {
        MatrixRef xyY = XYZtoxyY(columns(ambientXYZ, drawn));
        MatrixRef onLocus = xyY ? blackbodyClipping(xyY) : nullptr;
        if (!onLocus) {
            throw CommandError(kNoResult, "plot: out of memory for the blackbody clipping");
        }
        samples.clipped.x.assign(onLocus->data()[0], onLocus->data()[0] + drawn.size());
        samples.clipped.y.assign(onLocus->data()[1], onLocus->data()[1] + drawn.size());
    }
    for (size_t j = 0; j < samples.count; ++j) {
        samples.withoutWhite +=
            !(std::isfinite(whiteXYZ->data()[0][j]) && std::isfinite(whiteXYZ->data()[1][j]) &&
              std::isfinite(whiteXYZ->data()[2][j]));
    }
    // A sample without a display white keeps only its ambient; a clipped
    // point is drawn only where the clipping moved the ambient, and the
    // display white's arrow starts from whichever of the two is drawn.
    samples.adaptedFrom = samples.clipped;
    Locus& clipped = samples.clipped;
    const double notDrawn = std::numeric_limits<double>::quiet_NaN();
    for (size_t k = 0; k < drawn.size(); ++k) {
        if (!std::isfinite(samples.white.x[k]) || !std::isfinite(samples.white.y[k]) ||
            (clipped.x[k] == samples.ambient.x[k] && clipped.y[k] == samples.ambient.y[k])) {
            clipped.x[k] = clipped.y[k] = notDrawn;
        }
    }
    return samples;
}

// The adaptation's tables at one strength: the adapting LUT and the clip
// polygon in the a*b* plane.
struct AdaptationTables {
    MatrixRef lut, polygon;
};

AdaptationTables adaptationTables(double strength) {
    AdaptationTables tables;
    try {
        tables.lut = generateAdaptedLUT(strength);
        tables.polygon = generateAdaptedPolygon(strength);
    } catch (const QZLException& e) {
        throw CommandError(kBadInput, "plot: strength: " + e.reason());
    }
    if (!tables.lut || !tables.polygon) {
        throw CommandError(kNoResult, "plot: out of memory for the adaptation tables");
    }
    return tables;
}

// Ambient, clipped point and display white of each sample, with arrows.
void drawSamples(svg::Canvas& canvas, const Axes& a, const PlottedSamples& samples,
                 double dotScale) {
    const Locus& ambient = samples.ambient;
    const Locus& clipped = samples.clipped;
    const Locus& white = samples.white;
    canvas.arrows(a, ambient.x, ambient.y, clipped.x, clipped.y, kClippedColour);
    canvas.arrows(a, samples.adaptedFrom.x, samples.adaptedFrom.y, white.x, white.y, kWhiteColour);
    canvas.dots(a, ambient.x, ambient.y, kAmbientColour, 5 * dotScale);
    canvas.dots(a, clipped.x, clipped.y, kClippedColour, 3.5 * dotScale);
    canvas.dots(a, white.x, white.y, kWhiteColour, 5 * dotScale);
}

// The a*b* plane: the LUT's cells under the clip polygon, with the LUT's
// colour bar at `barLeft`.
void drawLabPlane(svg::Canvas& canvas, const Axes& lab, const AdaptationTables& tables,
                  double barLeft) {
    const MatrixRef& lut = tables.lut;
    const MatrixRef& polygon = tables.polygon;
    svg::CellGrid cells{kLutA0,
                        kLutStep,
                        kLutB0,
                        kLutStep,
                        static_cast<size_t>(lut->numRows()),
                        static_cast<size_t>(lut->numCols()),
                        {}};
    cells.values.assign(lut->dataBuffer(), lut->dataBuffer() + lut->numRows() * lut->numCols());
    canvas.cells(lab, cells, kLutRamp, {0, 1});
    canvas.axes(lab, "a*", "b*", "Clip polygon over the adapting LUT", 20, 20);
    canvas.line(lab,
                std::vector<double>(polygon->data()[0], polygon->data()[0] + polygon->numCols()),
                std::vector<double>(polygon->data()[1], polygon->data()[1] + polygon->numCols()),
                {kPolygonColour, 2});
    canvas.colourBar(barLeft, kTop, 14, kPanelHeight, kLutRamp, {0, 1},
                     "LUT: fraction of chroma removed");
}

// What the plot draws, its settings and how many samples it shows.
std::vector<LegendEntry> adaptationLegend(const AdaptationPlot& plot, const PlottedSamples& samples,
                                          const Axes& xy, const ChromaticityLoci& loci) {
    const size_t n = samples.count;
    std::vector<LegendEntry> legend;
    legend.push_back({Kind::Dot, {"", 5, kAmbientColour}, "ambient"});
    legend.push_back({Kind::Arrow, {kClippedColour}, "clipped onto the blackbody locus"});
    legend.push_back(
        {Kind::Dot, {"", 3.5, kClippedColour}, "blackbody-clipped ambient (where it moved)"});
    legend.push_back({Kind::Arrow, {kWhiteColour}, "adapted (clip polygon, LUT, offset)"});
    legend.push_back({Kind::Dot, {"", 5, kWhiteColour}, "display white"});
    for (const LegendEntry& entry : chromaticityLegend(xy, loci)) {
        legend.push_back(entry);
    }
    legend.push_back({Kind::Line, {kPolygonColour, 2}, "clip polygon (a*b*)"});
    legend.push_back({Kind::Swatch,
                      {"#999", 0.5, kLutRamp.colour(kLutRamp.levels / 2)},
                      "adapting LUT shading (colour bar)"});
    char settings[96];
    std::snprintf(settings, sizeof settings, "strength %.3g, %s", plot.strength,
                  plot.ksfOffset ? "with the strength's a*b* offset" : "without offset");
    legend.push_back({Kind::Note, {}, settings});
    if (samples.drawn.size() < n) {
        legend.push_back({Kind::Note,
                          {},
                          svg::thousands(samples.drawn.size()) + " of " + svg::thousands(n) +
                              " samples drawn (evenly spaced), to keep the file small"});
    } else {
        legend.push_back({Kind::Note, {}, svg::thousands(n) + (n == 1 ? " sample" : " samples")});
    }
    if (samples.withoutWhite > 0) {
        legend.push_back(
            {Kind::Note,
             {},
             svg::thousands(samples.withoutWhite) + " without a display white (ambient only)"});
    }
    return legend;
}

// Names beside the ambient points, each only where it overlaps no label
// placed before, so that a cluster stays readable.
void nameSamples(svg::Canvas& canvas, const Axes& a, const Locus& ambient,
                 const std::vector<size_t>& drawn, const std::vector<std::string>& names) {
    for (size_t k = 0; k < drawn.size(); ++k) {
        const double x = ambient.x[k], y = ambient.y[k];
        const std::string& name = names[drawn[k]];
        // Only names that fit wholly inside the panel.
        if (!(x > a.x.min && x < a.x.max && y > a.y.min && y < a.y.max) ||
            a.px(x) + 4 + 0.58 * 8.5 * static_cast<double>(name.size()) > a.left + a.width) {
            continue;
        }
        canvas.label(a.px(x) + 4, a.py(y) - 3, name, 8.5, "start",
                     std::string(svg::kHalo) + " fill=\"#a01010\"");
    }
}

} // namespace

void checkOutputFilePath(const std::string& option, const std::string& path,
                         const std::vector<std::string>& suffixes, const std::string& hint) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string lower = lowerCase(name);
    const bool named = std::any_of(suffixes.begin(), suffixes.end(), [&](const std::string& s) {
        return lower.size() > s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    });
    if (!named) {
        throw CommandError(kBadInput, option + ": \"" + path + "\" does not end in " +
                                          suffixes.front() + "; " + hint);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw CommandError(kBadInput, option + ": \"" + path + "\" is a directory");
    }
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    if (::stat(directory.c_str(), &info) != 0) {
        throw CommandError(kBadInput,
                           option + ": directory \"" + directory + "\": " + std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        throw CommandError(kBadInput, option + ": \"" + directory + "\" is not a directory");
    }
}

void checkPlotPath(const std::string& path) {
    checkOutputFilePath("--plot", path, {".svg"},
                        "the plot is an SVG file (for example --plot adaptation.svg)");
}

std::string adaptationPlotSvg(const AdaptationPlot& plot) {
    const PlottedSamples samples = plottedSamples(plot);
    const AdaptationTables tables = adaptationTables(plot.strength);

    const ChromaticityLoci loci = chromaticityLoci();
    const Axes xy = Axes::equalScale(62, kTop, kPanelHeight / 0.9, {0, 0.8}, {0, 0.9});
    const Axes lab = Axes::fitEqualScale(xy.left + xy.width + 80, kTop, 1000, kPanelHeight,
                                         {-40, 50}, {-65, 105});
    const double barLeft = lab.left + lab.width + 14;
    const double zoomLeft = barLeft + 14 + 100;
    const double zoomBox = 460;
    const double width = (plot.zoomWhiteRegion ? zoomLeft + zoomBox : barLeft + 70) + 20;

    // The legend first, so that the drawing's height can follow it.
    const std::vector<LegendEntry> legend = adaptationLegend(plot, samples, xy, loci);
    const double legendTop = kTop + kPanelHeight + 52;
    const size_t legendColumns = plot.zoomWhiteRegion ? 3 : 2;
    const size_t perColumn = (legend.size() + legendColumns - 1) / legendColumns;
    const double height = legendTop + static_cast<double>(perColumn) * 16 + 8 + 16;

    svg::Canvas out(width, height);
    drawChromaticityDiagram(out, xy, loci, "CIE 1931 xy: ambient to display white", true);
    drawSamples(out, xy, samples, 1.0);
    drawLabPlane(out, lab, tables, barLeft);
    if (plot.zoomWhiteRegion) {
        const auto [zx, zy] =
            whiteRegion({&samples.ambient, &samples.white}, loci.whiteX, loci.whiteY);
        const Axes zoom = Axes::fitEqualScale(zoomLeft, kTop, zoomBox, kPanelHeight, zx, zy);
        out.rect(xy.px(zx.min), xy.py(zy.max), xy.px(zx.max) - xy.px(zx.min),
                 xy.py(zy.min) - xy.py(zy.max), {"#555", 0.8, "", "3 2"});
        drawChromaticityDiagram(out, zoom, loci, "The white region (zoomed)", false);
        drawSamples(out, zoom, samples, 1.3);
        // The temperature scale first: a name gives way to it.
        labelTemperatures(out, zoom, loci);
        if (plot.names.size() == samples.count) {
            nameSamples(out, zoom, samples.ambient, samples.drawn, plot.names);
        }
    }
    out.legend(xy.left, legendTop, legend, legendColumns);
    return out.document();
}

void writeAdaptationPlot(const std::string& path, const AdaptationPlot& plot) {
    // Again here, for a caller that did not check before computing.
    checkPlotPath(path);
    writeFileAtomically(path, adaptationPlotSvg(plot));
}

void writeAdaptationPlot(const std::string& path, const MatrixRef& ambientXYZ,
                         const MatrixRef& displayWhiteXYZ, double strength, bool ksfOffset) {
    writeAdaptationPlot(
        path, AdaptationPlot{ambientXYZ, displayWhiteXYZ, strength, ksfOffset, {}, false});
}

} // namespace quenzel::cli
