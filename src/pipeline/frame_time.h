#pragma once

#include <string>

#include "common/run_parameters.h"
#include "common/series_time.h"

namespace msd {

// Takes the time of one step that frames with ITEM: TIME give, unless
// --timestep was given: returns what standard error says of it (the time
// taken, or a warning when --timestep disagrees and is kept or when the
// frames' TIME does not go up), empty when the frames give no time or
// agree with --timestep.
std::string takeFrameTime(RunParameters& p, const SeriesTime& time);

// With --time-unit, puts the time of one step (the style's, from the
// frames or --timestep) in that unit. Throws MsdError (status 2) when the
// run's unit style is not known or its time is not in seconds (lj).
void takeTimeUnit(RunParameters& p, UnitStyle frames);

}  // namespace msd
