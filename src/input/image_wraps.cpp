/*
 * Compares bead positions in neighbouring frames that both used image counts, and turns the
 * earliest jump of about 1024 box lengths into an error. The search spreads frames over threads
 * that share one atomic lowest frame number, so the result does not depend on which thread
 * finishes first. checkImageWraps joins the search, the column's name and the message, and returns
 * normally when nothing is found; the positions are only read.
 */
#include "input/image_wraps.h"

#include <atomic>
#include <cmath>

#include "common/errors.h"
#include "common/parallel_for.h"

namespace msd {

std::optional<ImageWrap> findImageWrap(const Trajectory& trajectory,
                                       const std::vector<FrameSummary>& frames, unsigned threads) {
  const std::size_t count = frames.size();
  const double* axes[3] = {trajectory.posx.get(), trajectory.posy.get(), trajectory.posz.get()};
  const auto beads = static_cast<std::size_t>(trajectory.beads);
  // The first frame (in frame order) with a jump, and its bead and axis.
  std::atomic<std::size_t> first{count};
  // Each frame writes its own element, so this needs no lock.
  std::vector<std::size_t> where(count);
  parallelFor(count, threads, [&](std::size_t k, unsigned) {
    if (k == 0 || !frames[k].usesImages || !frames[k - 1].usesImages) return;
    for (int a = 0; a < 3; ++a) {
      // A wrap adds or takes 1024 box lengths to a small displacement.
      const double low = 512 * frames[k].L[a];
      const double high = 1536 * frames[k].L[a];
      const double* now = axes[a] + trajectory.cell(static_cast<std::int32_t>(k), 0);
      const double* before = now - beads;
      for (std::size_t i = 0; i < beads; ++i) {
        const double jump = std::fabs(now[i] - before[i]);
        // With a box length of 10 this catches changes between 5120 and 15360. A NaN fails both
        // comparisons and is not reported.
        if (jump > low && jump < high) {
          where[k] = i * 3 + static_cast<std::size_t>(a);
          std::size_t seen = first.load();
          // Keeps the minimum: a failed exchange reloads seen, and the loop stops once a frame at
          // or before k is stored. If 7 is stored and 3 arrives, 3 replaces it; a later 5 changes
          // nothing.
          while (k < seen && !first.compare_exchange_weak(seen, k)) {
          }
          return;
        }
      }
    }
  });
  const std::size_t k = first.load();
  if (k == count) return std::nullopt;
  // Undoes the packing i * 3 + a: 17 is bead 5, axis 2.
  const std::size_t i = where[k] / 3;
  const auto a = static_cast<int>(where[k] % 3);
  const double* axis = axes[a] + trajectory.cell(static_cast<std::int32_t>(k), 0);
  const double moved = std::fabs(axis[i] - (axis - beads)[i]) / frames[k].L[a];
  return ImageWrap{static_cast<std::int32_t>(k), a, i, moved};
}

std::string columnName(std::size_t i, std::int32_t firstBead,
                       const std::vector<std::int64_t>* molecules) {
  const std::size_t column = static_cast<std::size_t>(firstBead) + i;
  if (molecules != nullptr) return "the centre of molecule " + std::to_string((*molecules)[column]);
  return "bead " + std::to_string(column + 1);
}

std::string imageWrapMessage(const ImageWrap& wrap, const std::string& frameName,
                             const std::string& what) {
  return frameName + ": " + what + " jumps " + std::to_string(std::llround(wrap.boxLengths)) + " box lengths along " +
         "xyz"[wrap.axis] +
         " from the previous frame: image counts that wrap (10 bits, 511 to -512) "
         "give such jumps; dump xu yu zu instead";
}

void checkImageWraps(const Trajectory& trajectory, const std::vector<FrameSummary>& frames,
                     unsigned threads, const std::function<std::string(std::int32_t)>& frameName,
                     std::int32_t firstBead, const std::vector<std::int64_t>* molecules) {
  if (const auto wrap = findImageWrap(trajectory, frames, threads)) {
    throw MsdError(ExitFailure, imageWrapMessage(*wrap, frameName(wrap->frame),
                                                 columnName(wrap->bead, firstBead, molecules)));
  }
}

}  // namespace msd
