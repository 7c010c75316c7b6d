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

  // Unwraps beads from to from + count - 1 of frame k's row in place; for
  // those beads k follows the frame of the call before (here or where
  // state() came from), or is frame 0. Returns the first displacement, in
  // axis then bead order, that unwrapJumps refuses, the beads then only
  // partly unwrapped.
  std::optional<LargeJump> unwrap(std::int32_t k, const FrameRow& row, const FrameSummary& box,
                                  std::size_t from, std::size_t count);

  // Everything unwrap keeps between frames, to hand on to whoever unwraps
  // the next frame (another rank).
  std::vector<double>& state() { return state_; }

 private:
  std::size_t beads_;
  // Per axis the positions as read, then per axis the unwrapped ones.
  std::vector<double> state_;
};

// The earlier of two refused displacements of one frame: axis, then bead.
inline const std::optional<LargeJump>& firstOf(const std::optional<LargeJump>& a,
                                               const std::optional<LargeJump>& b) {
  if (!a) return b;
  if (!b) return a;
  return b->axis < a->axis || (b->axis == a->axis && b->bead < a->bead) ? b : a;
}

}  // namespace msd
