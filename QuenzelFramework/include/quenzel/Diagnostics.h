/// \file
/// Where the library's diagnostic lines go.
///
/// The library writes a diagnostic line when a computation ends without a
/// result for a reason its result cannot carry (today one line: "quenzel:
/// Failed to clip to polygon." when the adaptation's polygon clipping fails).
/// By default each line goes to standard error. A caller that wants the lines
/// elsewhere (a log, a GUI, Python's warnings) installs a handler, as Little
/// CMS's cmsSetLogErrorHandler works.
#pragma once

#include "quenzel/Export.h"

QZL_BEGIN_C_DECLS

/// Receives one diagnostic line: `line` is its text without the line break
/// (for example "quenzel: Failed to clip to polygon."), valid only during the
/// call; `context` is the pointer given with the handler. It runs on the
/// thread whose computation wrote the line, with the handler lock held; it
/// may call the library (a line written by that call reaches the handler at
/// once, nested, on the same thread) and QZL_setDiagnosticHandler (the new
/// handler takes the next line); it must not throw, and not call
/// QZL_configureForTandrilStrength for a line of QZL_applyTandrilStrength,
/// which holds the strength queue shared while it writes it.
typedef void (*QZLDiagnosticHandler)(const char* line, void* context);

/// Installs `handler` with its `context` for every later diagnostic line of
/// the process, replacing the previous handler; a null handler restores the
/// default, which writes the line and a line break to standard error.
/// Thread-safe: a line being delivered while the handler is replaced goes
/// wholly to the old handler, and once this function has returned the old
/// handler is not called again, so its context may then be released.
QZL_EXPORT void QZL_setDiagnosticHandler(QZLDiagnosticHandler handler, void* context);

QZL_END_C_DECLS
