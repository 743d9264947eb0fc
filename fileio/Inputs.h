// What the command's inputs hold and how they are laid out: samples as rows
// (one measurement per line) or as columns (the library's layout), decided by
// an explicit flag, else by a header line that names the quantities, else by
// the shape where exactly one layout fits. Spectra files may carry their own
// wavelengths in a column and are resampled onto the grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/CSVReader.h"
#include "fileio/ColumnNames.h"
#include "fileio/SpectralGrid.h"
#include "quenzel/Quenzel.h"

namespace quenzel::cli {

enum class Layout { Unknown, SamplesAsRows, SamplesAsColumns };

/// What a subcommand expects of one input.
struct Quantity {
    /// How the user names the input in messages and in --rows/--columns
    /// ("reference", "counts", "XYZ").
    std::string input;
    /// The values per sample it accepts (3 for XYZ, 4 or 5 for counts).
    std::vector<uint64_t> channels;
    /// The names of its components, in their order, for a header that
    /// names them in any order (see ComponentNames); empty for counts,
    /// whose header names channels when `channelNames` is set (numbered,
    /// "ch1", "c2", "channel 3", in any order, or named, "Clear", "Red").
    ComponentNames components;
    bool channelNames = false;
    /// The quantity in messages ("X, Y, Z").
    std::string shown;
};

/// The expected quantities of the jobs.
extern const Quantity kXYZ;
extern const Quantity kLab;
extern const Quantity kxyY;
extern const Quantity kLux;
extern const Quantity kCounts;

/// The layout requested on the command line: the global flag, overridden for
/// single inputs named by --rows/--columns.
struct LayoutRequest {
    Layout all = Layout::Unknown;
    std::vector<std::string> rows;
    std::vector<std::string> columns;
    /// The flags to name when a layout is ambiguous: the per-input ones where
    /// a subcommand reads several inputs.
    bool perInput = false;

    /// The layout requested for `input`.
    Layout forInput(const std::string& input) const;
};

/// One input's samples in the library's layout.
struct Samples {
    MatrixRef matrix; ///< channels × samples
    Layout layout = Layout::Unknown;
    bool hadHeader = false;
    std::string source;
    /// The input line of each sample when samples are rows, else empty.
    std::vector<uint64_t> lineOfSample;
    /// The index in its input of the first sample (a block of a stream
    /// starts past 0), for describe().
    uint64_t firstIndex = 0;
    /// The label column's name and each sample's label; empty when the
    /// input has no label column.
    std::string labelName;
    std::vector<std::string> labels;
    /// Counts: the header's channel names in the order of the matrix's
    /// rows (empty without a header naming them), and whether they are
    /// numbered (ch1 …), so taken in the order of their numbers.
    std::vector<std::string> channelNames;
    bool numberedChannels = false;

    /// "sample I (line L)" or "sample I" (1-based) for messages.
    std::string describe(uint64_t index) const;
};

/// Reads `path` as samples of `quantity`. A header that names the
/// components (or channels) in any order decides the rows of the matrix;
/// a label column is carried in Samples::labels and means samples as rows.
/// Throws CommandError (bad input) for what readTable refuses, an empty
/// field, a shape that fits neither layout ("file: 2 x 2 numbers; expected
/// 3 values per sample ..."), a shape that fits both without a flag or
/// header saying which (naming the file, its shape and both flags), a
/// header naming another quantity, and, where samples are rows, a header
/// name that is unknown or repeated ("file:line:col: ..."), or a label
/// column with samples as columns; kNoResult when storage is exhausted.
Samples readSamples(const std::string& path, const Quantity& quantity, const LayoutRequest& request,
                    const ReadOptions& options);

/// The samples of `table` (read from an input) as readSamples gives them,
/// with its checks and errors but readTable's.
Samples samplesOfTable(const Table& table, const Quantity& quantity, const LayoutRequest& request);

/// True when `firstLines` (the first lines of an input, read so far) settle
/// it as samples as rows of `quantity` whatever lines follow: samplesOfTable
/// takes them as samples as rows and could not take more rows otherwise (the
/// request, a label column or the header says so, or there are more rows
/// than any channel count). False for anything else, an error included, so
/// that the input is read whole and refused in readSamples' usual words.
bool settlesAsRows(const Table& firstLines, const Quantity& quantity, const LayoutRequest& request);

/// A header name counts as a wavelength column: "wavelength…", "nm",
/// "…_nm", "lambda" (case-insensitive).
bool isWavelengthName(const std::string& name);

/// Reads spectra from `path` onto `grid`. A table whose header names a
/// wavelength column holds one wavelength per line and a spectrum per other
/// column (empty fields and nan where a table has no value; each spectrum
/// is integrated onto the grid from its own wavelengths by
/// addMeasuredSpectrum). Without one, each spectrum holds the grid's values:
/// one spectrum per line (samples as rows) or one wavelength per line, by
/// `layout` or else the shape. Fills `names` (when given) with the spectra's
/// names from the header, and `coverage` (when given) with each spectrum's
/// wavelength range (the grid's for a file without a wavelength column),
/// and `lines` (when given) with each spectrum's line in the file when they
/// are one spectrum per line (left empty otherwise).
/// Throws CommandError (bad input) naming the file and what is wrong.
SpectraRef readSpectraFile(const std::string& path, const Grid& grid, Layout layout,
                           const ReadOptions& options, std::vector<std::string>* names = nullptr,
                           std::vector<SpectrumCoverage>* coverage = nullptr,
                           std::vector<uint64_t>* lines = nullptr);

/// The quantity of one spectrum a line on `grid`, without a wavelength
/// column (as readSpectraFile reads such a file with samples as rows): input
/// "spectrum", the grid's wavelength count as its only channel count. Throws
/// CommandError (no result) when the library makes no set on the grid.
Quantity spectrumQuantity(const Grid& grid);

/// Throws CommandError (bad input) "file:line:col: 'V': a spectrum needs
/// finite values", as readSpectraFile does, for the first sample of
/// `spectra` (one spectrum a line, as spectrumQuantity reads them, with
/// their lines) that holds NaN or ±infinity, at its first such wavelength;
/// `firstColumn` is the file column of the first wavelength (1 plus the
/// columns skipped).
void requireFiniteSpectra(const Samples& spectra, uint64_t firstColumn);

/// True for the name readSpectraFile gives a spectrum its file does not
/// name ("spectrum 3").
bool isMadeUpSpectrumName(const std::string& name);

/// Throws CommandError (bad input) "file:line:col: '' is not a number (empty
/// field)" when the table has an empty field.
void requireNoEmptyFields(const Table& table);

} // namespace quenzel::cli
