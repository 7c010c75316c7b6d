#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sources/dump_frames.h"

namespace msd {

// Picks the frames a run takes from a one-file dump, in file order: Tmax
// consecutive frames from the one whose step is firstStep (the first frame
// when none is given), each DeltaT steps after the one before. A frame
// whose step is off would mislabel the time axis, so it stops the run.
class DumpSteps {
 public:
  DumpSteps(std::string fileName, std::optional<std::int64_t> firstStep, std::int32_t DeltaT,
            std::int32_t Tmax)
      : fileName_(std::move(fileName)), firstStep_(firstStep), DeltaT_(DeltaT), Tmax_(Tmax) {}

  // Offers frame number `index` of the file (from 0), frames in order
  // (one whose step is a number as offerStep does).
  // Returns whether the run takes it. Throws MsdError (status 1) for a
  // frame without a step, or a step other than the one expected.
  bool offer(const DumpFrame& frame, std::size_t index);
  // The same for a frame that gives its step as a number, not a line of
  // text (the binary dump): messages name the file and the frame only.
  bool offerStep(std::int64_t step, std::size_t index);
  bool complete() const { return taken_ == static_cast<std::size_t>(Tmax_); }
  // At the end of the file before complete(): throws the error that says
  // how many frames it holds (from firstStep on).
  [[noreturn]] void endedEarly() const;

 private:
  bool takes(std::int64_t step, std::size_t index, std::int64_t line);
  // line 0: no line to name.
  [[noreturn]] void fail(std::int64_t line, const std::string& message) const;

  std::string fileName_;
  std::optional<std::int64_t> firstStep_;
  std::int32_t DeltaT_;
  std::int32_t Tmax_;
  std::size_t taken_ = 0;
  std::int64_t start_ = 0;  // step of the first frame taken
};

}  // namespace msd
