#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/axis_set.h"
#include "common/frame_numbering.h"

namespace msd {

enum class MsdMethod { Direct, Fft };

// How --fit forms D's interval (--fit-method).
enum class FitMethod { T, Gls, Blocks };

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
  double timestep = DefaultTimestep;  // --timestep: time of one simulation step
  bool timestepGiven = false;  // else frames with ITEM: TIME set it

  bool fit = false;            // --fit: D with its 95% interval, MSD_<dataout>.json
  bool fitWindowGiven = false; // --fit-window FROM:TO, in the time column's units
  double fitFrom = 0;
  double fitTo = 0;
  FitMethod fitMethod = FitMethod::T;  // --fit-method
  bool fitMethodGiven = false;
  bool finiteSize = false;     // --finite-size T,ETA[,ETA_ERR]: the Yeh-Hummer D_infinite
  double temperature = 0, viscosity = 0, viscosityErr = 0;
  std::string unitStyle;       // --units, where the frames have no ITEM: UNITS
  std::string timeUnit;        // --time-unit: fs, ps or ns for the outputs' times (empty: the style's)
  bool byType = false;         // --by-type: MSD_<dataout>.types
  bool plot = false;           // --plot: MSD_<dataout>.svg

  // Options; their defaults give the run the options did not exist for.
  std::int32_t maxLag = 0;         // --max-lag: the largest lag, 0 for Kmax - 1
  std::int32_t logLags = 0;        // --log-lags: about this many log-spaced lags, 0 for all
  MsdMethod method = MsdMethod::Direct;
  std::uint64_t memoryLimit = 0;   // --memory-limit in bytes, 0 for the machine's default
  bool meanOnly = false;           // --mean-only: time and mean columns only
  Progress progress = Progress::Auto;
  AxisSet axes;                    // --axes: the axes the MSD sums
  bool perAxis = false;            // --per-axis: MSD_<dataout>.axes, each axis's mean
  bool com = false;                // --com: each molecule's centre of mass
  bool removeDrift = false;        // --remove-drift GROUP
  std::vector<std::int64_t> driftTypes;  // its types; empty for all beads
  std::vector<std::pair<std::int64_t, double>> masses;  // --masses TYPE=M,...
  std::vector<std::pair<std::int64_t, double>> charges;  // --charges TYPE=Q,...
  bool conductivity = false;       // --conductivity T: MSD_<dataout>.mscd, sigma and the Haven ratio
  double conductivityT = 0;        // its temperature
  bool onsager = false;            // --onsager: MSD_<dataout>.onsager, the species' L^ij
  bool nonGaussian = false;        // --non-gaussian: MSD_<dataout>.ngp
  std::vector<double> fsQ;         // --fs-q: MSD_<dataout>.fsqt, a column per q
  double vanHoveRmax = 0;          // --van-hove RMAX:BINS (0: not asked)
  std::int32_t vanHoveBins = 0;
  std::vector<std::int32_t> vanHoveLags;  // --van-hove-lags, increasing; empty: the default
  std::int64_t firstStep = 0;    // --first-step: the step of frame 0
  bool firstStepGiven = false;   // a one-file dump then starts at that step
  bool quiet = false;            // -q, --quiet: no console log on standard output
  bool errors = false;           // --errors: MSD_<dataout>.err (also with --fit)
  std::string select;            // --select SPEC: the beads frame 0's records select
  bool unwrapJumps = false;      // --unwrap jumps: unwrap by displacements between frames
  std::string format;            // --format: the frames' format by name, empty to find it
};

}  // namespace msd
