#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace msd {

class SeriesProbe;

// The frame series a run reads, and what reading it needs to know; the
// rest of the run (its reports, its table) is none of the input's business.
struct SeriesDescription {
  std::string datain;            // names the frames' files, used verbatim
  std::int64_t firstStep = 0;    // the step of frame 0
  bool firstStepGiven = false;   // a one-file dump then starts at that step, else at its first frame
  std::int32_t DeltaT = 0;       // simulation steps between two frames
  std::int32_t frames = 0;       // frames 0 to frames - 1 are read
  std::int32_t beads = 0;        // beads with ids 1 to beads are analysed
  std::string select;            // --select: else those frame 0 selects, in increasing id
  unsigned threads = 1;          // frames read at once, at most
  // The frames are loaded by a thread of their own, a few ahead of the
  // decoding (FrameFormat::loadsAhead): granted by the memory plan.
  bool loadAhead = false;
  // Positions are stored as read (scaled ones in the box), and unwrapped by
  // the displacements between frames once all are read (jump_unwrap.h).
  bool unwrapJumps = false;
  std::string format;            // the frames' format by name (input/frame_formats.h), empty to find it
  // What the run already asked of the files (input/series_probe.h); null:
  // asked afresh.
  std::shared_ptr<SeriesProbe> probe;
};

}  // namespace msd
