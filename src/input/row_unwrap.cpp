#include "input/row_unwrap.h"

#include <algorithm>
#include <cmath>

namespace msd {

RowUnwrap::RowUnwrap(std::int32_t beads)
    : beads_(static_cast<std::size_t>(std::max(beads, 0))), state_(9 * beads_, 0.0) {}

std::optional<LargeJump> RowUnwrap::unwrap(std::int32_t k, const FrameRow& row,
                                           const FrameSummary& box, bool counted,
                                           std::size_t from, std::size_t count) {
  const std::size_t to = std::min(beads_, from + count);
  const bool hasCounts = row.image[0] != nullptr && box.hasImages;
  std::optional<LargeJump> found = step(k, row, box, counted && hasCounts, from, to);
  if (hasCounts) {
    // This frame's counts, for the next frame's crossings.
    double* images = state_.data() + 6 * beads_;
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t i = from; i < to; ++i) images[a * beads_ + i] = row.image[a][i];
    }
  }
  return found;
}

std::optional<LargeJump> RowUnwrap::step(std::int32_t k, const FrameRow& row,
                                         const FrameSummary& box, bool counted, std::size_t from,
                                         std::size_t to) {
  double* axes[3] = {row.posx, row.posy, row.posz};
  double* read = state_.data();
  double* unwrapped = read + 3 * beads_;
  const double* images = read + 6 * beads_;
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
    double moved[3];
    if (counted) {
      double n[3];
      for (std::size_t a = 0; a < 3; ++a) {
        const std::int64_t crossed =
            std::int64_t{row.image[a][i]} - static_cast<std::int64_t>(images[a * beads_ + i]);
        n[a] = static_cast<double>(crossed);
        const LargeJump here{k, static_cast<int>(a), i, n[a], true};
        if (countsWrap(crossed) && (!found || here.axis < found->axis)) found = here;
      }
      countedDisplacement(box, d, n, moved);
    } else {
      double fraction[3];
      unwrapDisplacement(box, d, moved, fraction);
      for (std::size_t a = 0; a < 3; ++a) {
        const LargeJump here{k, static_cast<int>(a), i, fraction[a]};
        if (!(std::fabs(fraction[a]) < JumpBound) && (!found || here.axis < found->axis)) {
          found = here;
        }
      }
    }
    for (std::size_t a = 0; a < 3; ++a) {
      double& u = unwrapped[a * beads_ + i];
      u = u + moved[a];
      axes[a][i] = u;
    }
  }
  return found;
}

}  // namespace msd
