#pragma once

#include <cstdint>
#include <vector>

#include "common/trajectory.h"

#include "common/series_time.h"

namespace msd {

// Where one frame's unwrapped positions go: bead index i (record id i + 1)
// of the analysed beads 0 to beads - 1; and, where type or mol is not null,
// each analysed bead's type and molecule.
struct FrameRow {
  double* posx;
  double* posy;
  double* posz;
  std::int32_t beads;
  std::int64_t* type = nullptr;
  std::int64_t* mol = nullptr;
  // Where not null (--unwrap jumps, frame 0 with image counts): each
  // analysed bead's ix iy iz as read, for a decoder whose frame has them.
  std::int32_t* image[3] = {nullptr, nullptr, nullptr};
};

// What a decoded frame tells beyond its row.
struct FrameSummary {
  bool hasType = true;      // the records carry a type (else type is left as it was)
  bool hasMol = false;      // the records carry a mol (else mol is left as it was)
  bool usesImages = false;  // positions were unwrapped with image counts
  bool hasImages = false;   // the row's image cells were written
  bool readsUnwrapped = false;  // positions from columns the file gives unwrapped (xu yu zu)
  double L[3] = {0, 0, 0};  // box lengths lx ly lz
  bool tilted = false;      // BOX BOUNDS with xy xz yz, and then its tilt factors
  double xy = 0, xz = 0, yz = 0;
  char units[16] = {};      // the value of ITEM: UNITS, empty without one (or one this long)
  std::int64_t fastRecords = 0;    // records a fast path took
  std::int64_t vectorRecords = 0;  // of them, records the AVX2 path took
  FrameClock clock;                // the header's step, TIME and UNITS
};

// The boxes and units of a series' frames, from their summaries in frame order.
inline FrameBoxes frameBoxes(const std::vector<FrameSummary>& summaries) {
  FrameBoxes boxes;
  for (const FrameSummary& s : summaries) {
    boxes.lengths.push_back({s.L[0], s.L[1], s.L[2]});
    boxes.tilted = boxes.tilted || s.tilted;
  }
  if (!summaries.empty()) boxes.units = summaries.front().units;
  return boxes;
}

}  // namespace msd
