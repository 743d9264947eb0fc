// Writing a file so that it is either complete or not there.
#pragma once

#include <string>

namespace quenzel::cli {

/// Writes `content` to `path` through a temporary file in the same
/// directory (created with the mode a new file would get), renamed over
/// `path` once written and closed, and removed on any failure, so that
/// `path` holds either its earlier content or all of `content`. Throws
/// CommandError (bad input) naming the path and the system's reason.
void writeFileAtomically(const std::string& path, const std::string& content);

} // namespace quenzel::cli
