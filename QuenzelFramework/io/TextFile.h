// Reading a whole file as 7-bit ASCII text, for the CSV and ISD readers.
#pragma once

#include <string>

#include "quenzel/Errors.h"

namespace quenzel::detail {

/// Reads the regular file at `path` whole into `text`.
/// Returns false and fills `error` (when not null) when the file cannot be
/// opened, is not a regular file (a directory, a FIFO, a device: refused
/// without blocking), cannot be read (QZLErrorFileRead, with the OS reason),
/// or holds a byte above 127 (QZLErrorFileNotASCII, with its offset). Each
/// description names the file. `text` is unspecified after a failure.
bool readASCIIFile(const std::string& path, std::string& text, QZLError* error);

} // namespace quenzel::detail
