#pragma once

#include <mpi.h>

#include "common/run_parameters.h"

namespace msd {

// runMsd over the ranks of comm: each rank owns a contiguous share of the
// beads, the ranks share the reading of the frames, and rank 0 writes the
// console log and the table, byte for byte those of a single process.
// Returns the run's exit status on every rank; throws RunStopped on every
// rank when any rank fails, with the failure of the first in frame or rank
// order.
int runMsdOverRanks(const RunParameters& parameters, MPI_Comm comm);

}  // namespace msd
