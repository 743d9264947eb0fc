/*
 * Guards both ends of a run: illuminances are vetted as they are read, and a computed result is
 * compared with the inputs it came from. writeChecked writes the result first, then has
 * newNonFiniteSamples list the samples that went bad in the computation, and requireOutcome turns
 * the job's own failures or that list into a CommandError. Matrices are indexed
 * data()[row][column] with one column per sample, so checking a sample means walking down its
 * column.
 */
#include "cli/jobs/Jobs.h"
#include "fileio/NumberText.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace quenzel::cli {

void warn(const CommonOptions& common, const std::string& message) {
    if (!common.quiet) {
        std::fprintf(stderr, "quenzel: %s: warning: %s\n", runningJob().name.c_str(),
                     message.c_str());
    }
}

Result withLabels(Result result, const Samples& samples) {
    result.labels = samples.labels;
    result.labelName = samples.labelName;
    return result;
}

void requireNonNegativeLux(const Samples& luxes) {
    for (uint64_t j = 0; j < luxes.matrix->numCols(); ++j) {
        const double value = luxes.matrix->data()[0][j];
        // NaN fails both tests and so passes; -infinity is reported as negative, since that is
        // asked first.
        if (value < 0 || std::isinf(value)) {
            throw CommandError(kBadInput, luxes.source + ": " + luxes.describe(j) + ": lux " +
                                              shortest(value) +
                                              (value < 0 ? " is negative" : " is not finite") +
                                              "; an illuminance is a finite number of 0 or more");
        }
    }
}

MatrixRef readLux(const std::string& text, uint64_t samples, const LayoutRequest& layout,
                  const ReadOptions& read) {
    // An illuminance below 0 is no measurement (0 is a light that is off);
    // the weighting would read it as the lowest lux and give a result. An
    // infinite one is none either: the weighting would give NaN, where 1e9
    // has a result (NaN stays a missing measurement).
    double lux = 0;
    // Text that parses as a number is never opened as a file. A file's matrix keeps its own column
    // count, which is not compared with `samples` here; requireSameLights does that for a
    // reference.
    if (!parseNumber(text, lux)) {
        const Samples luxes = readSamples(text, kLux, layout, read);
        requireNonNegativeLux(luxes);
        return luxes.matrix;
    }
    if (lux < 0 || std::isinf(lux)) {
        throw CommandError(kBadInput, "--lux " + text + (lux < 0 ? ": negative" : ": not finite") +
                                          "; an illuminance is a finite number of 0 or more");
    }
    MatrixRef luxes = Matrix::initWithRows(1, samples);
    if (!luxes) {
        throw std::bad_alloc();
    }
    for (uint64_t j = 0; j < samples; ++j) {
        luxes->data()[0][j] = lux;
    }
    return luxes;
}

// The indices ascend, so front() is the first bad sample. If column 4 of the result holds NaN, 4
// is listed when column 4 of every input is finite, and left out when one input holds NaN there.
// An input with more than one column needs at least as many as the result.
std::vector<uint64_t> newNonFiniteSamples(const std::vector<MatrixRef>& inputs,
                                          const Matrix& result) {
    std::vector<uint64_t> samples;
    for (uint64_t j = 0; j < result.numCols(); ++j) {
        bool resultNonFinite = false;
        for (uint64_t i = 0; i < result.numRows(); ++i) {
            resultNonFinite = resultNonFinite || !std::isfinite(result.data()[i][j]);
        }
        if (!resultNonFinite) {
            continue; // the inputs (a spectrum's hundreds of values) need no look
        }
        bool inputNonFinite = false;
        for (const MatrixRef& input : inputs) {
            // A one-sample input (a lux for all) counts for every sample.
            const uint64_t column = input->numCols() == 1 ? 0 : j;
            for (uint64_t i = 0; i < input->numRows(); ++i) {
                inputNonFinite = inputNonFinite || !std::isfinite(input->data()[i][column]);
            }
        }
        if (resultNonFinite && !inputNonFinite) {
            samples.push_back(j);
        }
    }
    return samples;
}

void requireOutcome(const std::string& job, uint64_t samples, uint64_t failed,
                    const std::string& failure, uint64_t newNonFinite, const std::string& first,
                    bool firstNaN, const std::string& source, const std::string& hint) {
    const std::string of = " of " + std::to_string(samples) + " samples ";
    // Failures come first and end the check: a sample the job isolated as NaN can be counted in
    // `newNonFinite` too, and would otherwise be reported as an unexplained NaN.
    if (failed != 0) {
        throw CommandError(kNoResult, job + ": " + std::to_string(failed) + of + failure);
    }
    if (newNonFinite != 0) {
        throw CommandError(kNoResult, job + ": " + std::to_string(newNonFinite) + of + "gave " +
                                          (firstNaN ? "NaN" : "infinity") +
                                          " from numbers (first " + first + " of " + source + ")" +
                                          hint);
    }
}

bool holdsNaN(const Matrix& result, uint64_t sample) {
    bool nan = false;
    for (uint64_t i = 0; i < result.numRows(); ++i) {
        nan = nan || std::isnan(result.data()[i][sample]);
    }
    return nan;
}

void writeChecked(const Result& result, const OutputOptions& output,
                  const std::vector<MatrixRef>& inputs, const Samples& primary,
                  const std::vector<uint64_t>& failed, const std::string& failure,
                  const std::string& hint) {
    // Written before the checks can throw, so the good samples reach the output even when the job
    // ends with an error.
    writeResult(result, output);
    const std::vector<uint64_t> samples = newNonFiniteSamples(inputs, *result.matrix);
    // front() of an empty vector is undefined, so a first sample is described only when there is
    // one.
    const bool any = !samples.empty();
    requireOutcome(result.job, result.matrix->numCols(), failed.size(), failure, samples.size(),
                   any ? primary.describe(samples.front()) : std::string(),
                   any && holdsNaN(*result.matrix, samples.front()), primary.source, hint);
}

} // namespace quenzel::cli
