#pragma once

#include <cstdint>
#include <string>

#include "common/run_parameters.h"
#include "pipeline/analysis.h"

namespace msd {

class SeriesProbe;

// How a run fits its memory limit: the beads are analysed in blocks of
// blockBeads, the frames read once per block. One block is the run in one
// pass.
struct MemoryPlan {
  std::int32_t blockBeads = 0;
  std::int32_t blocks = 0;
};

// What the plan is made from: the run's shape, what reading takes, and
// what the run's analyses keep (their bytes summed).
struct MemoryNeeds {
  RunShape shape;
  std::uint64_t frameBytes = 0;  // the text of one frame, as far as known
  std::uint64_t selectionBytes = 0;  // what --select keeps for the whole run
  AnalysisBytes analyses;
  Placement::ReadingBytes reading;  // the placement's frame rows
  bool imagesKept = false;       // each position's image counts too (Trajectory::keepImages)
  bool beadStoreKept = false;    // the MSD store keeps a column per bead: named in the message
  unsigned __int128 msdKept = 0; // of analyses.kept, the MSD analysis's own
  bool meanOnlyHelps = false;    // whether to suggest --mean-only when it does not fit
};

// The largest bead block of the placement's share whose stores and
// buffers stay within `limit` bytes. Throws MsdError (status 1) with the
// figures when not even one bead fits; with the default limit (limitGiven
// false) and a run that cannot fit the machine at all, with the message
// checkStoresFit gives.
MemoryPlan planMemory(const MemoryNeeds& needs, std::uint64_t limit, bool limitGiven);

// The bytes a worker holds for one frame's text: what the source says of
// the first frame (a compressed file's text too, a one-file dump's first
// frame), and no less than the largest numbered frame file the run reads,
// up to the first that is not there (frame 0's can be the smallest: a
// lattice written with few digits). With --select, a copy of the
// selected records as well (as the format's row says).
std::uint64_t largestFrameBytes(const RunParameters& p, const SeriesProbe& probe);

// What --select keeps from frame 0 for the whole run: the beads' ids and
// the map from id to bead.
std::uint64_t selectionBytes(const RunParameters& p);

// The text of a size given to --memory-limit, for messages: 500M, 8G, ...
std::string sizeText(std::uint64_t bytes);

}  // namespace msd
