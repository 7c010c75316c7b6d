/*
 * Unwraps one row at a time in place, carrying each bead's last position as read and last
 * unwrapped position between calls. Frame 0 sets that state and the later frames must follow in
 * order, since each adds its displacement to it.
 */
#include "input/row_unwrap.h"

#include <algorithm>
#include <cmath>

namespace msd {

// Three axes as read come first, then three unwrapped. A negative bead count gives empty state.
RowUnwrap::RowUnwrap(std::int32_t beads)
    : beads_(static_cast<std::size_t>(std::max(beads, 0))), state_(6 * beads_, 0.0) {}

std::optional<LargeJump> RowUnwrap::unwrap(std::int32_t k, const FrameRow& row,
                                           const FrameSummary& box, std::size_t from,
                                           std::size_t count) {
  double* axes[3] = {row.posx, row.posy, row.posz};
  double* read = state_.data();
  double* unwrapped = read + 3 * beads_;
  const std::size_t to = std::min(beads_, from + count);
  if (k == 0) {
    for (std::size_t a = 0; a < 3; ++a) {
      std::copy(axes[a] + from, axes[a] + to, read + a * beads_ + from);
      std::copy(axes[a] + from, axes[a] + to, unwrapped + a * beads_ + from);
    }
    return std::nullopt;
  }
  std::optional<LargeJump> found;
  for (std::size_t i = from; i < to; ++i) {
    double d[3];
    for (std::size_t a = 0; a < 3; ++a) {
      d[a] = axes[a][i] - read[a * beads_ + i];
      read[a * beads_ + i] = axes[a][i];
    }
    double moved[3], fraction[3];
    unwrapDisplacement(box, d, moved, fraction);
    for (std::size_t a = 0; a < 3; ++a) {
      double& u = unwrapped[a * beads_ + i];
      u = u + moved[a];
      axes[a][i] = u;
      const LargeJump here{k, static_cast<int>(a), i, fraction[a]};
      // Beads come in ascending order, so replacing only for a lower axis keeps the lowest bead on
      // each axis.
      if (!(std::fabs(fraction[a]) < JumpBound) && (!found || here.axis < found->axis)) found = here;
    }
  }
  return found;
}

}  // namespace msd
