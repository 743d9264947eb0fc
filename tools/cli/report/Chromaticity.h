// The CIE 1931 xy chromaticity diagram: the spectral locus, the Planckian
// locus, the blackbody polyline that the adaptation clips to, and the
// chromaticities of XYZ sets, drawn with the SVG kit.
#pragma once

#include <vector>

#include "cli/report/Svg.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// Points of a curve in xy, with the wavelength (nm) or temperature (K) of
/// each point in `at` (empty for a curve without one).
struct Locus {
    std::vector<double> x, y, at;
};

/// x, y of each column of a 3 × N XYZ set; NaN where X + Y + Z is 0 or a
/// value is not finite. Throws CommandError (no result) when storage is
/// exhausted.
Locus chromaticities(const MatrixRef& xyz);

/// The curves every diagram draws, computed once from the built-in data.
struct ChromaticityLoci {
    Locus spectral;  ///< 360 to 830 nm in 1 nm steps (built-in CMFs)
    Locus planckian; ///< 1500 K to 20000 K in 100 K steps (Planck's law)
    Locus clipping;  ///< bb_x, bb_y points 0 to 8: the clipping's polyline
    double whiteX = 0.31271, whiteY = 0.32902; ///< D65 (x, y) of the library's white point
};

/// The loci from the built-in colour-matching functions. Throws CommandError
/// when the built-in data cannot be read.
ChromaticityLoci chromaticityLoci();

/// Draws the spectral locus (closed by the line of purples), the Planckian
/// locus, the clipping polyline (points 1 to 7 solid, the extensions to the
/// origin and to x = 1 dashed) and D65 into `axes`, under axis labels x and
/// y and `title`, with nm marks along the spectral locus when
/// `wavelengthLabels`; without the clipping polyline unless
/// `clippingPolyline`.
void drawChromaticityDiagram(svg::Canvas& canvas, const svg::Axes& axes,
                             const ChromaticityLoci& loci, const std::string& title,
                             bool wavelengthLabels, bool clippingPolyline = true);

/// K marks along the Planckian locus (2000 K to 10000 K), below it, each
/// where it overlaps no label placed before (Canvas::label): drawn after
/// the samples, they stay on top of them.
void labelTemperatures(svg::Canvas& canvas, const svg::Axes& axes, const ChromaticityLoci& loci);

/// The legend entries of what drawChromaticityDiagram draws within `axes`:
/// a curve only where some of it is in view, D65 only when it is.
std::vector<svg::LegendEntry> chromaticityLegend(const svg::Axes& axes,
                                                 const ChromaticityLoci& loci,
                                                 bool clippingPolyline = true);

} // namespace quenzel::cli
