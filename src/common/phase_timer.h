#pragma once

#include <chrono>
#include <string>

namespace msd {

// Wall time of the phases of a run, reported on standard error as
// "msd: timing: read 0.041 s, compute 0.130 s, write 0.052 s, sync ..." when the
// environment sets MSD_TIMING=1; otherwise it costs nothing and says nothing.
class PhaseTimer {
 public:
  PhaseTimer();

  // Ends the phase that began at the previous mark (or at construction).
  void mark(const char* phase);

  // Writes the report, if enabled.
  void report() const;

 private:
  bool enabled_;
  std::chrono::steady_clock::time_point last_;
  std::string report_;
};

}  // namespace msd
