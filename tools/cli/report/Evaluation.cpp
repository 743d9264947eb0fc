/*
 * Scores XYZ estimates against reference measurements, reduces the scores to a summary and writes
 * it as text or JSON. evaluationRows() turns a block of samples into a table with one column per
 * sample. EvaluationSummary takes such tables in sample order and keeps the metric columns, the
 * counts and, through WorstSamples, the few worst samples. Its evaluation() produces the
 * Evaluation that the text and JSON functions read. evaluateSamples() sends a complete set through
 * the same path as a single block, then puts the full table and labels back into the result.
 */
#include "cli/report/Evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "cli/report/Chromaticity.h"
#include "fileio/CommandError.h"
#include "fileio/NumberText.h"
#include "fileio/UntrustedText.h"

namespace quenzel::cli {

namespace {

std::string figuresJSON(const Figures& f) {
    return "{\"mean\": " + jsonNumber(f.mean) + ", \"median\": " + jsonNumber(f.median) +
           ", \"p95\": " + jsonNumber(f.p95) + ", \"max\": " + jsonNumber(f.max) + "}";
}

// Copies whole rows across all columns of `from`. `to` must have at least as many columns, and
// both row ranges must exist, since nothing is checked here.
void copyRows(const Matrix& from, uint64_t fromRow, Matrix& to, uint64_t toRow, uint64_t rows) {
    for (uint64_t r = 0; r < rows; ++r) {
        std::copy(from.data()[fromRow + r], from.data()[fromRow + r] + from.numCols(),
                  to.data()[toRow + r]);
    }
}

} // namespace

const std::vector<std::string>& evaluationRowNames() {
    // The order must follow EvaluationRow, because a name's position is its row number. Case
    // matters: ref_X is a tristimulus value, ref_x a chromaticity coordinate.
    static const std::vector<std::string> names = {
        "ref_X",   "ref_Y",  "ref_Z",  "lux",     "est_X",     "est_Y",   "est_Z",
        "ref_x",   "ref_y",  "est_x",  "est_y",   "ref_CCT",   "ref_Duv", "est_CCT",
        "est_Duv", "dE2000", "dEplus", "Y_ratio", "lux_error", "pass"};
    return names;
}

MatrixRef evaluationRows(const MatrixRef& referenceXYZ, const MatrixRef& lux,
                         const MatrixRef& estimateXYZ, double limit, double maxLuxError) {
    const std::string& job = runningJob().name;
    const uint64_t n = referenceXYZ ? referenceXYZ->numCols() : 0;
    // The null tests come first, so the size tests after them do not dereference a null matrix.
    // `n` is 0 when the reference is null, which this condition rejects as well.
    if (!referenceXYZ || !estimateXYZ || !lux || referenceXYZ->numRows() != 3 ||
        estimateXYZ->numRows() != 3 || lux->numRows() != 1 || estimateXYZ->numCols() != n ||
        lux->numCols() != n) {
        const auto shape = [](const MatrixRef& m) {
            return m ? std::to_string(m->numRows()) + " x " + std::to_string(m->numCols())
                     : std::string("none");
        };
        throw CommandError(kBadInput, job + ": the reference XYZ (" + shape(referenceXYZ) +
                                          "), its lux (" + shape(lux) + ") and the estimate (" +
                                          shape(estimateXYZ) +
                                          ") must be 3 x N, 1 x N and 3 x N with the same N");
    }
    const std::string context = "the reference and the estimate";
    MatrixRef cctReference =
        callLibrary(context, [&] { return QZLUtil_XYZToCCTDuv(referenceXYZ); });
    MatrixRef cctEstimate = callLibrary(context, [&] { return QZLUtil_XYZToCCTDuv(estimateXYZ); });
    // If either Lab conversion gives null, that null becomes the result of this call and
    // computeDeltaE2000 is not reached. The results are dereferenced further down without another
    // test, so this code relies on callLibrary to return a matrix or throw.
    MatrixRef de2000 = callLibrary(context, [&] {
        MatrixRef a = QZLUtil_XYZToLab(referenceXYZ), b = QZLUtil_XYZToLab(estimateXYZ);
        return a && b ? computeDeltaE2000(a, b) : nullptr;
    });
    MatrixRef dePlus =
        callLibrary(context, [&] { return QZL_deltaEPlus(referenceXYZ, estimateXYZ, lux); });
    const Locus reference = chromaticities(referenceXYZ);
    const Locus estimate = chromaticities(estimateXYZ);

    // The table is allocated after all the metrics exist, so a failure in any of them leaves no
    // partly filled table.
    MatrixRef rows = Matrix::initWithRows(kEvaluationRows, n);
    if (!rows) {
        throw CommandError(kNoResult, job + ": no result (out of memory)");
    }
    Matrix& t = *rows;
    // Copying several rows at once relies on neighbouring enum values: kRefX, kRefY and kRefZ must
    // stay consecutive, as must each CCT and its Duv. Reordering the enum without changing these
    // calls would put values into the wrong rows.
    copyRows(*referenceXYZ, 0, t, kRefX, 3);
    copyRows(*lux, 0, t, kLuxRow, 1);
    copyRows(*estimateXYZ, 0, t, kEstX, 3);
    std::copy(reference.x.begin(), reference.x.end(), t.data()[kRefx]);
    std::copy(reference.y.begin(), reference.y.end(), t.data()[kRefy]);
    std::copy(estimate.x.begin(), estimate.x.end(), t.data()[kEstx]);
    std::copy(estimate.y.begin(), estimate.y.end(), t.data()[kEsty]);
    copyRows(*cctReference, 0, t, kRefCCT, 2);
    copyRows(*cctEstimate, 0, t, kEstCCT, 2);
    copyRows(*de2000, 0, t, kDE2000, 1);
    copyRows(*dePlus, 0, t, kDEPlus, 1);
    // NaN stands for no lux limit. It needs this explicit test because a comparison with NaN is
    // false and would fail every sample.
    const bool luxLimit = !std::isnan(maxLuxError);
    for (uint64_t j = 0; j < n; ++j) {
        // A dark reference gives no ratio, rather than an infinite one.
        const double referenceLux = t.data()[kLuxRow][j];
        const double ratio = referenceLux != 0 ? t.data()[kEstY][j] / referenceLux
                                               : std::numeric_limits<double>::quiet_NaN();
        t.data()[kYRatio][j] = ratio;
        // A signed percentage: an estimate of 190 against a reference of 200 lux has the ratio
        // 0.95 and an error of about -5. A NaN ratio carries through to a NaN error.
        t.data()[kLuxError][j] = 100 * (ratio - 1);
        const double d = t.data()[kDEPlus][j];
        // The size of the error counts, so too bright and too dark are treated alike. With a limit
        // set, a dark reference's NaN error fails the comparison and thus the sample.
        const bool luxPass = !luxLimit || std::fabs(t.data()[kLuxError][j]) <= maxLuxError;
        // Both limits are inclusive. The result is stored as exactly 1.0 or 0.0, which is why
        // later code can compare it with 1.0.
        t.data()[kPass][j] = !std::isnan(d) && d <= limit && luxPass ? 1.0 : 0.0;
    }
    return rows;
}

namespace {

// Worse first, as WorstSamples orders them.
bool worse(const WorstSamples::Sample& a, const WorstSamples::Sample& b) {
    // NaN must be ranked before the numeric comparison. It is neither larger nor smaller than a
    // number, so comparing it directly would break the consistent ordering that the sort functions
    // require.
    if (std::isnan(a.deltaEPlus) != std::isnan(b.deltaEPlus)) {
        return std::isnan(a.deltaEPlus);
    }
    if (!std::isnan(a.deltaEPlus) && a.deltaEPlus != b.deltaEPlus) {
        return a.deltaEPlus > b.deltaEPlus;
    }
    // The index settles ties, so samples with different indices have a definite order. For
    // example, NaN at index 7 comes first, then 4.2 at index 3, 4.2 at index 9 and 1.0 at index 1.
    return a.index < b.index;
}

} // namespace

// Finds the block's own worst samples, fills in their details, then merges them with the samples
// kept so far and cuts the list to `most_`. `first` is the index of the block's column 0 among all
// samples.
void WorstSamples::add(const Matrix& rows, uint64_t first,
                       const std::function<std::string(uint64_t)>& label) {
    const uint64_t n = rows.numCols();
    const double* d = rows.data()[kDEPlus];
    const double* pass = rows.data()[kPass];
    // The block's worst beside the worst so far; their rows and labels are
    // kept, the others' not.
    std::vector<Sample> candidates;
    // Once the list is full, a new sample matters only if it is worse than the mildest one kept.
    // That is the last element, since `samples_` is sorted worst first.
    const bool full = samples_.size() == most_;
    for (uint64_t j = 0; j < n; ++j) {
        // Row values and label stay empty for now, so samples that drop out cost neither a copy of
        // their column nor a label call.
        Sample candidate{first + j, d[j], {}, {}};
        // With `most_` at 0 the empty list already counts as full. The test of `most_` then keeps
        // back() from being called on an empty vector.
        if ((!failuresOnly_ || pass[j] != 1.0) &&
            (!full || (most_ > 0 && worse(candidate, samples_.back())))) {
            candidates.push_back(std::move(candidate));
        }
    }
    const size_t kept = std::min(most_, candidates.size());
    // Only the first `kept` places need to be in order, which takes less work than sorting all of
    // a large block's candidates.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept),
                      candidates.end(), worse);
    candidates.resize(kept);
    for (Sample& s : candidates) {
        // Turns the index among all samples back into a column of this block.
        const uint64_t j = s.index - first;
        s.rows.reserve(kEvaluationRows);
        for (uint64_t r = 0; r < kEvaluationRows; ++r) {
            // The values are copied, so a kept sample does not depend on the block's matrix after
            // this call.
            s.rows.push_back(rows.data()[r][j]);
        }
        s.label = label(j);
    }
    // At most twice `most_` samples meet here. With a limit of 5, five kept samples and two new
    // ones make seven, which are sorted together and cut back to five.
    for (Sample& s : samples_) {
        candidates.push_back(std::move(s));
    }
    std::sort(candidates.begin(), candidates.end(), worse);
    candidates.resize(std::min(most_, candidates.size()));
    samples_ = std::move(candidates);
}

// The limits are stored for reporting only. Pass or fail is already decided in the rows, so these
// must be the limits that were given to evaluationRows.
EvaluationSummary::EvaluationSummary(double limit, double maxLuxError)
    : limit_(limit), maxLuxError_(maxLuxError) {}

// Blocks must arrive in sample order, because a sample's index comes from the number of samples
// added before it.
void EvaluationSummary::add(const Matrix& rows, const std::function<std::string(uint64_t)>& label) {
    const uint64_t n = rows.numCols();
    const double* d = rows.data()[kDEPlus];
    const double* luxError = rows.data()[kLuxError];
    deltaEPlus_.append(d, n);
    deltaE2000_.append(rows.data()[kDE2000], n);
    for (uint64_t j = 0; j < n; ++j) {
        // Stores the size without the sign, so that errors of -5 and +5 average to 5 instead of
        // cancelling to 0.
        luxErrorSize_.push_back(std::fabs(luxError[j]));
        // Each comparison adds 1 when true and 0 when false. A sample without a result is counted
        // below and also among the failures, since evaluationRows does not let a NaN pass.
        passed_ += rows.data()[kPass][j] == 1.0;
        withoutResult_ += std::isnan(d[j]);
    }
    // `count_` must still hold the old total here, as it is the index of this block's first
    // sample. After a block of 100, column 0 of the next one becomes sample 100.
    worst_.add(rows, count_, label);
    count_ += n;
}

// These are positions among all samples added, not columns of the small table that evaluation()
// builds.
std::vector<uint64_t> EvaluationSummary::worstSamples() const {
    std::vector<uint64_t> samples;
    for (const WorstSamples::Sample& w : worst_.samples()) {
        samples.push_back(w.index);
    }
    return samples;
}

// Works on copies of the stored columns and leaves the summary unchanged, so more blocks can be
// added afterwards.
Evaluation EvaluationSummary::evaluation() const {
    Evaluation e;
    e.limit = limit_;
    e.maxLuxError = maxLuxError_;
    e.count = count_;
    e.passed = passed_;
    e.withoutResult = withoutResult_;
    // One column at a time in one piece, sorted in place.
    const auto figures = [](const ChunkedColumn<double>& column) {
        // The chunks are joined because summarise takes one vector. Reserving the full size first
        // avoids growth while copying, and the vector is released before the next column is built.
        std::vector<double> values;
        values.reserve(column.size());
        column.forEachChunk([&](const double* chunk, size_t count) {
            values.insert(values.end(), chunk, chunk + count);
        });
        return summarise(std::move(values));
    };
    e.deltaEPlus = figures(deltaEPlus_);
    e.deltaE2000 = figures(deltaE2000_);
    e.luxError = figures(luxErrorSize_);
    const std::vector<WorstSamples::Sample>& worst = worst_.samples();
    e.table = Matrix::initWithRows(kEvaluationRows, worst.size());
    if (!e.table) {
        throw CommandError(kNoResult, runningJob().name + ": no result (out of memory)");
    }
    // Turns each kept sample back into a table column. The columns are already worst first, so
    // `worst` is simply 0, 1 and so on, while `worstIndex` holds the original position: the worst
    // sample at index 41 has `worst` 0 and `worstIndex` 41.
    for (uint64_t k = 0; k < worst.size(); ++k) {
        for (uint64_t r = 0; r < kEvaluationRows; ++r) {
            e.table->data()[r][k] = worst[k].rows[r];
        }
        e.labels.push_back(worst[k].label);
        e.worst.push_back(k);
        e.worstIndex.push_back(worst[k].index);
    }
    return e;
}

Evaluation evaluateSamples(const MatrixRef& referenceXYZ, const MatrixRef& lux,
                           const MatrixRef& estimateXYZ, double limit,
                           std::vector<std::string> labels, double maxLuxError) {
    MatrixRef table = evaluationRows(referenceXYZ, lux, estimateXYZ, limit, maxLuxError);
    const uint64_t n = table->numCols();
    // Empty labels ask for generated names. Any other count must match the samples exactly,
    // because labels are looked up by column.
    if (!labels.empty() && labels.size() != n) {
        throw CommandError(kBadInput, runningJob().name + ": " + std::to_string(labels.size()) +
                                          " sample names for " + std::to_string(n) + " samples");
    }
    if (labels.empty()) {
        for (uint64_t j = 0; j < n; ++j) {
            labels.push_back("sample " + std::to_string(j + 1));
        }
    }
    EvaluationSummary summary(limit, maxLuxError);
    // The callback reads `labels` by reference, so this must run before they are moved into the
    // result.
    summary.add(*table, [&](uint64_t j) { return labels[j]; });
    // The whole table, which the worst index.
    Evaluation e = summary.evaluation();
    // With the full table and labels in place, a column number is the sample's index again.
    // `worst` must therefore change from positions in the small table to sample indices, and
    // `worstIndex` becomes the same list.
    e.table = std::move(table);
    e.labels = std::move(labels);
    e.worst = summary.worstSamples();
    e.worstIndex = e.worst;
    return e;
}

std::string verdictLine(const Evaluation& e) {
    const std::string limit = "delta E plus " + shortest(e.limit);
    const std::string luxLimit =
        e.hasLuxLimit() ? "lux error " + shortest(e.maxLuxError) + " %" : std::string();
    if (e.allPass()) {
        return "PASS: " +
               std::string(e.count == 1 ? "the sample is"
                                        : "all " + std::to_string(e.count) + " samples are") +
               " within " + limit + (luxLimit.empty() ? "" : " and " + luxLimit);
    }
    // The failure count includes samples without a result, so the number in brackets is a part of
    // it and not an addition to it.
    std::string line = "FAIL: " + std::to_string(e.count - e.passed) + " of " +
                       std::to_string(e.count) + " samples above " + limit +
                       (luxLimit.empty() ? "" : " or " + luxLimit);
    if (e.withoutResult > 0) {
        line += " (" + std::to_string(e.withoutResult) + " without an estimate or result)";
    }
    return line;
}

// Only the calibrated evaluation's limit is printed, so both evaluations should have been made
// with the same one.
std::string comparisonTable(const Evaluation& calibrated, const Evaluation& uncalibrated,
                            const std::string& title) {
    const auto verdict = [](const Evaluation& e) {
        return std::string(e.allPass() ? "PASS" : "FAIL") + " (" + std::to_string(e.passed) +
               " of " + std::to_string(e.count) + " pass)";
    };
    // snprintf cuts a line to this buffer's size. The title is added directly to the string and is
    // not bound by it.
    char line[160];
    std::string text = title + "calibrated against uncalibrated, limit delta E plus " +
                       shortest(calibrated.limit) + "\n";
    std::snprintf(line, sizeof line, "  %-14s %-22s %s\n", "", "calibrated", "uncalibrated");
    text += line;
    std::snprintf(line, sizeof line, "  %-14s %-22s %s\n", "verdict", verdict(calibrated).c_str(),
                  verdict(uncalibrated).c_str());
    text += line;
    // Pointers to members let one loop read the same figure from both evaluations, so the two
    // columns of a line cannot show different statistics.
    const std::pair<const char*, Figures Evaluation::*> metrics[] = {
        {"dE plus", &Evaluation::deltaEPlus}, {"dE2000", &Evaluation::deltaE2000}};
    for (const auto& [name, figures] : metrics) {
        const std::pair<const char*, double Figures::*> statistics[] = {
            {"mean", &Figures::mean}, {"p95", &Figures::p95}, {"max", &Figures::max}};
        for (const auto& [statistic, value] : statistics) {
            std::snprintf(line, sizeof line, "  %-14s %-22s %s\n",
                          (std::string(name) + " " + statistic).c_str(),
                          fixed((calibrated.*figures).*value, 4).c_str(),
                          fixed((uncalibrated.*figures).*value, 4).c_str());
            text += line;
        }
    }
    return text;
}

std::string summaryTable(const Evaluation& e, const std::string& title) {
    char line[160];
    std::string text;
    const std::string prefix = "  ";
    const std::string luxLimit =
        e.hasLuxLimit() ? ", lux error " + shortest(e.maxLuxError) + " %" : std::string();
    // The casts make the counts match %llu, whatever type uint64_t is on the platform. The rate is
    // worked out in doubles, so 9 passes of 12 print as 75.0 % and not as an integer quotient of
    // 0.
    std::snprintf(line, sizeof line,
                  "%s%llu sample%s, %llu pass (%.1f %%), limit delta E plus %s%s\n", title.c_str(),
                  static_cast<unsigned long long>(e.count), e.count == 1 ? "" : "s",
                  static_cast<unsigned long long>(e.passed),
                  100.0 * static_cast<double>(e.passed) / static_cast<double>(e.count),
                  shortest(e.limit).c_str(), luxLimit.c_str());
    text += line;
    std::snprintf(line, sizeof line, "%s%-9s %9s %9s %9s %9s\n", prefix.c_str(), "", "mean",
                  "median", "p95", "max");
    text += line;
    const std::pair<const char*, const Figures*> rows[] = {
        {"dE plus", &e.deltaEPlus}, {"dE2000", &e.deltaE2000}, {"lux err %", &e.luxError}};
    for (const auto& [name, f] : rows) {
        std::snprintf(line, sizeof line, "%s%-9s %9s %9s %9s %9s\n", prefix.c_str(), name,
                      fixed(f->mean, 4).c_str(), fixed(f->median, 4).c_str(),
                      fixed(f->p95, 4).c_str(), fixed(f->max, 4).c_str());
        text += line;
    }
    std::string worst;
    // `worst` indexes this evaluation's own table and labels, so the loop works whether they hold
    // all samples or just the worst. The list is not limited to failures, hence the mark on those
    // that do fail.
    for (const uint64_t j : e.worst) {
        const double d = e.table->data()[kDEPlus][j];
        // Labels come from the input's header or label column: never raw
        // on a terminal.
        worst += (worst.empty() ? "" : "; ") + forTerminal(e.labels[j]) + " " +
                 (std::isnan(d) ? std::string("no result") : fixed(d, 4)) +
                 (e.passes(j) ? "" : " (fail)");
    }
    text += prefix + "worst: " + worst + "\n";
    return text;
}

// Ends inside the open labels array, so the caller must write the labels and the closing "]}" for
// the text to become valid JSON.
std::string summaryJSONStart(const Evaluation& e) {
    std::string text = "{\"verdict\": " + jsonString(e.allPass() ? "pass" : "fail") +
                       ", \"max_delta_e_plus\": " + jsonNumber(e.limit) +
                       ", \"max_lux_error_percent\": " + jsonNumber(e.maxLuxError) +
                       ", \"count\": " + std::to_string(e.count) +
                       ", \"passed\": " + std::to_string(e.passed) +
                       ", \"failed\": " + std::to_string(e.count - e.passed) + ", \"pass_rate\": " +
                       jsonNumber(static_cast<double>(e.passed) / static_cast<double>(e.count)) +
                       ", \"without_result\": " + std::to_string(e.withoutResult) +
                       ", \"dEplus\": " + figuresJSON(e.deltaEPlus) +
                       ", \"dE2000\": " + figuresJSON(e.deltaE2000) +
                       ", \"lux_error_percent\": " + figuresJSON(e.luxError) + ", \"worst\": [";
    for (size_t k = 0; k < e.worst.size(); ++k) {
        // Two indices are in use: `j` finds the values in the table, while `worstIndex` gives the
        // position among all samples. The latter is written counting from 1, so index 41 appears
        // as sample 42.
        const uint64_t j = e.worst[k];
        text += std::string(k ? ", " : "") + "{\"sample\": " + std::to_string(e.worstIndex[k] + 1) +
                ", \"label\": " + jsonString(e.labels[j]) +
                ", \"dEplus\": " + jsonNumber(e.table->data()[kDEPlus][j]) +
                ", \"pass\": " + (e.passes(j) ? "true" : "false") + "}";
    }
    return text + "], \"labels\": [";
}

// Writes the labels held in `e`. They cover every sample in a result of evaluateSamples, but just
// the worst ones in a result taken directly from EvaluationSummary.
std::string summaryJSON(const Evaluation& e) {
    std::string text = summaryJSONStart(e);
    for (size_t j = 0; j < e.labels.size(); ++j) {
        text += (j ? ", " : "") + jsonString(e.labels[j]);
    }
    return text + "]}";
}

} // namespace quenzel::cli
