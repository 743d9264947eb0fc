// The operating system's words for an errno value, for the messages of the
// readers and writers. strerror may hand every thread one shared buffer;
// strerror_r writes into the caller's.
#pragma once

#include <cstring>
#include <string>

namespace quenzel::detail {

namespace systemerror {
// strerror_r comes in two forms: GNU's returns the text (in the buffer or
// not), POSIX's returns 0 and fills the buffer.
inline const char* textOf(const char* text, const char* /*buffer*/) {
    return text;
}
inline const char* textOf(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}
} // namespace systemerror

/// The system's description of `errorNumber` (as strerror gives it), safe to
/// call on any thread. Throws std::bad_alloc only.
inline std::string systemErrorText(int errorNumber) {
    char buffer[256] = {};
    return systemerror::textOf(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
}

} // namespace quenzel::detail
