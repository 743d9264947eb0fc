// Building the library's failure reports: exceptions for caller errors,
// error records for run-time failures. Counts go into templates as "%lu" of
// unsigned long, so callers cast uint64_t values with detail::ul().
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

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

inline unsigned long ul(uint64_t value) {
    return static_cast<unsigned long>(value);
}

} // namespace quenzel::detail
