#pragma once

#include <cstdint>
#include <string>

namespace msd {

// Length of one simulation time step in the time unit of the output.
inline constexpr double dt = 0.01;

// Offset added to the frame index when a frame file is named.
inline constexpr std::int32_t Kstart = 0;

// What one run analyses; set once from the command line, read-only afterwards.
struct RunParameters {
  std::string framePrefix;   // argument 1, used verbatim
  std::string tableSuffix;   // argument 2, appended to "MSD_"
  std::int32_t Kmax = 0;     // frames to read, and lags to analyse
  std::int32_t Nbeads = 0;   // beads with ids 1 to Nbeads are analysed
  std::int32_t DeltaT = 0;   // simulation steps between two frames
  std::int64_t firstStep = 0;    // --first-step: the step of frame 0
  bool firstStepGiven = false;   // a one-file dump then starts at that step
};

}  // namespace msd
