#pragma once

#include <cstdint>
#include <string>

namespace msd {

// Length of one simulation time step in the time unit of the output.
inline constexpr double dt = 0.01;

// Offset added to the frame index when a frame file is named.
inline constexpr std::int32_t Kstart = 0;

enum class MsdMethod { Direct, Fft };

// Whether a progress line is shown on standard error: Auto shows it on a
// terminal for a run expected to take more than about two seconds.
enum class Progress { Auto, On, Off };

// What one run analyses; set once from the command line, read-only afterwards.
struct RunParameters {
  std::string framePrefix;   // argument 1, used verbatim
  std::string tableSuffix;   // argument 2, appended to "MSD_"
  std::int32_t Kmax = 0;     // frames to read, and lags to analyse
  std::int32_t Nbeads = 0;   // beads with ids 1 to Nbeads are analysed
  std::int32_t DeltaT = 0;   // simulation steps between two frames

  // Options; their defaults give the run the options did not exist for.
  std::int32_t maxLag = 0;         // --max-lag: the largest lag, 0 for Kmax - 1
  std::int32_t logLags = 0;        // --log-lags: about this many log-spaced lags, 0 for all
  MsdMethod method = MsdMethod::Direct;
  std::uint64_t memoryLimit = 0;   // --memory-limit in bytes, 0 for the machine's default
  bool meanOnly = false;           // --mean-only: time and mean columns only
  Progress progress = Progress::Auto;
};

}  // namespace msd
