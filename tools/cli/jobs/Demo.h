// `quenzel demo`: every job on built-in example data, as readable tables.
#pragma once

#include <string>

#include "cli/report/Plot.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// Where the demo writes its files.
struct DemoOptions {
    /// The output directory; empty for demoDirectory("").
    std::string outputDir;
    /// The plot's path: empty for quenzel-demo-adaptation.svg in the output
    /// directory; a name without a directory goes into the output directory.
    std::string plotPath;
};

/// The directory the demo writes into, never the current one unless asked
/// for: `requested` when not empty, made with its parents when missing;
/// otherwise, for a command run from its build tree, the tree's demo/
/// folder; otherwise a new directory quenzel-demo-XXXXXX under $TMPDIR (or
/// /tmp). Throws CommandError (bad input) naming the directory and the
/// system's reason when it cannot be made or is not a directory.
std::string demoDirectory(const std::string& requested);

/// The plot's path for `options` (see DemoOptions), after checkPlotPath.
/// Throws what demoDirectory and checkPlotPath throw.
std::string demoPlotPath(const DemoOptions& options);

/// Prints the delta E plus, estimation and adaptation tables to standard
/// output and writes the adaptation plot, with a zoomed view of the white
/// region and the illuminants named, to demoPlotPath(options); then
/// evaluates a simulated device (the example sensor with small channel gain
/// errors and noise of a fixed seed) under the CIE illuminants and
/// Planckian lights against their true XYZ, prints the summary and writes
/// the report to quenzel-demo-evaluation.html in the same directory; prints
/// where each file went.
/// Throws CommandError when a file cannot be written.
void runDemo(const DemoOptions& options);

} // namespace quenzel::cli
