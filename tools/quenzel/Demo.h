// `quenzel demo`: every job on built-in example data, as readable tables.
#pragma once

#include <string>

#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// Prints the delta E plus, estimation and adaptation tables to standard
/// output and writes the adaptation plot to `plotPath`.
void runDemo(const std::string& plotPath);

/// Writes an SVG with the CIE 1931 xy diagram (spectral locus, blackbody
/// locus, D65, each ambient sample with its clipped point and display white)
/// and the a*b* plane (clip polygon over the adapting LUT) for `strength`.
/// Throws CommandError when the file cannot be written.
void writeAdaptationPlot(const std::string& path, const MatrixRef& ambientXYZ,
                         const MatrixRef& displayWhiteXYZ, double strength, bool ksfOffset);

} // namespace quenzel::cli
