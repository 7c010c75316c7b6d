/*
 * Turns positions as read into continuous paths, in place, and tells from the frame summaries how
 * the box moves. Workers take blocks of beads and walk each block through the frames in order,
 * because a row is built on the unwrapped row before it. What they share for writing is the
 * earliest refused jump, kept under a lock. A refusal is returned as a value, which the message
 * function later words for the user.
 */
#include "input/jump_unwrap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/parallel_for.h"
#include "input/image_wraps.h"

namespace msd {
namespace {

// Beads unwrapped together, frame by frame, so that a frame's cells are
// read in runs.
constexpr std::size_t ChunkBeads = 512;

// A strict order on frame, axis and bead, so the jump reported does not depend on which worker
// finishes first.
bool before(const LargeJump& a, const LargeJump& b) {
  if (a.frame != b.frame) return a.frame < b.frame;
  if (a.axis != b.axis) return a.axis < b.axis;
  return a.bead < b.bead;
}

}  // namespace

std::optional<LargeJump> unwrapJumps(Trajectory& t, const std::vector<FrameSummary>& frames,
                                     unsigned threads) {
  const auto beads = static_cast<std::size_t>(t.beads);
  const std::size_t count = std::min(frames.size(), static_cast<std::size_t>(t.frames));
  if (beads == 0 || count < 2) return std::nullopt;
  // Rounds up: 1000 beads give 2 chunks, the second 488 wide.
  const std::size_t chunks = (beads + ChunkBeads - 1) / ChunkBeads;
  std::mutex firstLock;
  std::optional<LargeJump> first;
  parallelFor(chunks, threads, [&](std::size_t c, unsigned) {
    const std::size_t from = c * ChunkBeads;
    const std::size_t width = std::min(ChunkBeads, beads - from);
    // The wrapped positions of the frame before, as they were read.
    double w0[3][ChunkBeads];
    double* axes[3] = {t.posx.get() + from, t.posy.get() + from, t.posz.get() + from};
    // Row k is overwritten with unwrapped values, so the wrapped ones needed for the next
    // difference are kept here.
    for (int a = 0; a < 3; ++a) std::copy(axes[a], axes[a] + width, w0[a]);
    const std::int32_t* images[3] = {};
    if (t.image[0]) {
      for (int a = 0; a < 3; ++a) images[a] = t.image[a].get() + from;
    }
    std::optional<LargeJump> found;
    // A frame with a refused jump is still scanned to the end of the block, since a later bead may
    // have it on an earlier axis.
    for (std::size_t k = 1; k < count && !found; ++k) {
      const FrameSummary& box = frames[k];
      const std::size_t row = k * beads;
      const std::size_t last = row - beads;
      // Image counts in both frames count the crossings: no bound to check.
      const bool counted = images[0] && box.hasImages && frames[k - 1].hasImages;
      for (std::size_t i = 0; i < width; ++i) {
        double* now[3] = {axes[0] + row + i, axes[1] + row + i, axes[2] + row + i};
        const double d[3] = {*now[0] - w0[0][i], *now[1] - w0[1][i], *now[2] - w0[2][i]};
        for (int a = 0; a < 3; ++a) w0[a][i] = *now[a];
        if (counted) {
          double n[3];
          for (int a = 0; a < 3; ++a) {
            // Subtracted in 64 bits, as two 32-bit counts far apart could overflow. From 511 to
            // -512 the change is -1023, which countsWrap refuses.
            const std::int64_t crossed = std::int64_t{images[a][row + i]} - images[a][last + i];
            n[a] = static_cast<double>(crossed);
            const LargeJump here{static_cast<std::int32_t>(k), a, from + i, n[a], true};
            if (countsWrap(crossed) && (!found || before(here, *found))) found = here;
          }
          double moved[3];
          countedDisplacement(box, d, n, moved);
          // Row last already holds unwrapped positions, so the path grows one displacement at a
          // time.
          for (int a = 0; a < 3; ++a) *now[a] = axes[a][last + i] + moved[a];
          continue;
        }
        double moved[3], fraction[3];
        // In an orthogonal box of length 10, a bead read at 9.5 and then 0.2 has d = -9.3, s =
        // -0.93 and n = -1: it moved 0.7, a fraction of 0.07.
        unwrapDisplacement(box, d, moved, fraction);
        for (int a = 0; a < 3; ++a) {
          *now[a] = axes[a][last + i] + moved[a];
          const LargeJump here{static_cast<std::int32_t>(k), a, from + i, fraction[a]};
          // Negated so that a NaN fraction, as from a zero box length, is refused too; fabs(x) >=
          // JumpBound would let it pass.
          if (!(std::fabs(fraction[a]) < JumpBound) && (!found || before(here, *found))) found = here;
        }
      }
    }
    if (found) {
      const std::lock_guard<std::mutex> lock(firstLock);
      if (!first || before(*found, *first)) first = found;
    }
  });
  return first;
}

std::string largeJumpMessage(const LargeJump& jump, const std::string& earlierName,
                             const std::string& laterName, std::int32_t firstBead) {
  // Here fraction holds a change of image count, thus a number of box lengths rather than a part
  // of one.
  if (jump.wrapped) {
    return imageWrapMessage(ImageWrap{jump.frame, jump.axis, jump.bead, std::fabs(jump.fraction)},
                            laterName, columnName(jump.bead, firstBead));
  }
  char moved[32];
  std::snprintf(moved, sizeof moved, "%.2f", std::fabs(jump.fraction));
  char bound[16];
  std::snprintf(bound, sizeof bound, "%.1f", JumpBound);
  return laterName + ": bead " +
         std::to_string(static_cast<std::size_t>(firstBead) + jump.bead + 1) + " moved " + moved +
         " of the box along " + "xyz"[jump.axis] + " since " + earlierName +
         " (--unwrap jumps takes at most " + bound +
         "): write frames more often, or dump ix iy iz";
}

BoxChange boxChange(const std::vector<FrameSummary>& frames, bool unwrapJumps) {
  BoxChange change;
  if (frames.empty()) return change;
  const FrameSummary& f0 = frames.front();
  // When neither branch applies, image counts take part in the positions and change.read keeps its
  // default.
  if (f0.readsUnwrapped || (!unwrapJumps && !f0.usesImages)) {
    change.read = PositionsRead::Unwrapped;
  } else if (unwrapJumps && !f0.hasImages) {
    change.read = PositionsRead::Wrapped;
  }
  const auto values = [](const FrameSummary& f) {
    return std::array<double, 6>{f.L[0], f.L[1], f.L[2], f.xy, f.xz, f.yz};
  };
  const std::array<double, 6> first = values(f0);
  // The engine prints the box to 16 digits: a length within this fraction
  // of frame 0's is the same, and a rate of change this steady is
  // fix deform's, far steadier than a barostat's.
  constexpr double Same = 1e-9, Steady = 1e-6;
  // Tolerances scale with the longest edge, so a tilt at or near zero is not held to a vanishing
  // one.
  const double scale = std::max({f0.L[0], f0.L[1], f0.L[2]});
  bool changes = false, lengthsChange = false;
  std::array<bool, 6> linear, geometric;
  linear.fill(true);
  geometric.fill(true);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const std::array<double, 6> now = values(frames[k]);
    // Compared exactly: a difference in the last bit already counts as a change, and the
    // tolerances below only decide its kind.
    changes = changes || now != first || frames[k].tilted != f0.tilted;
    for (int v = 0; v < 3; ++v) {
      if (std::fabs(now[v] - first[v]) > Same * scale) lengthsChange = true;
    }
    if (k < 2) continue;
    const std::array<double, 6> one = values(frames[k - 1]), two = values(frames[k - 2]);
    for (std::size_t v = 0; v < 6; ++v) {
      // Both tests vanish for a steady rate over three frames: 10, 10.1, 10.2 gives 10.2 - 20.2 +
      // 10 = 0, and 10, 11, 12.1 gives 12.1 * 10 - 11 * 11 = 0.
      if (std::fabs(now[v] - 2 * one[v] + two[v]) > Steady * scale) linear[v] = false;
      if (std::fabs(now[v] * two[v] - one[v] * one[v]) > Steady * scale * scale) geometric[v] = false;
    }
  }
  if (!changes) return change;
  bool steady = frames.size() >= 3;
  // Each value may follow its own law, but must keep to it over the whole run. Two frames cannot
  // show a rate, so a changed length then counts as fluctuating.
  for (std::size_t v = 0; v < 6; ++v) steady = steady && (linear[v] || geometric[v]);
  change.motion = !lengthsChange || steady ? BoxMotion::Deforms : BoxMotion::Fluctuates;
  return change;
}

}  // namespace msd
