#pragma once

#include "analysis/msd_kernel.h"
#include "common/trajectory.h"

namespace msd {

// Fills the store with every bead's MSD for lags 0 to frames - 1, bit for bit
// what computeMsdReference gives, whatever the thread count: threads split
// the beads into blocks, each cell is written by one thread, and each lag's
// sum over beads is then added in bead order by one thread.
void computeMsd(const Trajectory& trajectory, MsdStore& store, unsigned threads,
                MsdKernel kernel = fastestMsdKernel());

}  // namespace msd
