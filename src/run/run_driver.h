#pragma once

#include "common/run_parameters.h"

namespace msd {

// Runs one analysis: banner, frame loop with its console log on standard
// output, MSD, table. Returns the exit status of a run that reached its end
// or stopped at a missing frame file; throws MsdError for every other
// failure. The table is replaced only by a complete run.
int runMsd(const RunParameters& parameters);

}  // namespace msd
