// The adaptation plot: a plain SVG with two panels, the CIE 1931 xy diagram
// and the a*b* plane of the adapting LUT.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quenzel/BuiltinData.h"
#include "quenzel/Demo.h"
#include "quenzel/MatrixIO.h"

namespace quenzel::cli {

namespace {

// Maps data coordinates into a square panel of the drawing.
struct Panel {
    double left, top, size;
    double xMin, xMax, yMin, yMax;
    // In the xy panel (left 70, size 420, x from 0 to 0.8) x = 0.4 lands at 70 + 0.5 * 420 = 280.
    double px(double x) const { return left + (x - xMin) / (xMax - xMin) * size; }
    // SVG's y grows downwards, so the axis is flipped: yMin lies at top + size and yMax at top.
    double py(double y) const { return top + size - (y - yMin) / (yMax - yMin) * size; }
};

std::string num(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// Points that are not finite are left out and their neighbours joined directly. xs sets the count,
// so ys must be at least as long.
std::string polyline(const Panel& p, const std::vector<double>& xs, const std::vector<double>& ys,
                     const std::string& style) {
    std::string points;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (std::isfinite(xs[i]) && std::isfinite(ys[i])) {
            points += num(p.px(xs[i])) + "," + num(p.py(ys[i])) + " ";
        }
    }
    return "<polyline points=\"" + points + "\" " + style + "/>\n";
}

std::string dot(const Panel& p, double x, double y, double radius, const std::string& fill) {
    // A coordinate printed as "nan" or "inf" would not be a valid SVG number, so such a point
    // draws nothing.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return {};
    }
    return "<circle cx=\"" + num(p.px(x)) + "\" cy=\"" + num(p.py(y)) + "\" r=\"" + num(radius) +
           "\" fill=\"" + fill + "\"/>\n";
}

std::string arrow(const Panel& p, double x0, double y0, double x1, double y1,
                  const std::string& colour) {
    // The sum is not finite as soon as one coordinate is not, so one test covers all four. A line
    // of zero length, as when clipping leaves a sample where it was, has no direction for its
    // arrowhead.
    if (!std::isfinite(x0 + y0 + x1 + y1) || (x0 == x1 && y0 == y1)) {
        return {};
    }
    // url(#head) refers to the marker that writeAdaptationPlot defines, so the two ids must change
    // together.
    return "<line x1=\"" + num(p.px(x0)) + "\" y1=\"" + num(p.py(y0)) + "\" x2=\"" + num(p.px(x1)) +
           "\" y2=\"" + num(p.py(y1)) + "\" stroke=\"" + colour +
           "\" stroke-width=\"1\" marker-end=\"url(#head)\"/>\n";
}

std::string text(double x, double y, const std::string& content, const std::string& extra = "") {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" " + extra + ">" + content + "</text>\n";
}

// Frame, ticks and axis labels of a panel.
std::string axes(const Panel& p, double xStep, double yStep, const std::string& xLabel,
                 const std::string& yLabel, const std::string& title) {
    std::string svg = "<rect x=\"" + num(p.left) + "\" y=\"" + num(p.top) + "\" width=\"" +
                      num(p.size) + "\" height=\"" + num(p.size) +
                      "\" fill=\"none\" stroke=\"#444\"/>\n";
    const auto label = [](double v) {
        char buffer[32];
        // Adding up steps can leave a tick a hair away from zero, which would print as a tiny
        // power of ten; it is labelled 0 instead.
        std::snprintf(buffer, sizeof buffer, "%g", std::fabs(v) < 1e-12 ? 0.0 : v);
        return std::string(buffer);
    };
    // Starts at the first multiple of xStep inside the panel: a range of -40 to 50 with step 20
    // gives ticks at -40, -20, 0, 20 and 40. The 1e-9 keeps a last tick that rounding has pushed
    // just past the edge.
    for (double x = std::ceil(p.xMin / xStep) * xStep; x <= p.xMax + 1e-9; x += xStep) {
        svg += "<line x1=\"" + num(p.px(x)) + "\" y1=\"" + num(p.top + p.size) + "\" x2=\"" +
               num(p.px(x)) + "\" y2=\"" + num(p.top) + "\" stroke=\"#ddd\"/>\n";
        svg += text(p.px(x), p.top + p.size + 16, label(x), "text-anchor=\"middle\"");
    }
    for (double y = std::ceil(p.yMin / yStep) * yStep; y <= p.yMax + 1e-9; y += yStep) {
        svg += "<line x1=\"" + num(p.left) + "\" y1=\"" + num(p.py(y)) + "\" x2=\"" +
               num(p.left + p.size) + "\" y2=\"" + num(p.py(y)) + "\" stroke=\"#ddd\"/>\n";
        svg += text(p.left - 6, p.py(y) + 4, label(y), "text-anchor=\"end\"");
    }
    svg += text(p.left + p.size / 2, p.top + p.size + 36, xLabel, "text-anchor=\"middle\"");
    // The label turns about its own anchor point, so the rotation must repeat the coordinates
    // given to text().
    svg += text(p.left - 40, p.top + p.size / 2, yLabel,
                "text-anchor=\"middle\" transform=\"rotate(-90 " + num(p.left - 40) + " " +
                    num(p.top + p.size / 2) + ")\"");
    svg +=
        text(p.left + p.size / 2, p.top - 12, title, "text-anchor=\"middle\" font-weight=\"bold\"");
    return svg;
}

// Opens a group whose drawing stays inside the panel's frame.
std::string clippedGroup(const Panel& p, const std::string& id) {
    // The caller has to close the group, as chromaticityPanel does in its return, and the id must
    // be unique within the drawing.
    return "<clipPath id=\"" + id + "\"><rect x=\"" + num(p.left) + "\" y=\"" + num(p.top) +
           "\" width=\"" + num(p.size) + "\" height=\"" + num(p.size) + "\"/></clipPath>\n" +
           "<g clip-path=\"url(#" + id + ")\">\n";
}

std::string chromaticityPanel(const Panel& p, const MatrixRef& ambientXYZ,
                              const MatrixRef& displayWhiteXYZ) {
    // The axes stay outside the clipped group, because their labels lie beyond the frame and would
    // be cut off.
    std::string svg = axes(p, 0.1, 0.1, "x", "y", "CIE 1931 xy") + clippedGroup(p, "xy");
    // Spectral locus from the colour-matching functions, closed by the
    // purple line.
    MatrixRef locus = XYZtoxyY(builtinCMFs({380, 700, 1})->spectralData());
    // Row 0 of the converted matrix holds x and row 1 holds y, one column per wavelength.
    std::vector<double> lx(locus->data()[0], locus->data()[0] + locus->numCols());
    std::vector<double> ly(locus->data()[1], locus->data()[1] + locus->numCols());
    lx.push_back(lx.front());
    ly.push_back(ly.front());
    svg += polyline(p, lx, ly, "fill=\"none\" stroke=\"#222\" stroke-width=\"1.5\"");
    // Points 1 to 7 are drawn solid. The dashed line after it runs through points 0 to 8 in the
    // same colour, so just the two end segments look dashed.
    svg += polyline(p, std::vector<double>(bb_x + 1, bb_x + 8),
                    std::vector<double>(bb_y + 1, bb_y + 8),
                    "fill=\"none\" stroke=\"#c60\" stroke-width=\"2\"");
    svg += polyline(p, std::vector<double>(bb_x, bb_x + 9), std::vector<double>(bb_y, bb_y + 9),
                    "fill=\"none\" stroke=\"#c60\" stroke-dasharray=\"4 3\"");
    MatrixRef ambient = XYZtoxyY(ambientXYZ);
    MatrixRef clipped = blackbodyClipping(ambient);
    MatrixRef white = XYZtoxyY(displayWhiteXYZ);
    // Each sample is followed from ambient to clipped to display white, with a grey arrow and then
    // a blue one; the dots come after the arrows and so lie on top. All three matrices are indexed
    // by the same j, so the display whites need a column for each ambient sample.
    for (uint64_t j = 0; j < ambient->numCols(); ++j) {
        const double ax = ambient->data()[0][j], ay = ambient->data()[1][j];
        const double cx = clipped->data()[0][j], cy = clipped->data()[1][j];
        const double wx = white->data()[0][j], wy = white->data()[1][j];
        svg += arrow(p, ax, ay, cx, cy, "#888");
        svg += arrow(p, cx, cy, wx, wy, "#26a");
        svg += dot(p, ax, ay, 3, "#e33");
        svg += dot(p, cx, cy, 2, "#888");
        svg += dot(p, wx, wy, 3, "#26a");
    }
    svg += dot(p, 0.3127, 0.3290, 4, "#000");
    svg += text(p.px(0.3127) + 6, p.py(0.3290) - 6, "D65", "font-size=\"11\"");
    return svg + "</g>\n";
}

// Runs from white at 0 to orange at 1: 0.5 gives green 255 - 75 = 180 and blue 255 - 115 = 140,
// hence #ffb48c. Values outside 0 to 1 are clamped, and those that are not finite are drawn as 0.
std::string heatColour(double value) {
    const double v = std::isfinite(value) ? std::fmin(1.0, std::fmax(0.0, value)) : 0.0;
    const int r = 255;
    const int g = static_cast<int>(255 - 150 * v);
    const int b = static_cast<int>(255 - 230 * v);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", r, g, b);
    return buffer;
}

std::string labPanel(const Panel& p, double strength) {
    std::string svg;
    MatrixRef lut = generateAdaptedLUT(strength);
    // Half of the 2.5 spacing between table entries, so that neighbouring cells meet without gaps.
    const double half = 1.25;
    for (uint64_t r = 0; r < lut->numRows(); ++r) {
        for (uint64_t c = 0; c < lut->numCols(); ++c) {
            // Entries are cell centres: column 12 is a* = 0 and row 20 is b* = 0. The offsets and
            // the spacing must agree with the layout of the table from generateAdaptedLUT.
            const double a = -30.0 + 2.5 * static_cast<double>(c);
            const double b = -50.0 + 2.5 * static_cast<double>(r);
            // The top edge is at b + half because py falls as b grows. Subtracting in this order
            // keeps the height positive: 2.5 / 160 * 420, about 6.56.
            svg += "<rect x=\"" + num(p.px(a - half)) + "\" y=\"" + num(p.py(b + half)) +
                   "\" width=\"" + num(p.px(a + half) - p.px(a - half)) + "\" height=\"" +
                   num(p.py(b - half) - p.py(b + half)) + "\" fill=\"" +
                   heatColour(lut->data()[r][c]) + "\"/>\n";
        }
    }
    // Drawn after the cells, which would otherwise cover the grid lines, and before the polygon.
    svg += axes(p, 20, 20, "a*", "b*", "Clip polygon and adapting LUT (a*b*)");
    MatrixRef polygon = generateAdaptedPolygon(strength);
    svg += polyline(
        p, std::vector<double>(polygon->data()[0], polygon->data()[0] + polygon->numCols()),
        std::vector<double>(polygon->data()[1], polygon->data()[1] + polygon->numCols()),
        "fill=\"none\" stroke=\"#26a\" stroke-width=\"2\"");
    svg += text(p.left + 8, p.top + p.size - 8,
                "LUT: white 0 (keeps chroma) to orange 1 (removes it)", "font-size=\"11\"");
    return svg;
}

} // namespace

// Builds the whole SVG in memory before opening the file, so an exception while computing the
// panels leaves an existing plot untouched. ksfOffset changes nothing here but the caption.
void writeAdaptationPlot(const std::string& path, const MatrixRef& ambientXYZ,
                         const MatrixRef& displayWhiteXYZ, double strength, bool ksfOffset) {
    // The panels span x from 70 to 490 and from 600 to 1020. The gap between them holds the second
    // panel's tick labels and its b* title, which sits at 600 - 40 = 560.
    const Panel xy{70, 50, 420, 0.0, 0.8, 0.0, 0.9};
    const Panel lab{600, 50, 420, -40, 50, -60, 100};
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1060\" height=\"560\" "
        "viewBox=\"0 0 1060 560\" font-family=\"sans-serif\" font-size=\"12\">\n"
        "<defs><marker id=\"head\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"6\" "
        "markerHeight=\"6\" orient=\"auto-start-reverse\"><path d=\"M0,0 L10,5 L0,10 z\" "
        "fill=\"#555\"/></marker></defs>\n"
        "<rect width=\"1060\" height=\"560\" fill=\"white\"/>\n";
    svg += chromaticityPanel(xy, ambientXYZ, displayWhiteXYZ);
    svg += labPanel(lab, strength);
    char caption[160];
    std::snprintf(caption, sizeof caption,
                  "strength %.3f%s: red ambient, grey blackbody-clipped, blue display white",
                  strength, ksfOffset ? " with offset" : "");
    svg += text(70, 545, caption);
    svg += "</svg>\n";

    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        throw CommandError(kBadInput, path + ": " + std::strerror(errno));
    }
    // The outcome is kept rather than tested at once, because the file must be closed either way.
    // Buffered text may be written out as late as the close, so that result counts too.
    const bool written = std::fputs(svg.c_str(), file) >= 0;
    if (std::fclose(file) != 0 || !written) {
        throw CommandError(kBadInput, path + ": write failed");
    }
}

} // namespace quenzel::cli
