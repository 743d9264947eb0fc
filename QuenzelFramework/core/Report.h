// Building the library's failure reports: exceptions for caller errors,
// error records for run-time failures. Counts go into templates as "%lu" of
// unsigned long, so callers cast uint64_t values with detail::ul().
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "quenzel/Errors.h"

namespace quenzel::detail {

/// Throws QZLException(name, the formatted reason).
[[noreturn]] void throwException(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/// Fills *error with (QZLBundleIdentifier, code, formatted description) when
/// error is not null; does nothing otherwise.
void fillError(QZLError* error, long code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// Hands one diagnostic line (no line break) to the installed handler, or
/// writes it to standard error (see quenzel/Diagnostics.h).
void reportDiagnostic(const char* line);

/// While one lives, the diagnostic lines written on its thread are kept in
/// `lines` (guarded by `mutex`) instead of being delivered: the column
/// blocks' pool threads keep them for the calling thread, which delivers
/// them once the blocks are done (a handler that keeps lines per thread, as
/// Python's warnings do, then gets them on the thread of the call).
class DeferredDiagnostics {
  public:
    DeferredDiagnostics(std::vector<std::string>& lines, std::mutex& mutex);
    ~DeferredDiagnostics();
    DeferredDiagnostics(const DeferredDiagnostics&) = delete;
    DeferredDiagnostics& operator=(const DeferredDiagnostics&) = delete;
};

inline unsigned long ul(uint64_t value) {
    return static_cast<unsigned long>(value);
}

} // namespace quenzel::detail
