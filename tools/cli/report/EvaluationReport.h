// The evaluation's report: one self-contained HTML page (inline SVG plots,
// no network, no other file) with the verdict and summary at the top, the
// xy diagram of references and estimates, the histogram of delta E plus,
// delta E plus against CCT and against lux, and the per-sample table,
// failures first. A small script sorts the table by a column; the page
// reads fully without it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/io/Provenance.h"
#include "cli/report/ChunkedColumn.h"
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

/// What the report draws and lists of an evaluation's samples, gathered
/// block by block in sample order (as a stream gives them): of every sample
/// the values its plots draw (the reference's and the estimate's x and y,
/// the reference's CCT and lux, delta E plus: 7 numbers, and whether it
/// passes; 57 bytes a sample, kept in chunks: no more than that and one
/// chunk), and the rows and labels of the samples its table lists (the kReportSampleLimit worst
/// failures and the first passes up to that many), not the table.
class ReportSamples {
  public:
    /// Adds the rows (as evaluationRows gives them) of the next samples;
    /// `label(j)` describes the block's sample j (asked of those the table
    /// may list only). Throws std::bad_alloc when storage runs out.
    void add(const Matrix& rows, const std::function<std::string(uint64_t)>& label);
    uint64_t count() const { return pass_.size(); }
    /// Every sample's value of `row`, one of kRefx, kRefy, kEstx, kEsty,
    /// kRefCCT, kLuxRow and kDEPlus (an empty column for any other).
    const ChunkedColumn<double>& column(EvaluationRow row) const;
    bool passes(uint64_t sample) const { return pass_[sample] != 0; }
    /// The samples the table lists, in its order: the failures, worst first
    /// (as WorstSamples orders them), then the passes in sample order, at
    /// most kReportSampleLimit in all.
    std::vector<const WorstSamples::Sample*> listed() const;

  private:
    static constexpr std::array<EvaluationRow, 7> kDrawn = {kRefx,   kRefy,   kEstx,  kEsty,
                                                            kRefCCT, kLuxRow, kDEPlus};
    std::array<ChunkedColumn<double>, kDrawn.size()> columns_;
    ChunkedColumn<uint8_t> pass_;
    WorstSamples failures_{kReportSampleLimit, true};
    std::vector<WorstSamples::Sample> passes_;
};

/// The report as the text of one HTML document: `evaluation`'s verdict,
/// summary and worst samples, and `samples`' plots and table.
std::string evaluationReportHtml(const Evaluation& evaluation, const ReportSamples& samples,
                                 const ReportSources& sources);

/// The same of an evaluation that holds every sample's rows and labels (as
/// evaluateSamples gives it).
std::string evaluationReportHtml(const Evaluation& evaluation, const ReportSources& sources);

/// Writes evaluationReportHtml to `path` through a temporary file renamed
/// into place once complete. Throws what checkReportPath throws, and
/// CommandError (bad input) naming the path and the system's reason.
void writeEvaluationReport(const std::string& path, const Evaluation& evaluation,
                           const ReportSamples& samples, const ReportSources& sources);

/// The same of an evaluation that holds every sample's rows and labels.
void writeEvaluationReport(const std::string& path, const Evaluation& evaluation,
                           const ReportSources& sources);

} // namespace quenzel::cli
