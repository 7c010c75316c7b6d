#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/trajectory.h"
#include "formats/frame_row.h"

namespace msd {

// Unwrapping by jumps is valid only while no bead moves half a box between
// two frames; a displacement of this fraction of the box along an axis (in
// the later frame's fractional coordinates) is taken as too close to it.
constexpr double JumpBound = 0.4;

// One bead's displacement d since the frame before, as read, unwrapped in
// the box of the later frame: moved = d - H n, and fraction = s - n, per
// axis (the formulas below).
inline void unwrapDisplacement(const FrameSummary& box, const double d[3], double moved[3],
                               double fraction[3]) {
  double s[3], n[3];
  if (!box.tilted) {
    for (int a = 0; a < 3; ++a) {
      s[a] = d[a] / box.L[a];
      n[a] = std::floor(s[a] + 0.5);
      moved[a] = d[a] - box.L[a] * n[a];
    }
  } else {
    s[2] = d[2] / box.L[2];
    s[1] = (d[1] - box.yz * s[2]) / box.L[1];
    s[0] = (d[0] - box.xy * s[1] - box.xz * s[2]) / box.L[0];
    for (int a = 0; a < 3; ++a) n[a] = std::floor(s[a] + 0.5);
    moved[0] = d[0] - (box.L[0] * n[0] + box.xy * n[1] + box.xz * n[2]);
    moved[1] = d[1] - (box.L[1] * n[1] + box.yz * n[2]);
    moved[2] = d[2] - box.L[2] * n[2];
  }
  for (int a = 0; a < 3; ++a) fraction[a] = s[a] - n[a];
}

// The same with the crossings counted: di the change of image counts,
// moved = d + H di.
inline void countedDisplacement(const FrameSummary& box, const double d[3], const double di[3],
                                double moved[3]) {
  if (!box.tilted) {
    for (int a = 0; a < 3; ++a) moved[a] = d[a] + box.L[a] * di[a];
  } else {
    moved[0] = d[0] + (box.L[0] * di[0] + box.xy * di[1] + box.xz * di[2]);
    moved[1] = d[1] + (box.L[1] * di[1] + box.yz * di[2]);
    moved[2] = d[2] + box.L[2] * di[2];
  }
}

// Whether a change of image count is one of counts that wrap (10 bits).
inline bool countsWrap(std::int64_t change) {
  const std::int64_t size = change < 0 ? -change : change;
  return size > 512 && size < 1536;
}

// A displacement unwrapJumps refuses.
struct LargeJump {
  std::int32_t frame;  // the later frame
  int axis;            // fractional axis: 0 a, 1 b, 2 c (x y z in an orthogonal box)
  std::size_t bead;    // of the trajectory
  double fraction;     // of the box, signed; wrapped: the change of image count
  bool wrapped = false;  // image counts that wrap (see image_wraps.h)
};

// Turns positions as read (wrapped, in the box) into unwrapped ones, bead
// by bead in frame order, by the displacement scheme that stays unbiased
// when the box changes. With d = w(k+1) - w(k), in the box of frame k + 1
// (lengths L, tilts xy xz yz), fractional s = (dx - xy sy - xz sz) / Lx,
// sy = (dy - yz sz) / Ly, sz = dz / Lz and n = floor(s + 1/2):
//   u(k+1) = u(k) + (d - H n), with H n = (Lx nx + xy ny + xz nz,
//   Ly ny + yz nz, Lz nz),
// which for an orthogonal box is u(k) + (d - L floor(d/L + 1/2)) per axis;
// u(0) = w(0). Where both frames have image counts (trajectory.image kept,
// FrameSummary::hasImages), they count the crossings instead:
// u(k+1) = u(k) + (d + H di), di the change of the counts, with no bound
// to check but counts that wrap. Each bead's path depends on its own cells
// only, so any split into threads, bead blocks or ranks gives the same
// bits. Returns the first displacement (frame, then axis, then bead) whose
// |s - n| reaches JumpBound, or whose counts wrap, the trajectory then only
// partly unwrapped.
std::optional<LargeJump> unwrapJumps(Trajectory& trajectory,
                                     const std::vector<FrameSummary>& frames, unsigned threads);

// Its message: the later frame named by laterName, the earlier by
// earlierName, the bead by firstBead + bead + 1.
std::string largeJumpMessage(const LargeJump& jump, const std::string& earlierName,
                             const std::string& laterName, std::int32_t firstBead);

// Whether any frame's box differs from frame 0's (lengths or tilts), and
// how: with lengths as frame 0's and only tilts changing, or with at least
// three frames and every length and tilt moving one way only, it deforms;
// otherwise it fluctuates. The positions are frame 0's, under --unwrap jumps
// when unwrapJumps.
BoxChange boxChange(const std::vector<FrameSummary>& frames, bool unwrapJumps);

}  // namespace msd
