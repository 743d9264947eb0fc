/*
 * Computes the curves of an xy chromaticity diagram and draws them into an SVG plot with marks, a
 * D65 dot and legend entries. chromaticityLoci() builds the curves as plain point lists, and the
 * drawing, labelling and legend functions read that same structure without changing it. Curves
 * that start as XYZ values pass through chromaticities(), which keeps x and y. The wavelength and
 * temperature marks share one helper, which looks points up by the value stored beside each of
 * them.
 */
#include "cli/report/Chromaticity.h"

#include <cmath>
#include <cstdio>

#include "exampledata/BuiltinData.h"
#include "fileio/CommandError.h"

namespace quenzel::cli {

namespace {

// The colours stand apart from the styles because marks() needs the bare colour text to draw ticks
// and labels in their curve's own colour.
const char* kSpectralColour = "#222";
const char* kPlanckianColour = "#8a5a00";
const char* kClippingColour = "#e07b00";
const svg::Style kSpectral{kSpectralColour, 1.4};
const svg::Style kPlanckian{kPlanckianColour, 1.0};
const svg::Style kClipping{kClippingColour, 2.2};
const svg::Style kExtension{kClippingColour, 1.2, "", "4 3"};

// A unit vector at right angles to the curve at point i, on the side away
// from (awayX, awayY), in pixels.
std::pair<double, double> outward(const svg::Axes& a, const Locus& l, size_t i, double awayX,
                                  double awayY) {
    // The neighbours on both sides give the tangent. At either end the point itself replaces the
    // missing neighbour, so the difference becomes one-sided and no index leaves the curve.
    const size_t before = i > 0 ? i - 1 : i, after = i + 1 < l.x.size() ? i + 1 : i;
    const double tx = a.px(l.x[after]) - a.px(l.x[before]);
    const double ty = a.py(l.y[after]) - a.py(l.y[before]);
    const double length = std::hypot(tx, ty);
    // Turning the tangent by a right angle gives the normal: (3, 4) has length 5 and becomes (0.8,
    // -0.6). Coinciding neighbours have no direction and give (0, 0) instead of a division by
    // zero.
    double nx = length > 0 ? ty / length : 0, ny = length > 0 ? -tx / length : 0;
    // A negative dot product with the vector from the away point to the curve means that the
    // normal points towards the away point, so it is reversed.
    if (nx * (a.px(l.x[i]) - a.px(awayX)) + ny * (a.py(l.y[i]) - a.py(awayY)) < 0) {
        nx = -nx;
        ny = -ny;
    }
    return {nx, ny};
}

// The bounds are inclusive. A NaN coordinate fails the comparisons and so counts as outside.
bool inside(const svg::Axes& a, double x, double y) {
    return x >= a.x.min && x <= a.x.max && y >= a.y.min && y <= a.y.max;
}

// Short marks across the curve at the points whose `at` is listed, labelled
// with the value and `unit`, on the side away from (awayX, awayY), or below
// the curve when `below`.
void marks(svg::Canvas& canvas, const svg::Axes& a, const Locus& l,
           const std::vector<double>& values, const std::string& unit, double awayX, double awayY,
           bool below, const std::string& colour) {
    // The ticks are collected in one path and drawn together after the loop, while the labels are
    // placed one by one.
    std::string path;
    for (double value : values) {
        for (size_t i = 0; i < l.at.size(); ++i) {
            // Exact comparison works because both lists hold whole numbers stored as doubles. A
            // value that is missing from the curve is passed over silently.
            if (l.at[i] != value || !inside(a, l.x[i], l.y[i])) {
                continue;
            }
            auto [nx, ny] = outward(a, l, i, awayX, awayY);
            // SVG's y grows down the page, so a normal that points below the curve has a positive
            // ny.
            if (below && ny < 0) {
                nx = -nx;
                ny = -ny;
            }
            const double x = a.px(l.x[i]), y = a.py(l.y[i]);
            // The tick reaches 3 px to the inner side and 4 px to the outer. A point at (100, 50)
            // with normal (0.8, -0.6) gives M97.6 51.8L103.2 47.6.
            char d[96];
            std::snprintf(d, sizeof d, "M%.1f %.1fL%.1f %.1f", x - 3 * nx, y - 3 * ny, x + 4 * nx,
                          y + 4 * ny);
            path += d;
            // Text grows away from the curve: it starts at the label point when the normal leans
            // right, ends there when it leans left, and is centred when the normal is nearly
            // vertical.
            const char* anchor = nx > 0.35 ? "start" : nx < -0.35 ? "end" : "middle";
            canvas.label(x + 8 * nx,
                         y + 8 * ny +
                             4 * (ny > 0.35    ? 1.0
                                  : ny < -0.35 ? 0.0
                                               : 0.5),
                         std::to_string(static_cast<int>(value)) + unit, 10, anchor,
                         std::string(svg::kHalo) + " fill=\"" + colour + "\"");
        }
    }
    canvas.path(path, {colour, 1.0});
}

// `at` must hold one value per column of `xyz` in the same order, since marks() uses an index into
// `at` for x and y too.
Locus fromXYZ(const MatrixRef& xyz, std::vector<double> at) {
    Locus l = chromaticities(xyz);
    l.at = std::move(at);
    return l;
}

} // namespace

Locus chromaticities(const MatrixRef& xyz) {
    MatrixRef xyY = XYZtoxyY(xyz);
    if (!xyY) {
        throw CommandError(kNoResult, "plot: out of memory for the chromaticities of " +
                                          std::to_string(xyz ? xyz->numCols() : 0) + " samples");
    }
    // Rows 0 and 1 hold x and y. The third row, Y, is dropped, and `at` stays empty for the caller
    // to fill.
    const uint64_t n = xyY->numCols();
    return {std::vector<double>(xyY->data()[0], xyY->data()[0] + n),
            std::vector<double>(xyY->data()[1], xyY->data()[1] + n),
            {}};
}

ChromaticityLoci chromaticityLoci() {
    ChromaticityLoci loci;
    const Grid fine{360, 830, 1};
    SpectraRef cmfs = builtinCMFs(fine);
    std::vector<double> nm;
    // This must step exactly as the grid does so that each wavelength meets its own column: 360 to
    // 830 in steps of 1 gives 471 values.
    for (double w = fine.min; w <= fine.max; w += fine.step) {
        nm.push_back(w);
    }
    // The CMFs' rows are x̄, ȳ, z̄, so each column is one wavelength's XYZ.
    loci.spectral = fromXYZ(cmfs->spectralData(), nm);

    // The radiators and the colour-matching functions they are combined with use this same grid,
    // so their wavelengths line up.
    const Grid coarse{360, 830, 5};
    const NamedSpectra radiators = planckianRadiators(coarse, 1500, 20000, 100);
    std::vector<double> kelvin;
    // Repeats the range passed to planckianRadiators: 1500 to 20000 in steps of 100 gives 186
    // temperatures, one for each radiator.
    for (double t = 1500; t <= 20000; t += 100) {
        kelvin.push_back(t);
    }
    loci.planckian = fromXYZ(generateTrainingXYZs(builtinCMFs(coarse), radiators.spectra), kelvin);

    loci.clipping.x.assign(bb_x, bb_x + 9);
    loci.clipping.y.assign(bb_y, bb_y + 9);
    // x = X / (X + Y + Z), and likewise for y. These replace the default values of the structure's
    // members.
    loci.whiteX = D65_WhitePoint.X / (D65_WhitePoint.X + D65_WhitePoint.Y + D65_WhitePoint.Z);
    loci.whiteY = D65_WhitePoint.Y / (D65_WhitePoint.X + D65_WhitePoint.Y + D65_WhitePoint.Z);
    return loci;
}

void drawChromaticityDiagram(svg::Canvas& canvas, const svg::Axes& a, const ChromaticityLoci& loci,
                             const std::string& title, bool wavelengthLabels,
                             bool clippingPolyline) {
    // One step on both axes, so that the grid's cells are square as the
    // diagram's scale is.
    const double step =
        svg::niceStep(std::max(a.x.span(), a.y.span()),
                      std::max(2, static_cast<int>(std::max(a.width, a.height) / 60)));
    canvas.axes(a, "x", "y", title, step, step);
    // Works on a copy, so that the closing point does not enter the shared locus. The spectral
    // locus must not be empty, because front() needs an element.
    Locus closed = loci.spectral;
    closed.x.push_back(closed.x.front());
    closed.y.push_back(closed.y.front());
    canvas.line(a, closed.x, closed.y, kSpectral);
    canvas.line(a, loci.planckian.x, loci.planckian.y, kPlanckian);
    if (clippingPolyline) {
        const Locus& c = loci.clipping;
        canvas.line(a, {c.x[0], c.x[1]}, {c.y[0], c.y[1]}, kExtension);
        canvas.line(a, {c.x[7], c.x[8]}, {c.y[7], c.y[8]}, kExtension);
        // The end iterator is exclusive, so this covers points 1 to 7. It shares points 1 and 7
        // with the dashed pieces, which leaves no gap between them.
        canvas.line(a, std::vector<double>(c.x.begin() + 1, c.x.begin() + 8),
                    std::vector<double>(c.y.begin() + 1, c.y.begin() + 8), kClipping);
    }
    if (wavelengthLabels) {
        marks(canvas, a, loci.spectral,
              {460, 470, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620, 700}, " nm", loci.whiteX,
              loci.whiteY, false, kSpectralColour);
    }
    canvas.dots(a, {loci.whiteX}, {loci.whiteY}, "#000", 7);
    if (inside(a, loci.whiteX, loci.whiteY)) {
        canvas.label(a.px(loci.whiteX) + 6, a.py(loci.whiteY) - 6, "D65", 11, "start", svg::kHalo);
    }
}

// Each listed temperature is a multiple of 100 within the locus's range and so matches a computed
// point exactly: 6500 K is at index 50.
void labelTemperatures(svg::Canvas& canvas, const svg::Axes& a, const ChromaticityLoci& loci) {
    marks(canvas, a, loci.planckian, {2000, 2500, 3000, 4000, 5000, 6500, 10000}, " K", loci.whiteX,
          loci.whiteY, true, kPlanckianColour);
}

// `clippingPolyline` must have the value given to drawChromaticityDiagram, or the legend and the
// drawing disagree about that curve.
std::vector<svg::LegendEntry> chromaticityLegend(const svg::Axes& a, const ChromaticityLoci& loci,
                                                 bool clippingPolyline) {
    using Kind = svg::LegendEntry::Kind;
    std::vector<svg::LegendEntry> entries;
    if (a.shows(loci.spectral.x, loci.spectral.y, true)) {
        entries.push_back({Kind::Line, kSpectral, "spectral locus (360–830 nm)"});
    }
    // One test on all nine points decides both entries, so the solid and the dashed line are
    // listed together.
    if (clippingPolyline && a.shows(loci.clipping.x, loci.clipping.y)) {
        entries.push_back({Kind::Line, kClipping, "blackbody locus (the clipping's polyline)"});
        entries.push_back({Kind::Line, kExtension, "its extensions to the origin and to x = 1"});
    }
    if (a.shows(loci.planckian.x, loci.planckian.y)) {
        entries.push_back({Kind::Line, kPlanckian, "Planckian locus, 1500–20000 K (Planck's law)"});
    }
    if (inside(a, loci.whiteX, loci.whiteY)) {
        entries.push_back({Kind::Dot, {"", 7, "#000"}, "D65"});
    }
    return entries;
}

} // namespace quenzel::cli
