// The library's exception and the builders of its failure reports
// (exceptions for caller errors, error records for run-time failures).
#include "quenzel/Errors.h"

#include <utility>

#include "core/Report.h"

extern "C" QZL_EXPORT const char QZLBundleIdentifier[] = QUENZEL_BUNDLE_IDENTIFIER;

QZLException::QZLException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)) {}

// Defined out of line so the type's key function, and with it the type
// information that catch clauses match, lives in the library.
QZLException::~QZLException() = default;

const char* QZLException::what() const noexcept {
    return reason_.c_str();
}

namespace {

// printf into a string; an empty one when the template cannot be formatted.
// The attribute tells the compiler that the callers' formats are checked.
__attribute__((format(printf, 1, 0))) std::string formatV(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

} // namespace

namespace quenzel::detail {

void throwException(const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string reason = formatV(format, args);
    va_end(args);
    throw QZLException(name, std::move(reason));
}

void fillError(QZLError* error, long code, const char* format, ...) {
    if (error == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string description = formatV(format, args);
    va_end(args);
    *error = QZLError{QZLBundleIdentifier, code, std::move(description)};
}

} // namespace quenzel::detail
