#pragma once

#include "common/run_parameters.h"
#include "common/trajectory.h"

namespace msd {

// Fills trajectory.type from the type column of frame 0, for a reader that
// leaves it empty. Frame 0 has been read already, so its records are known
// to be well formed (id type x y z ix iy iz); a later record of an id wins,
// as in the reader. Throws MsdError (status 1) if the file changed since.
void readFirstFrameTypes(const RunParameters& parameters, Trajectory& trajectory);

}  // namespace msd
