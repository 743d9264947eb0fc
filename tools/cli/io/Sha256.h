// SHA-256 (FIPS 180-4) of files and texts, for the provenance of what a
// result was made from: the same hexadecimal digest that sha256sum prints.
#pragma once

#include <string>

namespace quenzel::cli {

/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

/// The SHA-256 digest of the file `path`'s content, as sha256Hex. Throws
/// CommandError (bad input) "PATH: cannot be read: REASON".
std::string sha256File(const std::string& path);

} // namespace quenzel::cli
