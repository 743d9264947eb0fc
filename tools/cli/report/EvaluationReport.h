// The evaluation's report: one self-contained HTML page (inline SVG plots,
// no network, no other file) with the verdict and summary at the top, the
// xy diagram of references and estimates, the histogram of delta E plus,
// delta E plus against CCT and against lux, and the per-sample table,
// failures first. A small script sorts the table by a column; the page
// reads fully without it.
#pragma once

#include <cstddef>
#include <string>

#include "cli/io/Provenance.h"
#include "cli/report/Evaluation.h"
#include "cli/report/Plot.h"

namespace quenzel::cli {

/// The most samples the report's plots draw one by one. Above it the xy
/// diagram draws an evenly spaced selection (failures always), the scatter
/// plots shade the density of all samples with the failures on top, and
/// each plot says so; the table lists the failures and the worst passes up
/// to this many rows and says how many it leaves out. The adaptation plot's
/// limit, so that both keep their files to a few hundred kB to a megabyte.
constexpr size_t kReportSampleLimit = kPlotSampleLimit;

/// What the report says about where the data came from.
struct ReportSources {
    std::string counts;    ///< the device's counts file
    std::string reference; ///< the reference's file(s), as given
    /// The calibration applied (calibrationSummary), or empty for none.
    std::string calibration = {};
    /// The same samples evaluated without the calibration, to show beside
    /// (evaluate --compare-uncalibrated), or null.
    const Evaluation* uncalibrated = nullptr;
    /// The run as evaluate records it (runRecord): the command line, the
    /// version, the grid and every input; none for the demo's own data.
    const RunRecord* run = nullptr;
};

/// Checks a --report path before anything is computed: as checkPlotPath
/// does, for a file name ending in ".html" or ".htm". Throws CommandError
/// (bad input) naming the path.
void checkReportPath(const std::string& path);

/// The report as the text of one HTML document.
std::string evaluationReportHtml(const Evaluation& evaluation, const ReportSources& sources);

/// Writes evaluationReportHtml to `path` through a temporary file renamed
/// into place once complete. Throws what checkReportPath throws, and
/// CommandError (bad input) naming the path and the system's reason.
void writeEvaluationReport(const std::string& path, const Evaluation& evaluation,
                           const ReportSources& sources);

} // namespace quenzel::cli
