#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/frame_row.h"
#include "input/jump_unwrap.h"

namespace msd {

// --unwrap jumps for whole rows of beads taken one frame after the other,
// for what needs every bead of a frame unwrapped at once (molecules'
// centres, a group's drift) and so cannot wait until every frame is in.
// Each bead keeps its last position as read and as unwrapped; the
// arithmetic is unwrapJumps', so the bits are the same.
class RowUnwrap {
 public:
  explicit RowUnwrap(std::int32_t beads);

  // Unwraps frame k's row in place; k follows the frame of the call before
  // (here or where state() came from), or is the first frame read. Returns
  // the first displacement, in axis then bead order, that unwrapJumps
  // refuses, the row then only partly unwrapped.
  std::optional<LargeJump> unwrap(std::int32_t k, const FrameRow& row, const FrameSummary& box);

  // Everything unwrap keeps between frames, to hand on to whoever unwraps
  // the next frame (another rank).
  std::vector<double>& state() { return state_; }

 private:
  std::size_t beads_;
  // Per axis the positions as read, then per axis the unwrapped ones; last
  // the frame they are of, or -1.
  std::vector<double> state_;
};

}  // namespace msd
