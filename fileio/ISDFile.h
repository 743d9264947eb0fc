// The command's strict reader of ISD spectrometer files. The library's
// reader takes a decimal comma's "1,393" as 1 and refuses a file with any
// non-ASCII byte as one "without a count token"; the command reads the same
// format (a "NumberOfDataX=N" line, a line beginning with "Data", then N
// lines of wavelength TAB value) and refuses, naming the file and the line,
// whatever it would misread.
#pragma once

#include <string>
#include <vector>

namespace quenzel::cli {

/// One measured spectrum as its file gives it.
struct MeasuredSpectrum {
    std::vector<double> wavelengths; ///< nm, ascending
    std::vector<double> values;      ///< W·m⁻²·nm⁻¹
};

/// Reads the ISD file `path`. Lines end at a line feed (a carriage return
/// before it is dropped); a UTF-8 byte-order mark is skipped. Throws
/// CommandError (bad input) "PATH:LINE: ..." for a line that is not ASCII
/// text (quoting it), a count that is not a whole number of at least 1,
/// fewer data lines than the count, a data line without a tab, a wavelength
/// or value that is not wholly one finite number (with a hint for a decimal
/// comma), and wavelengths that do not ascend; "PATH: ..." when the count or
/// data line is missing; and what requireReadableFile throws.
MeasuredSpectrum readISDFile(const std::string& path);

} // namespace quenzel::cli
