#pragma once

#include <mpi.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/run_parameters.h"
#include "common/trajectory.h"
#include "common/bead_share.h"
#include "pipeline/displacement.h"
#include "sources/series_description.h"

namespace msd {

// Reads frames 0 to Kmax - 1 with every rank of comm taking part: in each
// group of ranks x framesPerRank frames, rank r reads the r-th run of
// framesPerRank of them with its threads, then every rank sends each
// owner the positions of that owner's beads, owners[q] for rank q (one
// MPI_Alltoallv per group). `trajectory` receives this rank's owners[rank],
// every frame.
//
// Rank 0 hands each frame's log to `console` in frame order, exactly as a
// serial read logs it. Where a serial read would stop, every rank throws
// the same RunStopped: at a missing frame status 1 with no message (the log
// told it), at a frame that fails its error, and with a displacement under
// --unwrap jumps (each frame's row unwrapped once read) at a frame with a
// large jump, status 1. Frames after it are not read.
// With `again` (a later pass over the frames, for further bead blocks)
// nothing is logged, and a missing frame is an error of its own. Then the
// frames are checked for image counts that wrap, as a single process
// checks them, and on rank 0 (first pass) `type` and `mol` receive each
// bead's type and molecule from frame 0 (empty without such a column).
// With a displacement, the reading rank turns each frame's whole row into
// the displacement's columns (owners are then shares of those), keeping
// R_k of its own frames there; the drift is not yet removed. probe: what
// the run asked of the series' files (null: asked here).
void readFramesOverRanks(const RunParameters& parameters, MPI_Comm comm, unsigned threads,
                         std::int32_t framesPerRank, const std::vector<BeadShare>& owners,
                         Trajectory& trajectory,
                         const std::function<void(std::string_view)>& console, bool again,
                         std::vector<std::int64_t>& type, std::vector<std::int64_t>& mol,
                         Displacement* displacement, bool rowImages,
                         std::shared_ptr<SeriesProbe> probe);

}  // namespace msd
