#include "fileio/CommandError.h"

#include <new>

namespace quenzel::cli {

JobReport& runningJob() {
    static JobReport report;
    return report;
}

MatrixRef callLibrary(const std::string& context, const std::function<MatrixRef()>& call) {
    MatrixRef result;
    try {
        result = call();
    } catch (const QZLException& e) {
        throw CommandError(kBadInput, runningJob().name + ": " + context + ": " + e.name() + ": " +
                                          e.reason());
    }
    if (!result) {
        // Storage ran out: reported once, with the job's size, as any other
        // exhausted storage is.
        throw std::bad_alloc();
    }
    return result;
}

} // namespace quenzel::cli
