#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_parameters.h"
#include "common/time_axis.h"

namespace msd {

// The store rows first to last (inclusive) whose lags' times lie in the
// fit window.
struct LagWindow {
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t count() const { return last - first + 1; }
};

// The fit window of a run over the lags it computes (`lags`, increasing: a
// store's lagList): --fit-window FROM:TO, or by default 10% to 90% of the
// largest computed lag's time. Throws MsdError (status 2) with a message
// naming the window when it reaches outside the lags (below 0 or past the
// largest lag's time) or holds fewer than the 2 lags a line needs.
LagWindow fitLags(const RunParameters& parameters, const std::vector<std::int32_t>& lags);

// fitLags over the lags the run will choose, for the command line to
// reject a bad window before anything is read.
void checkFitWindow(const RunParameters& parameters);

// Reads FROM:TO into the parameters; throws MsdError (status 2) when it is
// not two numbers or FROM is not below TO.
void parseFitWindow(const std::string& text, RunParameters& parameters);

inline TimeAxis timeAxisOf(const RunParameters& p) { return TimeAxis{p.DeltaT, p.timestep}; }

}  // namespace msd
