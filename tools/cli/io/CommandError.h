// How the command ends: its exit statuses and the error that carries one.
#pragma once

#include <stdexcept>
#include <string>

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

} // namespace quenzel::cli
