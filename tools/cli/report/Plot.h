// The adaptation plot of `quenzel adapt --plot` and `quenzel demo`: the CIE
// 1931 xy diagram with each ambient, its blackbody-clipped point and its
// display white; the clip polygon over the adapting LUT in the a*b* plane;
// optionally a zoomed view of the region where the samples cluster.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// The most samples the plot draws one by one. Above it, an evenly spaced
/// sample of this many is drawn and the legend says so, so that the file
/// stays small (a few hundred kB) whatever the input's size.
constexpr size_t kPlotSampleLimit = 2000;

/// Checks a --plot path before anything is computed. Throws CommandError
/// (bad input) naming the path when its file name does not end in ".svg"
/// (in any case) after at least one other character, when it is a
/// directory, or when its directory does not exist or is not a directory.
void checkPlotPath(const std::string& path);

/// Checks the path given to `option` for a file whose name ends in one of
/// `suffixes` (lower case, any case in the path, after at least one other
/// character), that is not a directory and whose directory exists. Throws
/// CommandError (bad input) "OPTION: \"PATH\" does not end in SUFFIX; HINT"
/// or naming the directory and the system's reason.
void checkOutputFilePath(const std::string& option, const std::string& path,
                         const std::vector<std::string>& suffixes, const std::string& hint);

/// What an adaptation plot shows.
struct AdaptationPlot {
    MatrixRef ambientXYZ;           ///< 3 × N ambient XYZ
    MatrixRef displayWhiteXYZ;      ///< 3 × N display whites; NaN columns are left out
    double strength = 0.0;          ///< the configured strength, for the LUT and polygon
    bool ksfOffset = false;         ///< whether the strength's offset was added
    std::vector<std::string> names; ///< a label per sample in the zoomed view, or none
    bool zoomWhiteRegion = false;   ///< adds the zoomed view of the white region
};

/// The plot as an SVG document. Throws CommandError (bad input) when the
/// two sets are not both 3 × N with the same N or the strength is refused
/// by the table builders, (no result) when storage is exhausted.
std::string adaptationPlotSvg(const AdaptationPlot& plot);

/// Writes adaptationPlotSvg(plot) to `path` through a temporary file in the
/// same directory, renamed into place once complete, so that a failed write
/// leaves no partial plot (and an earlier file at `path` untouched). Throws
/// what checkPlotPath throws (first), CommandError (bad input) naming the
/// path and the system's reason when it cannot be written, and what
/// adaptationPlotSvg throws.
void writeAdaptationPlot(const std::string& path, const AdaptationPlot& plot);

/// writeAdaptationPlot(path, {ambientXYZ, displayWhiteXYZ, strength,
/// ksfOffset}): the plot without names and without the zoomed view.
void writeAdaptationPlot(const std::string& path, const MatrixRef& ambientXYZ,
                         const MatrixRef& displayWhiteXYZ, double strength, bool ksfOffset);

} // namespace quenzel::cli
