#include "common/phase_timer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace msd {

PhaseTimer::PhaseTimer() : last_(std::chrono::steady_clock::now()) {
  const char* value = std::getenv("MSD_TIMING");
  enabled_ = value != nullptr && std::strcmp(value, "1") == 0;
}

void PhaseTimer::mark(const char* phase) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  char text[64];
  std::snprintf(text, sizeof text, "%s%s %.3f s", report_.empty() ? "" : ", ", phase,
                std::chrono::duration<double>(now - last_).count());
  report_ += text;
  last_ = now;
}

void PhaseTimer::report() const {
  if (enabled_) std::fprintf(stderr, "msd: timing: %s\n", report_.c_str());
}

}  // namespace msd
