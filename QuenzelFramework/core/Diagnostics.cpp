// The diagnostic sink: the handler a program installs for the library's
// diagnostic lines, and the lines a pool thread keeps for its caller.
#include "quenzel/Diagnostics.h"

#include <cstdio>
#include <mutex>

#include "core/Report.h"

namespace {

// One lock for the handler and its calls: a handler is never called after
// its replacement returned, and lines from several threads do not interleave.
std::mutex handlerLock;
QZLDiagnosticHandler currentHandler = nullptr;
void* currentContext = nullptr;

// Where this thread's lines are kept instead, while a DeferredDiagnostics
// lives on it.
struct Deferral {
    std::vector<std::string>* lines = nullptr;
    std::mutex* mutex = nullptr;
};
thread_local Deferral deferral;

// Whether this thread is inside a handler call (and so holds handlerLock): a
// handler that calls back into the library, whose computation writes a line
// of its own, or that replaces itself, must not wait for the lock it holds.
thread_local bool delivering = false;

void deliver(const char* line) {
    if (currentHandler != nullptr) {
        currentHandler(line, currentContext);
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
}

} // namespace

quenzel::detail::DeferredDiagnostics::DeferredDiagnostics(std::vector<std::string>& lines,
                                                          std::mutex& mutex) {
    deferral = {&lines, &mutex};
}

quenzel::detail::DeferredDiagnostics::~DeferredDiagnostics() {
    deferral = {};
}

void QZL_setDiagnosticHandler(QZLDiagnosticHandler handler, void* context) {
    std::unique_lock<std::mutex> lock(handlerLock, std::defer_lock);
    if (!delivering) {
        lock.lock();
    }
    currentHandler = handler;
    currentContext = context;
}

void quenzel::detail::reportDiagnostic(const char* line) {
    if (deferral.lines != nullptr) {
        try {
            const std::lock_guard<std::mutex> lock(*deferral.mutex);
            deferral.lines->emplace_back(line);
            return;
        } catch (...) {
            // Without storage to keep it, the line is delivered at once.
        }
    }
    if (delivering) {
        // A line of a call the handler made: delivered at once, still under
        // the lock this thread holds.
        deliver(line);
        return;
    }
    const std::lock_guard<std::mutex> lock(handlerLock);
    delivering = true;
    deliver(line);
    delivering = false;
}
