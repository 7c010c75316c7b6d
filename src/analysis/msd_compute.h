#pragma once

#include "common/trajectory.h"

namespace msd {

// Fills the store with every bead's MSD for lags 0 to frames - 1, bit for bit
// what computeMsdReference gives.
void computeMsd(const Trajectory& trajectory, MsdStore& store);

}  // namespace msd
