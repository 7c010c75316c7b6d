#include "sources/dump_steps.h"

#include <cstdio>

#include "common/errors.h"
#include "common/number_format.h"

namespace msd {
namespace {

// Bytes that do not print are shown as \xNN, as in every message.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  return out;
}

std::string number(std::int64_t value) {
  std::string text;
  appendInteger(text, value);
  return text;
}

}  // namespace

void DumpSteps::fail(std::int64_t line, const std::string& message) const {
  throw MsdError(ExitFailure, fileName_ + (line == 0 ? "" : ":" + number(line)) + ": " + message);
}

bool DumpSteps::offer(const DumpFrame& frame, std::size_t index) {
  if (frame.stepIsNumber) return offerStep(frame.step, index);
  if (complete()) return false;
  const std::string which = "frame " + number(static_cast<std::int64_t>(index));
  if (frame.stepLine == 0) fail(frame.line, which + " has no ITEM: TIMESTEP");
  if (!frame.hasStep) {
    fail(frame.stepLine, which + ": expected a step number, got '" + printable(frame.stepText) + "'");
  }
  return takes(frame.step, index, frame.stepLine);
}

bool DumpSteps::offerStep(std::int64_t step, std::size_t index) {
  if (complete()) return false;
  if (step < 0) {
    fail(0, "frame " + number(static_cast<std::int64_t>(index)) + ": expected a step number, got " +
                number(step));
  }
  return takes(step, index, 0);
}

bool DumpSteps::takes(std::int64_t step, std::size_t index, std::int64_t line) {
  const std::string which = "frame " + number(static_cast<std::int64_t>(index));
  if (taken_ == 0) {
    if (firstStep_ && step != *firstStep_) return false;
    start_ = step;
  } else {
    // Steps and start are non-negative, so the difference cannot overflow;
    // taken x DeltaT stays below 2^62.
    const std::int64_t expected = static_cast<std::int64_t>(taken_) * DeltaT_;
    if (step < start_ || step - start_ != expected) {
      fail(line, which + " has step " + number(step) + ", expected " +
                               std::to_string(static_cast<std::uint64_t>(start_) +
                                              static_cast<std::uint64_t>(expected)) +
                               " (DeltaT " + number(DeltaT_) + ")");
    }
  }
  ++taken_;
  return true;
}

void DumpSteps::endedEarly() const {
  if (taken_ == 0 && firstStep_) {
    throw MsdError(ExitFailure, fileName_ + " holds no frame of step " + number(*firstStep_));
  }
  std::string message = fileName_ + " holds " + number(static_cast<std::int64_t>(taken_)) +
                        (taken_ == 1 ? " frame" : " frames");
  if (firstStep_) message += " from step " + number(*firstStep_) + " on";
  message += ", fewer than Tmax (" + number(Tmax_) + ")";
  throw MsdError(ExitFailure, message);
}

}  // namespace msd
