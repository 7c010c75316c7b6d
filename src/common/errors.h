#pragma once

#include <stdexcept>
#include <string>

namespace msd {

// Exit statuses of the tool.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;  // bad input, missing frame, I/O error
inline constexpr int ExitUsage = 2;    // bad command line

// The one error type of the tool. Lower layers throw it with the whole
// message; only main prints it ("msd: " + what()) and exits with status().
class MsdError : public std::runtime_error {
 public:
  MsdError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

}  // namespace msd
