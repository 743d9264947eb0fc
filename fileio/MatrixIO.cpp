/*
 * Turns a Result into text, either one JSON document or CSV in one of two layouts, and writes it
 * through an AtomicFile that is committed after the last piece. The JSON text is built whole in
 * one string, while CSV goes out in pieces as it grows. Both read the matrix as rows of quantities
 * and columns of samples, so the text of one sample takes one value from each row. The exported
 * JSON pieces are the ones the document here is built from, so a caller that joins them in the
 * same order gets the same structure. The summary's figures come from a sorted copy of each row,
 * with NaN taken out first.
 */
#include "fileio/MatrixIO.h"

#include "fileio/AtomicFile.h"
#include "fileio/NumberText.h"
#include "fileio/UntrustedText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace quenzel::cli {

namespace {

// NaN is null; ±infinity is 1e999 and -1e999, numbers beyond the range of
// doubles that JSON readers (Python's json, JavaScript's JSON.parse) read as
// ±infinity, so that the two stay apart and the document stays valid.
void appendJSONNumber(std::string& text, double value) {
    if (std::isnan(value)) {
        text += "null";
    } else if (std::isinf(value)) {
        text += value > 0 ? "1e999" : "-1e999";
    } else {
        // Finite values only: for the others appendShortest writes "nan" or "inf", which are not
        // JSON numbers.
        appendShortest(text, value);
    }
}

// Well-formed UTF-8 whatever the input's bytes (a byte that is not is
// U+FFFD), so that the document parses.
void appendJSONString(std::string& text, const std::string& value) {
    text += '"';
    for (const char c : validUTF8(value)) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            text += buffer;
        } else {
            text += c;
        }
    }
    text += '"';
}

void appendJSONStrings(std::string& text, const std::vector<std::string>& values) {
    text += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        text += i ? ", " : "";
        appendJSONString(text, values[i]);
    }
    text += ']';
}

// "count" includes the NaN values while the four figures leave them out: five values of which two
// are NaN give a count of 5 and a nan_count of 2. When all are NaN, the figures are NaN themselves
// and come out as null.
void appendSummary(std::string& text, const double* values, uint64_t count) {
    const Figures figures = summarise(values, count);
    text += "{\"count\": " + std::to_string(count);
    const std::pair<const char*, double> keyed[] = {{"mean", figures.mean},
                                                    {"median", figures.median},
                                                    {"p95", figures.p95},
                                                    {"max", figures.max}};
    for (const auto& [key, value] : keyed) {
        text += ", \"" + std::string(key) + "\": ";
        appendJSONNumber(text, value);
    }
    text += ", \"nan_count\": " + std::to_string(figures.nanCount) + "}";
}

// Neither the layout nor the header flag is read here: the values are one array per sample in
// either case.
std::string json(const Result& result) {
    const Matrix& m = *result.matrix;
    std::string text = jsonDocumentStart(result.job, result.names);
    if (!result.labels.empty()) {
        text += jsonLabelsStart(result.labelName);
        for (size_t i = 0; i < result.labels.size(); ++i) {
            text += i ? ", " : "";
            appendJSONString(text, result.labels[i]);
        }
        text += ']';
    }
    text += jsonValuesStart(m.numCols());
    for (uint64_t j = 0; j < m.numCols(); ++j) {
        text += j ? ", " : "";
        appendJSONSample(text, m, j);
    }
    text += ']';
    // The value is added as it stands, so it must already be JSON text; only the key is quoted and
    // escaped.
    for (const auto& [key, value] : result.members) {
        text += jsonMember(key, value);
    }
    if (result.summary) {
        text += ", \"summary\": {";
        // Each row of the matrix is one quantity's run of numCols() values, and names needs an
        // entry for every row.
        for (uint64_t i = 0; i < m.numRows(); ++i) {
            text += jsonSummaryEntry(i == 0, result.names[i], m.data()[i], m.numCols());
        }
        text += '}';
    }
    text += "}\n";
    return text;
}

// A text field as CSV: in quotes (a quote doubled) when it holds a comma or
// a quote, so that it reads back as it is.
void appendCSVText(std::string& text, const std::string& field) {
    if (field.find_first_of(",\"") == std::string::npos) {
        text += field;
        return;
    }
    // The field Clear, "wide" becomes "Clear, ""wide""".
    text += '"';
    for (const char c : field) {
        if (c == '"') {
            text += '"';
        }
        text += c;
    }
    text += '"';
}

// The CSV text in pieces of about a megabyte, handed to `write`.
template <typename Write> void csv(const Result& result, bool header, const Write& write) {
    const Matrix& m = *result.matrix;
    std::string text;
    // Below the limit this does nothing, so a piece can exceed 1,048,576 bytes by whatever was
    // added since the last call. The text is cleared right after `write` returns, so `write` must
    // be done with the reference by then.
    const auto flush = [&](bool always) {
        if (always || text.size() > (1u << 20)) {
            write(text);
            text.clear();
        }
    };
    // Labels are looked up by sample index, so when there are any there must be one for each
    // column of the matrix.
    const bool labelled = !result.labels.empty();
    if (result.layout == Layout::SamplesAsRows) {
        if (header) {
            text += csvHeaderLine(result.names, labelled ? &result.labelName : nullptr);
        }
        for (uint64_t j = 0; j < m.numCols(); ++j) {
            appendSampleLine(text, m, j, labelled ? &result.labels[j] : nullptr);
            flush(false);
        }
    } else {
        if (header) {
            for (uint64_t j = 0; j < m.numCols(); ++j) {
                if (j) {
                    text += ',';
                }
                if (labelled) {
                    appendCSVText(text, result.labels[j]);
                } else {
                    text += 's';
                    // Samples without labels are numbered from 1: column 0 is s1.
                    text += std::to_string(j + 1);
                }
                // In this layout a line has a field for every sample, so the size is checked after
                // each field; checking per line would let a whole line gather in memory.
                flush(false);
            }
            text += '\n';
        }
        for (uint64_t i = 0; i < m.numRows(); ++i) {
            for (uint64_t j = 0; j < m.numCols(); ++j) {
                if (j) {
                    text += ',';
                }
                appendShortest(text, m.data()[i][j]);
                flush(false);
            }
            text += '\n';
        }
    }
    // Hands over what is left below the limit; `write` is called here even when the text is empty.
    flush(true);
}

} // namespace

std::string jsonString(const std::string& value) {
    std::string text;
    appendJSONString(text, value);
    return text;
}

std::string jsonNumber(double value) {
    std::string text;
    appendJSONNumber(text, value);
    return text;
}

// Leaves the object open. The pieces that follow begin with a comma, so they are valid only after
// this one.
std::string jsonDocumentStart(const std::string& job, const std::vector<std::string>& names) {
    std::string text = "{\"job\": ";
    appendJSONString(text, job);
    text += ", \"columns\": ";
    appendJSONStrings(text, names);
    return text;
}

// Leaves the array open: the caller adds the labels and the closing bracket.
std::string jsonLabelsStart(const std::string& labelName) {
    std::string text = ", \"label_column\": ";
    appendJSONString(text, labelName);
    return text + ", \"labels\": [";
}

// The number of samples stands before the values, so a writer working in blocks must know the
// total before its first block.
std::string jsonValuesStart(uint64_t samples) {
    return ", \"samples\": " + std::to_string(samples) + ", \"values\": [";
}

void appendJSONSample(std::string& text, const Matrix& matrix, uint64_t sample) {
    text += '[';
    for (uint64_t i = 0; i < matrix.numRows(); ++i) {
        text += i ? ", " : "";
        appendJSONNumber(text, matrix.data()[i][sample]);
    }
    text += ']';
}

std::string jsonMember(const std::string& key, const std::string& value) {
    std::string text = ", ";
    appendJSONString(text, key);
    return text + ": " + value;
}

// The separator goes before the entry, so `first` must be true for exactly the first one.
std::string jsonSummaryEntry(bool first, const std::string& name, const double* values,
                             uint64_t count) {
    std::string text = first ? "" : ", ";
    appendJSONString(text, name);
    text += ": ";
    appendSummary(text, values, count);
    return text;
}

Figures summarise(const double* values, uint64_t count) {
    // The other overload reorders its argument, so it gets a copy and the caller's row keeps its
    // order.
    return summarise(std::vector<double>(values, values + count));
}

Figures summarise(std::vector<double> sorted) {
    const uint64_t count = sorted.size();
    // NaN must go before the sort, since it compares false with everything and breaks the ordering
    // std::sort relies on. `count` was taken earlier, so the difference in size is the number of
    // NaN.
    std::erase_if(sorted, [](double v) { return std::isnan(v); });
    std::sort(sorted.begin(), sorted.end());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Figures figures{nan, nan, nan, nan, count - sorted.size()};
    // With nothing left, size() - 1 would wrap around and back() would have no element to return.
    if (sorted.empty()) {
        return figures;
    }
    // Linear interpolation between the order statistics.
    const auto percentile = [&](double fraction) {
        // For 1, 2, 3, 10 the 95th percentile lies at position 0.95 × 3 = 2.85, between 3 and 10,
        // and is 3 + 0.85 × 7 = 8.95; the median lies at 1.5 and is 2.5. The cap on `above` keeps
        // a single value from reading past the end.
        const double position = fraction * static_cast<double>(sorted.size() - 1);
        const auto below = static_cast<size_t>(std::floor(position));
        const size_t above = std::min(below + 1, sorted.size() - 1);
        return sorted[below] +
               (position - static_cast<double>(below)) * (sorted[above] - sorted[below]);
    };
    // Adding in sorted order makes the mean independent of the order of the samples, rounding
    // included.
    double sum = 0;
    for (const double v : sorted) {
        sum += v;
    }
    figures.mean = sum / static_cast<double>(sorted.size());
    figures.median = percentile(0.5);
    figures.p95 = percentile(0.95);
    figures.max = sorted.back();
    return figures;
}

std::string csvHeaderLine(const std::vector<std::string>& names, const std::string* labelName) {
    std::string text;
    if (labelName) {
        appendCSVText(text, *labelName);
        text += ',';
    }
    // A name may come from the user's header ("Clear, wide"): quoted as a
    // label is, so that the header keeps one field per column.
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) {
            text += ',';
        }
        appendCSVText(text, names[i]);
    }
    return text + '\n';
}

void appendSampleLine(std::string& text, const Matrix& matrix, uint64_t sample,
                      const std::string* label) {
    if (label) {
        appendCSVText(text, *label);
        text += ',';
    }
    // Numbers gather in a buffer on the stack and go into `text` a few
    // hundred bytes at a time, not one append per field.
    char buffer[16 * (kShortestRoom + 1)];
    char* out = buffer;
    for (uint64_t i = 0; i < matrix.numRows(); ++i) {
        // The room asked for is a comma, the kShortestRoom bytes writeShortest may touch, and the
        // line end, which is written after the loop without a check of its own.
        if (out + kShortestRoom + 2 > buffer + sizeof buffer) {
            text.append(buffer, out);
            out = buffer;
        }
        if (i) {
            *out++ = ',';
        }
        out = writeShortest(out, matrix.data()[i][sample]);
    }
    *out++ = '\n';
    text.append(buffer, out);
}

// The header is written when either the result or the options ask for it. commit comes last, so an
// exception while the text is built or written skips it.
void writeResult(const Result& result, const OutputOptions& options) {
    AtomicFile file(options.path);
    if (options.format == Format::JSON) {
        file.write(json(result));
    } else {
        csv(result, result.header || options.header,
            [&](const std::string& text) { file.write(text); });
    }
    file.commit();
}

} // namespace quenzel::cli
