// The evaluation of a device under test: its XYZ estimates against a
// reference instrument's XYZ and lux of the same lights, per sample (XYZ,
// chromaticity, CCT and Duv of both, CIEDE2000, delta E plus, the ratio of
// the Y values, pass or fail) and summarised, for the command's output, its
// JSON document and the report.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cli/report/ChunkedColumn.h"
#include "fileio/MatrixIO.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// The default limit of delta E plus for a pass. CIEDE2000 of 1 is about a
/// just-noticeable difference between two whites seen side by side; a
/// display white that follows an ambient estimate is seen on its own, where
/// about three units pass unnoticed, and 3 is colour practice's usual
/// acceptability tolerance for ΔE00. Delta E plus already discounts hue
/// directions and dim light where the eye is less sensitive, so the limit
/// is applied to it unweighted by anything further.
inline constexpr double kDefaultMaxDeltaEPlus = 3.0;

/// The rows of an evaluation's per-sample table, in order.
enum EvaluationRow : uint64_t {
    kRefX,
    kRefY,
    kRefZ,
    kLuxRow,
    kEstX,
    kEstY,
    kEstZ,
    kRefx,
    kRefy,
    kEstx,
    kEsty,
    kRefCCT,
    kRefDuv,
    kEstCCT,
    kEstDuv,
    kDE2000,
    kDEPlus,
    kYRatio,
    kLuxError,
    kPass,
    kEvaluationRows
};

/// The names of the rows (ref_X … pass), for headers and JSON.
const std::vector<std::string>& evaluationRowNames();

/// An evaluated sample set.
struct Evaluation {
    /// kEvaluationRows × N: the rows of EvaluationRow; pass is 1 or 0.
    MatrixRef table;
    double limit = kDefaultMaxDeltaEPlus;
    /// The most lux error (percent, either way) a pass allows; NaN for no
    /// such limit.
    double maxLuxError = std::numeric_limits<double>::quiet_NaN();
    /// A description of each sample for messages and the report ("sample 3
    /// (line 4)", with the reference's name where it has one).
    std::vector<std::string> labels;
    uint64_t count = 0, passed = 0;
    /// Samples without an estimate (singular system) or without a delta E
    /// plus (a NaN in the inputs): they fail.
    uint64_t withoutResult = 0;
    Figures deltaEPlus{}, deltaE2000{};
    /// Of the lux error's size (percent, either way).
    Figures luxError{};
    /// Up to five samples, worst first: those without a delta E plus, then
    /// by delta E plus from the largest (ties by index).
    std::vector<uint64_t> worst;
    /// The index of each of `worst` among all samples (the same as `worst`
    /// when the table holds every sample).
    std::vector<uint64_t> worstIndex;

    bool passes(uint64_t sample) const { return table->data()[kPass][sample] == 1.0; }
    bool allPass() const { return passed == count; }
    bool hasLuxLimit() const { return !std::isnan(maxLuxError); }
};

/// The per-sample rows (kEvaluationRows × N) of `estimateXYZ` against
/// `referenceXYZ` with the reference's `lux`, as evaluateSamples computes
/// them; each sample's rows depend on its own inputs only, so any split of
/// a set gives the same bits. Throws as evaluateSamples.
MatrixRef evaluationRows(const MatrixRef& referenceXYZ, const MatrixRef& lux,
                         const MatrixRef& estimateXYZ, double limit,
                         double maxLuxError = std::numeric_limits<double>::quiet_NaN());

/// The worst samples of an evaluation gathered block by block in sample
/// order, with their rows and labels: worst first, those without a delta E
/// plus, then by delta E plus from the largest (ties by index). Keeps at
/// most `most` (and a block's candidates while it adds them).
class WorstSamples {
  public:
    struct Sample {
        uint64_t index;
        double deltaEPlus;
        std::vector<double> rows; ///< kEvaluationRows values
        std::string label;
    };
    /// `failuresOnly`: of the failing samples only.
    WorstSamples(size_t most, bool failuresOnly) : most_(most), failuresOnly_(failuresOnly) {}
    /// Adds the rows (as evaluationRows gives them) of the samples from index
    /// `first` on; `label(j)` describes the block's sample j (asked of those
    /// kept only).
    void add(const Matrix& rows, uint64_t first, const std::function<std::string(uint64_t)>& label);
    /// Worst first.
    const std::vector<Sample>& samples() const { return samples_; }

  private:
    size_t most_;
    bool failuresOnly_;
    std::vector<Sample> samples_;
};

/// The summary of an evaluation gathered block by block in sample order, as
/// a stream gives its samples: it keeps the three columns whose quantiles
/// it reports (delta E plus, CIEDE2000 and the lux error's size, 24 bytes a
/// sample in chunks, for exact medians and 95th percentiles), the counts and the rows
/// and labels of the worst samples, not the table.
class EvaluationSummary {
  public:
    EvaluationSummary(double limit, double maxLuxError);
    /// Adds the rows (as evaluationRows gives them) of the next samples;
    /// `label(j)` describes the block's sample j (asked of the worst only).
    void add(const Matrix& rows, const std::function<std::string(uint64_t)>& label);
    /// The indices of the worst samples added, worst first (as
    /// Evaluation::worst orders them).
    std::vector<uint64_t> worstSamples() const;
    /// The evaluation of the samples added: its counts and figures; its
    /// `table` and `labels` hold the worst samples only, which `worst`
    /// indexes (0, 1, …). Throws CommandError (no result) when storage is
    /// exhausted.
    Evaluation evaluation() const;

  private:
    static constexpr size_t kWorstShown = 5;

    double limit_, maxLuxError_;
    uint64_t count_ = 0, passed_ = 0, withoutResult_ = 0;
    ChunkedColumn<double> deltaEPlus_, deltaE2000_, luxErrorSize_;
    WorstSamples worst_{kWorstShown, false};
};

/// Evaluates `estimateXYZ` against `referenceXYZ` (both 3 × N, any scale;
/// NaN columns for samples without an estimate) with the reference's `lux`
/// (1 × N): chromaticity by XYZtoxyY's formula, CCT and Duv by
/// QZLUtil_XYZToCCTDuv, CIEDE2000 of the Lab values (QZLUtil_XYZToLab),
/// delta E plus by QZL_deltaEPlus(reference, estimate, lux), the ratio of
/// the estimated Y to the reference's lux (the estimate's Y is in lux; NaN
/// where the lux is 0) and the lux error, 100 x (ratio - 1) percent, and a
/// pass where delta E plus is a number no larger than `limit` and, when
/// `maxLuxError` is a number, the lux error is a number no larger than it
/// either way. `labels` (one per sample, or empty for "sample I") name the
/// samples. Throws CommandError (bad input) when the shapes do not fit or
/// the library refuses an input, (no result) when storage is exhausted.
Evaluation evaluateSamples(const MatrixRef& referenceXYZ, const MatrixRef& lux,
                           const MatrixRef& estimateXYZ, double limit,
                           std::vector<std::string> labels,
                           double maxLuxError = std::numeric_limits<double>::quiet_NaN());

/// The verdict line: "PASS: all N samples are within delta E plus L" or
/// "FAIL: F of N samples above delta E plus L (K without an estimate or
/// result)", with " and lux error P %" / " or lux error P %" after L when
/// there is a lux limit.
std::string verdictLine(const Evaluation& evaluation);

/// The summary as a short aligned table for standard error: a line of
/// counts, mean, median, 95th percentile and maximum of delta E plus,
/// CIEDE2000 and the lux error's size (percent), and the worst samples. The first line starts with
/// `title`, the others are indented.
std::string summaryTable(const Evaluation& evaluation, const std::string& title);

/// The verdicts and figures of the same samples with and without the
/// calibration, side by side, as an aligned table for standard error (and
/// the report): verdict, passes, mean, p95 and maximum of delta E plus and
/// CIEDE2000. The first line starts with `title`.
std::string comparisonTable(const Evaluation& calibrated, const Evaluation& uncalibrated,
                            const std::string& title);

/// The summary as the JSON text of the document's "evaluation" member.
std::string summaryJSON(const Evaluation& evaluation);

/// The same up to the opening "[" of its "labels" (every sample's label,
/// which the table may not hold), for a writer that gives them (jsonString
/// each, separated by ", ") and "]}" itself.
std::string summaryJSONStart(const Evaluation& evaluation);

} // namespace quenzel::cli
