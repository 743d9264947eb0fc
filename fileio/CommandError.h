// How the command ends: its exit statuses, the error that carries one, and
// the library's exceptions in those terms, named by the running job.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "quenzel/Quenzel.h"

namespace quenzel::cli {

/// Exit statuses of the command: kFailingSamples when an evaluation ran to
/// its end and some sample failed its limit.
enum ExitStatus : int { kSuccess = 0, kNoResult = 1, kBadInput = 2, kFailingSamples = 3 };

/// A failure that ends the command with `status` and one line on standard
/// error.
class CommandError : public std::runtime_error {
  public:
    CommandError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

/// The running job and the size it works on, for the message when storage
/// runs out ("estimate: out of memory (30000 samples, 81 wavelengths)").
struct JobReport {
    std::string name;
    std::string size;
};
JobReport& runningJob();

/// Runs `call` (a library call); a library exception becomes CommandError
/// (bad input) "JOB: CONTEXT: NAME: REASON". A call that gives no matrix
/// throws std::bad_alloc (the command reports "JOB: out of memory (SIZE)").
MatrixRef callLibrary(const std::string& context, const std::function<MatrixRef()>& call);

} // namespace quenzel::cli
