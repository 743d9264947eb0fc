/*
 * Turns parsed tables into the matrices and spectra sets the library computes on, refusing input
 * that could be read wrongly. For samples, samplesOfTable checks for empty fields, lets layoutOf
 * settle the orientation, then either transposes the lines with takeRows or copies them straight
 * across. For spectra, readSpectraFile looks for a wavelength column and hands the table to
 * tabulatedSpectra, which resamples, or to spectraOnGrid, which takes the values as already on the
 * grid. The checks run before storage for the result is allocated, and refusals are thrown as
 * CommandError with the source and, where known, the line and column.
 */
#include "fileio/Inputs.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "fileio/CommandError.h"
#include "fileio/NumberText.h"

namespace quenzel::cli {

// The inner lists are alternative spellings of one component, and the order of the components is
// the order of the matrix rows. layoutOf also uses these components to recognise a header that
// belongs to a different quantity.
const Quantity kXYZ{"XYZ", {3}, {{"X"}, {"Y"}, {"Z"}}, false, "X, Y, Z"};
const Quantity kLab{"Lab", {3}, {{"L", "L*"}, {"a", "a*"}, {"b", "b*"}}, false, "L*, a*, b*"};
const Quantity kxyY{"xyY", {3}, {{"x"}, {"y"}, {"Y"}}, false, "x, y, Y"};
const Quantity kLux{"lux", {1}, {{"lux", "lx", "illuminance"}}, false, "lux"};
// Counts have no component names, so headers are matched with mapChannels instead of
// mapComponents. Two channel counts are accepted, which makes a 4 x 5 table fit both layouts.
const Quantity kCounts{"counts", {4, 5}, {}, true, "counts of 4 or 5 channels"};

namespace {

// The header names the quantity completely: its columns are the quantity's
// components (or numbered channels of a count it has).
bool headerNames(const std::vector<std::string>& header, const Quantity& quantity) {
    // Without a header nothing is named, so the layout must come from a flag, a label column or
    // the shape.
    if (header.empty()) {
        return false;
    }
    if (!quantity.channelNames) {
        return mapComponents(header, quantity.components).ok();
    }
    // For counts, only numbered names settle the layout, and their number must be an accepted one:
    // ch1 to ch4 passes, ch1 to ch3 does not. Names that mapChannels accepts without numbers
    // return false here, though headerColumns still accepts them once the layout is known to be
    // rows.
    bool numbered = false;
    return mapChannels(header, numbered).ok() && numbered &&
           std::find(quantity.channels.begin(), quantity.channels.end(), header.size()) !=
               quantity.channels.end();
}

// The header's names where samples are rows: the matrix row of each column,
// or a refusal naming the file, the line and the column at fault.
HeaderMapping headerColumns(const Table& table, const Quantity& quantity, bool& numbered) {
    // On success columnOf[j] is the table column that feeds matrix row j. With the header Z, X, Y
    // for XYZ that gives 1, 2, 0. Each fault kind ends in a throw, so callers can use the mapping
    // unchecked.
    numbered = false;
    HeaderMapping mapping = quantity.channelNames
                                ? mapChannels(table.header, numbered)
                                : mapComponents(table.header, quantity.components);
    if (mapping.ok()) {
        return mapping;
    }
    const std::string where = table.source + ":" + std::to_string(table.headerLine);
    // Positions in the table are translated by fileColumn, so that messages point at the column
    // the user sees in the file rather than at the table's own index.
    const auto at = [&](uint64_t c) {
        return where + ":" + std::to_string(table.fileColumn(c)) + ": ";
    };
    const std::string what = quantity.channelNames ? "channel" : "column";
    const std::string expected = quantity.channelNames
                                     ? ""
                                     : "; expected " + quantity.shown +
                                           (quantity.components.size() > 1 ? " in any order" : "");
    switch (mapping.fault) {
    case HeaderMapping::kUnknown:
        throw CommandError(kBadInput, at(mapping.column) + "unknown column '" +
                                          table.header[mapping.column] + "'" + expected);
    case HeaderMapping::kRepeated:
        throw CommandError(kBadInput, at(mapping.column) + what + " '" +
                                          table.header[mapping.column] + "' repeats column " +
                                          std::to_string(table.fileColumn(mapping.other)) + " ('" +
                                          table.header[mapping.other] + "')" + expected);
    // What remains after unknown and repeated names is a component or channel that no column
    // supplies, so there is a line to name but no column.
    default:
        throw CommandError(kBadInput, where + ": no column " + mapping.missing + expected);
    }
}

std::string shape(const Table& table) {
    return std::to_string(table.rows) + " x " + std::to_string(table.cols) + " numbers";
}

std::string channelText(const Quantity& quantity) {
    std::string text;
    for (size_t i = 0; i < quantity.channels.size(); ++i) {
        text += (i == 0 ? "" : " or ") + std::to_string(quantity.channels[i]);
    }
    return text;
}

// Names the flags that would resolve an ambiguity: "--rows XYZ or --columns XYZ" where the
// subcommand reads several inputs, since a global flag would change the others as well.
std::string flagsText(const LayoutRequest& request, const std::string& input) {
    return request.perInput ? "--rows " + input + " or --columns " + input
                            : "--samples-as-rows or --samples-as-columns";
}

bool fits(const Quantity& quantity, uint64_t count) {
    return std::find(quantity.channels.begin(), quantity.channels.end(), count) !=
           quantity.channels.end();
}

MatrixRef allocate(uint64_t rows, uint64_t cols, const std::string& source) {
    // Rows are channels and columns are samples. A null matrix is turned into an error here, so
    // callers can write to data() straight away.
    MatrixRef matrix = Matrix::initWithRows(rows, cols);
    if (!matrix) {
        throw CommandError(kNoResult, source + ": out of memory for " + std::to_string(rows) +
                                          " x " + std::to_string(cols) + " numbers");
    }
    return matrix;
}

// The layout of `table` as samples of `quantity`: the one requested, else
// the one a label column or a header naming the quantity means, else the
// one its shape fits. Throws CommandError (bad input) where the table does
// not fit the layout, fits both without a flag saying which, or fits none,
// and where its header names another quantity.
Layout layoutOf(const Table& table, const Quantity& quantity, const LayoutRequest& request) {
    // A table of 10 lines and 3 columns fits XYZ as rows only, 3 lines and 10 columns as columns
    // only, and 3 by 3 as both. The steps below run from explicit evidence to mere shape, and
    // their order decides which message the user gets.
    const bool asRows = fits(quantity, table.cols);
    const bool asColumns = fits(quantity, table.rows);
    const Layout requested = request.forInput(quantity.input);
    const std::string expected = channelText(quantity) + " values per sample";
    const bool labelled = table.labelColumn != 0;
    if (labelled && requested == Layout::SamplesAsColumns) {
        throw CommandError(kBadInput, table.source + ": the label column " + table.labelName +
                                          " names one sample per line; it does not fit samples "
                                          "as columns");
    }
    // A flag chooses between layouts but does not override the shape: the requested direction must
    // still have an accepted number of channels.
    if (requested == Layout::SamplesAsRows && !asRows) {
        throw CommandError(kBadInput, table.source + ": " + shape(table) +
                                          "; samples as rows need " + channelText(quantity) +
                                          " columns");
    }
    if (requested == Layout::SamplesAsColumns && !asColumns) {
        throw CommandError(kBadInput, table.source + ": " + shape(table) +
                                          "; samples as columns need " + channelText(quantity) +
                                          " rows");
    }
    // A header naming another quantity means the wrong file (xyY given as
    // XYZ): refused rather than read by its shape.
    for (const Quantity* other : {&kXYZ, &kLab, &kxyY, &kLux}) {
        // Components are compared by value, so a copy of a quantity still skips its own entry. A
        // header that also names the expected quantity is let through. This runs before the
        // requested layout is returned, so a layout flag does not silence it.
        if (other->components != quantity.components && headerNames(table.header, *other) &&
            !headerNames(table.header, quantity)) {
            std::string names;
            for (const std::string& name : table.header) {
                names += (names.empty() ? "" : ", ") + name;
            }
            throw CommandError(kBadInput, table.source + ": the header names " + names +
                                              "; expected " + quantity.shown);
        }
    }
    if (requested != Layout::Unknown) {
        return requested;
    }
    // A label column or a header that names the components describes one sample per line, so such
    // a table is rows even when its line count would also fit. A 3 x 3 XYZ table with the header
    // X, Y, Z is therefore not ambiguous.
    if (labelled || headerNames(table.header, quantity)) {
        if (!asRows) {
            throw CommandError(kBadInput, table.source + ": " + shape(table) +
                                              "; samples as rows (one per line, as the header "
                                              "says) need " +
                                              channelText(quantity) + " columns");
        }
        return Layout::SamplesAsRows;
    }
    // A single number, such as one lux value, fits both layouts but means the same in each, so it
    // is let through and taken as rows below. A 3 x 3 XYZ table without a header or flag is
    // refused, because transposing it would give different samples.
    if (asRows && asColumns && table.rows * table.cols > 1) {
        throw CommandError(kBadInput, table.source + ": " + shape(table) + " fit both layouts (" +
                                          expected + "); give " +
                                          flagsText(request, quantity.input));
    }
    if (!asRows && !asColumns) {
        throw CommandError(kBadInput, table.source + ": " + shape(table) + "; expected " +
                                          expected + " (" + channelText(quantity) +
                                          " columns, or " + channelText(quantity) + " rows)");
    }
    // Just one layout fits at this point, apart from the single number, where the choice makes no
    // difference.
    return asRows ? Layout::SamplesAsRows : Layout::SamplesAsColumns;
}

// The rows of `table` as the samples' matrix (one sample per line), with
// their lines and labels. Where a header names the columns they are taken
// by name (samples as columns have their samples' names there).
void takeRows(const Table& table, const Quantity& quantity, Samples& samples) {
    // Starts as the identity, so that columns without a header are taken in file order.
    std::vector<uint64_t> columnOf(table.cols);
    for (uint64_t j = 0; j < table.cols; ++j) {
        columnOf[j] = j;
    }
    if (!table.header.empty()) {
        columnOf = headerColumns(table, quantity, samples.numberedChannels).columnOf;
        if (quantity.channelNames) {
            // Names are collected in matrix row order, not file order, so channelNames[j] belongs
            // to matrix row j even when the header lists the channels in another order.
            for (const uint64_t c : columnOf) {
                samples.channelNames.push_back(table.header[c]);
            }
        }
    }
    // The table is one sample per line while the matrix is one channel per row, so the dimensions
    // swap: 10 lines of 3 columns become 3 x 10.
    samples.matrix = allocate(table.cols, table.rows, table.source);
    for (uint64_t i = 0; i < table.rows; ++i) {
        for (uint64_t j = 0; j < table.cols; ++j) {
            samples.matrix->data()[j][i] = table.at(i, columnOf[j]);
        }
    }
    // Entry i of the lines and labels belongs to matrix column i, because the loop above keeps the
    // samples in line order. describe and requireFiniteSpectra rely on this.
    samples.lineOfSample = table.lineOfRow;
    samples.labelName = table.labelName;
    samples.labels = table.labels;
}

// Where readSpectraFile puts the spectra's names and coverage; either may be
// null.
struct SpectraNames {
    std::vector<std::string>* names;
    std::vector<SpectrumCoverage>* coverage;
    std::vector<uint64_t>* lines;

    // Empties the caller's lists so that results of an earlier read do not shift the indices:
    // entry s must belong to spectrum s of the set returned.
    void clear() const {
        if (names) {
            names->clear();
        }
        if (coverage) {
            coverage->clear();
        }
        if (lines) {
            lines->clear();
        }
    }
    void add(const std::string& name, const SpectrumCoverage& covered) const {
        if (coverage) {
            coverage->push_back(covered);
        }
        if (names) {
            names->push_back(name);
        }
    }
    // Kept apart from add because a spectrum has a single line only when the file holds one
    // spectrum per line. In the other layouts the list stays empty.
    void addLine(uint64_t line) const {
        if (lines) {
            lines->push_back(line);
        }
    }
};

// The number of wavelengths of `grid` as the library's Spectra count them,
// from a set made on it: a grid the library makes no set on ends here.
uint64_t gridWavelengthCount(const Grid& grid, const std::string& source) {
    // Asking the library for the count, instead of deriving it from min, max and step, keeps the
    // shape checks in agreement with the sets allocated later, however the library rounds the last
    // step.
    SpectraRef probe = Spectra::initWithCapacity(1, grid.min, grid.max, grid.step);
    if (!probe) {
        throw CommandError(kNoResult, source + ": out of memory for the grid");
    }
    return probe->numWavelengths();
}

std::string gridText(uint64_t gridCount) {
    return std::to_string(gridCount) + " wavelengths of the grid";
}

SpectraRef allocateSpectra(uint64_t count, const Grid& grid, uint64_t gridCount,
                           const std::string& source) {
    SpectraRef spectra = Spectra::initWithCapacity(count, grid.min, grid.max, grid.step);
    if (!spectra) {
        throw CommandError(kNoResult, source + ": out of memory for " + std::to_string(count) +
                                          " spectra of " + gridText(gridCount));
    }
    return spectra;
}

// A value that is not finite would turn every result it meets into NaN.
[[noreturn]] void refuseSpectrumValue(const std::string& source, uint64_t line, uint64_t column,
                                      double value) {
    throw CommandError(kBadInput, source + ":" + std::to_string(line) + ":" +
                                      std::to_string(column) + ": '" + shortest(value) +
                                      "': a spectrum needs finite values");
}

// Only a table with a wavelength column may mark a missing value (NaN).
void requireFiniteSpectra(const Table& table, bool missingAllowed) {
    // Infinity is refused in either case, NaN only where it cannot mean a missing value. A NaN in
    // the wavelength column itself passes here when missing values are allowed, and
    // tabulatedSpectra refuses it.
    for (uint64_t i = 0; i < table.rows; ++i) {
        for (uint64_t j = 0; j < table.cols; ++j) {
            const double value = table.at(i, j);
            if (std::isinf(value) || (std::isnan(value) && !missingAllowed)) {
                refuseSpectrumValue(table.source, table.lineOfRow[i], table.fileColumn(j), value);
            }
        }
    }
}

// A table whose column `w` holds the wavelengths, ascending: one wavelength
// per line and a spectrum per other column, each integrated onto the grid
// from the wavelengths where it has a value.
SpectraRef tabulatedSpectra(const Table& table, uint64_t w, const Grid& grid, uint64_t gridCount,
                            Layout layout, const SpectraNames& out) {
    if (layout == Layout::SamplesAsRows) {
        throw CommandError(kBadInput, table.source +
                                          ": a wavelength column means one wavelength per "
                                          "line; it does not fit --samples-as-rows");
    }
    const uint64_t count = table.cols - 1;
    if (count == 0) {
        throw CommandError(kBadInput, table.source + ": a wavelength column and no spectra");
    }
    // Each wavelength must be greater than the one before, so a repeated 400 is refused as well as
    // a step back. The previous entry is known to be finite, since it passed the same test one
    // turn earlier.
    for (uint64_t i = 0; i < table.rows; ++i) {
        const double nm = table.at(i, w);
        if (!std::isfinite(nm) || (i > 0 && !(nm > table.at(i - 1, w)))) {
            throw CommandError(kBadInput,
                               table.source + ":" + std::to_string(table.lineOfRow[i]) + ":" +
                                   std::to_string(table.fileColumn(w)) + ": wavelength " +
                                   shortest(nm) +
                                   (std::isfinite(nm) ? " does not ascend" : " is not finite"));
        }
    }
    SpectraRef spectra = allocateSpectra(count, grid, gridCount, table.source);
    std::vector<double> wavelengths;
    std::vector<double> values;
    for (uint64_t c = 0; c < table.cols; ++c) {
        if (c == w) {
            continue;
        }
        // Each spectrum gets its own wavelength list. With lines at 400, 410 and 420 nm and no
        // value at 410, the lists hold 400 and 420 with their two values, so a gap in one column
        // does not affect its neighbours.
        wavelengths.clear();
        values.clear();
        for (uint64_t i = 0; i < table.rows; ++i) {
            if (!std::isnan(table.at(i, c))) {
                wavelengths.push_back(table.at(i, w));
                values.push_back(table.at(i, c));
            }
        }
        const std::string name = table.header[c];
        // Names and coverage are added in the order the spectra are, which is file order with the
        // wavelength column left out. With wavelengths in column 0, the spectrum in column 1 has
        // index 0.
        out.add(name, addMeasuredSpectrum(*spectra, wavelengths, values, grid,
                                          table.source + " (" + name + ")"));
    }
    return spectra;
}

// A table of the grid's values: one spectrum per line (samples as rows) or
// one wavelength per line, by `layout` or else by the shape.
SpectraRef spectraOnGrid(const Table& table, const Grid& grid, uint64_t gridCount, Layout layout,
                         const SpectraNames& out) {
    const bool asRows = table.cols == gridCount;
    const bool asColumns = table.rows == gridCount;
    // The shape is consulted only without a flag, and a square table of the grid's size is refused
    // instead of guessed.
    if (layout == Layout::Unknown) {
        if (asRows && asColumns) {
            throw CommandError(kBadInput, table.source + ": " + shape(table) +
                                              " fit both one spectrum per line and one "
                                              "wavelength per line; give --samples-as-rows or "
                                              "--samples-as-columns");
        }
        // When neither direction fits, this falls to rows and the check below refuses the table,
        // so both the flagged and the unflagged case share one message.
        layout = asColumns ? Layout::SamplesAsColumns : Layout::SamplesAsRows;
    }
    const bool rowsLayout = layout == Layout::SamplesAsRows;
    if ((rowsLayout && !asRows) || (!rowsLayout && !asColumns)) {
        throw CommandError(kBadInput, table.source + ": " + shape(table) + "; expected the " +
                                          gridText(gridCount) + " " +
                                          (rowsLayout ? "in every line (one spectrum per line)"
                                                      : "as lines (one wavelength per line)") +
                                          ", or a header naming a wavelength column");
    }
    const uint64_t spectraCount = rowsLayout ? table.rows : table.cols;
    SpectraRef spectra = allocateSpectra(spectraCount, grid, gridCount, table.source);
    // Coverage ends at the wavelength of the last grid index, gridCount - 1, not at grid.max as
    // given.
    const double lastWavelength = gridWavelength(grid, gridCount - 1);
    std::vector<double> values(gridCount);
    for (uint64_t s = 0; s < spectraCount; ++s) {
        for (uint64_t k = 0; k < gridCount; ++k) {
            values[k] = rowsLayout ? table.at(s, k) : table.at(k, s);
        }
        spectra->addSpectrumWithEqualSpacing(values.data(), grid.min, grid.max, grid.step);
        // In the rows layout a header stands over wavelengths, so it cannot name spectra. There,
        // and where the header is too short, index 2 becomes "spectrum 3"; isMadeUpSpectrumName
        // depends on this wording.
        const std::string name = !rowsLayout && s < table.header.size()
                                     ? table.header[s]
                                     : "spectrum " + std::to_string(s + 1);
        out.add(name, {table.source + " (" + name + ")", grid.min, lastWavelength, 1.0});
        if (rowsLayout) {
            out.addLine(table.lineOfRow[s]);
        }
    }
    return spectra;
}
} // namespace

Layout LayoutRequest::forInput(const std::string& input) const {
    // An input named for rows is settled before the columns list is looked at, so rows win if it
    // appears in both. The global flag applies to inputs that neither list names.
    if (std::find(rows.begin(), rows.end(), input) != rows.end()) {
        return Layout::SamplesAsRows;
    }
    if (std::find(columns.begin(), columns.end(), input) != columns.end()) {
        return Layout::SamplesAsColumns;
    }
    return all;
}

std::string Samples::describe(uint64_t index) const {
    // The number shown counts through the whole input, while the line is looked up by position in
    // this block. With firstIndex 1000, index 2 is reported as sample 1003.
    std::string text = "sample " + std::to_string(firstIndex + index + 1);
    if (index < lineOfSample.size()) {
        text += " (line " + std::to_string(lineOfSample[index]) + ")";
    }
    return text;
}

void requireNoEmptyFields(const Table& table) {
    // firstEmpty already holds the location as text, so the message only adds the reason, and an
    // empty string means the table has no empty field.
    if (!table.firstEmpty.empty()) {
        throw CommandError(kBadInput, table.firstEmpty + ": '' is not a number (empty field)");
    }
}

Samples readSamples(const std::string& path, const Quantity& quantity, const LayoutRequest& request,
                    const ReadOptions& options) {
    return samplesOfTable(readTable(path, options), quantity, request);
}

// Fitting as rows now is not enough, because later lines could change the answer. Two unlabelled
// lines of three XYZ values fit only rows, but a third line would make 3 x 3, which is ambiguous.
// From the fourth line on, the line count exceeds the largest channel count and can no longer be
// read as channels; counts need six lines. The quantity must list at least one channel count.
bool settlesAsRows(const Table& firstLines, const Quantity& quantity,
                   const LayoutRequest& request) {
    const Layout requested = request.forInput(quantity.input);
    if (requested == Layout::SamplesAsColumns) {
        return false;
    }
    try {
        // Runs the full conversion for its checks and discards the matrix, so a block is never
        // settled that samplesOfTable would refuse.
        if (samplesOfTable(firstLines, quantity, request).layout != Layout::SamplesAsRows) {
            return false;
        }
    } catch (const CommandError&) {
        return false; // the whole input names what is wrong
    }
    // The row count decides only while it may still fit as channels.
    return requested == Layout::SamplesAsRows || firstLines.labelColumn != 0 ||
           headerNames(firstLines.header, quantity) ||
           firstLines.rows > *std::max_element(quantity.channels.begin(), quantity.channels.end());
}

Samples samplesOfTable(const Table& table, const Quantity& quantity, const LayoutRequest& request) {
    // Comes first because layoutOf judges names and shape, not whether the fields hold numbers.
    requireNoEmptyFields(table);
    Samples samples;
    samples.source = table.source;
    samples.hadHeader = !table.header.empty();
    samples.layout = layoutOf(table, quantity, request);
    if (samples.layout == Layout::SamplesAsRows) {
        takeRows(table, quantity, samples);
    } else {
        // Samples as columns already have the matrix's orientation, so each line is copied whole
        // as one channel. Lines, labels and channel names stay empty, since no single line belongs
        // to a sample.
        samples.matrix = allocate(table.rows, table.cols, table.source);
        for (uint64_t i = 0; i < table.rows; ++i) {
            std::copy_n(table.values.data() + i * table.cols, table.cols,
                        samples.matrix->data()[i]);
        }
    }
    return samples;
}

Quantity spectrumQuantity(const Grid& grid) {
    // No file is involved yet, so a failure is reported against the --grid flag.
    const uint64_t gridCount = gridWavelengthCount(grid, "--grid");
    return {"spectrum", {gridCount}, {}, false, gridText(gridCount)};
}

void requireFiniteSpectra(const Samples& spectra, uint64_t firstColumn) {
    const Matrix& values = *spectra.matrix;
    // Wavelength by wavelength (contiguous rows), then the first sample
    // holding a value that is not finite, at its first such wavelength.
    uint64_t sample = values.numCols();
    // The variable sample starts at the column count, meaning none found, and shrinks to the
    // lowest faulty column. If the first row fails at sample 7 and a later one at sample 2, it
    // goes to 7 and then 2; columns at or beyond the current bound need no further look.
    for (uint64_t k = 0; k < values.numRows(); ++k) {
        const double* row = values.data()[k];
        for (uint64_t i = 0; i < sample; ++i) {
            if (!std::isfinite(row[i])) {
                sample = i;
                break;
            }
        }
    }
    if (sample == values.numCols()) {
        return;
    }
    // Finds the row to report for that sample. With firstColumn 2, a fault at row 5 is reported in
    // file column 7, which assumes the wavelengths stand side by side in grid order. lineOfSample
    // must be filled, so the samples must have been read as rows.
    for (uint64_t k = 0; k < values.numRows(); ++k) {
        const double value = values.data()[k][sample];
        if (!std::isfinite(value)) {
            refuseSpectrumValue(spectra.source, spectra.lineOfSample[sample], firstColumn + k,
                                value);
        }
    }
}

bool isMadeUpSpectrumName(const std::string& name) {
    // Tests only the nine leading characters, including the space, and not the number after them.
    // A header name that begins the same way also counts.
    return name.compare(0, 9, "spectrum ") == 0;
}

bool isWavelengthName(const std::string& name) {
    const std::string text = lowerCase(name);
    // The prefix test accepts headings such as "Wavelength (nm)". The suffix needs at least one
    // character before it, so "peak_nm" matches and a bare "_nm" does not.
    return text.compare(0, 10, "wavelength") == 0 || text == "nm" || text == "lambda" ||
           (text.size() > 3 && text.compare(text.size() - 3, 3, "_nm") == 0);
}

SpectraRef readSpectraFile(const std::string& path, const Grid& grid, Layout layout,
                           const ReadOptions& options, std::vector<std::string>* names,
                           std::vector<SpectrumCoverage>* coverage, std::vector<uint64_t>* lines) {
    // Every column of a spectra file is a spectrum or its wavelengths: one
    // headed "light" is a light's spectrum, not a label.
    ReadOptions spectraOptions = options;
    spectraOptions.labelNames.clear();
    spectraOptions.labelRequired = false;
    const Table table = readTable(path, spectraOptions);
    // The first matching column supplies the wavelengths; a second one would be read as a
    // spectrum.
    const auto wavelengthColumn =
        std::find_if(table.header.begin(), table.header.end(), isWavelengthName);
    const bool tabulated = wavelengthColumn != table.header.end();
    const uint64_t gridCount = gridWavelengthCount(grid, table.source);
    // With a wavelength column an empty field marks a missing value and is allowed. Without one,
    // each grid position needs a number.
    if (!tabulated) {
        requireNoEmptyFields(table);
    }
    requireFiniteSpectra(table, tabulated);
    const SpectraNames out{names, coverage, lines};
    // The caller's lists are cleared only after the checks above, so a file refused there leaves
    // them as they were.
    out.clear();
    if (tabulated) {
        return tabulatedSpectra(table,
                                static_cast<uint64_t>(wavelengthColumn - table.header.begin()),
                                grid, gridCount, layout, out);
    }
    return spectraOnGrid(table, grid, gridCount, layout, out);
}

} // namespace quenzel::cli
