#include "quenzel/Diagnostics.h"

#include <cstdio>
#include <mutex>

#include "detail/Report.h"

namespace {

// One lock for the handler and its calls: a handler is never called after
// its replacement returned, and lines from several threads do not interleave.
std::mutex handlerLock;
QZLDiagnosticHandler currentHandler = nullptr;
void* currentContext = nullptr;

} // namespace

void QZL_setDiagnosticHandler(QZLDiagnosticHandler handler, void* context) {
    const std::lock_guard<std::mutex> lock(handlerLock);
    currentHandler = handler;
    currentContext = context;
}

void quenzel::detail::reportDiagnostic(const char* line) {
    const std::lock_guard<std::mutex> lock(handlerLock);
    if (currentHandler != nullptr) {
        currentHandler(line, currentContext);
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
}
