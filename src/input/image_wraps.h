#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/trajectory.h"
#include "formats/frame_row.h"

namespace msd {

// The engine's default build keeps image counts in 10 bits, so a count
// jumps from 511 to -512: the unwrapped position jumps by 1024 box lengths
// between two frames. No bead moves half of that in one interval, so a
// jump of 512 to 1536 box lengths along an axis, between two frames
// unwrapped with image counts, is refused (status 1, naming the later
// frame by frameName(k), the bead and the axis) rather than analysed. The
// trajectory's column i is named as columnName names it.
void checkImageWraps(const Trajectory& trajectory, const std::vector<FrameSummary>& frames,
                     unsigned threads, const std::function<std::string(std::int32_t)>& frameName,
                     std::int32_t firstBead = 0,
                     const std::vector<std::int64_t>* molecules = nullptr);

// What the trajectory's column i is in messages: bead firstBead + i + 1, or,
// where the run's columns are molecules' centres (molecules: each column's
// molecule), the centre of molecule molecules[firstBead + i].
std::string columnName(std::size_t i, std::int32_t firstBead,
                       const std::vector<std::int64_t>* molecules = nullptr);

// The jump checkImageWraps refuses first: the first frame with one, then
// the first axis, then the first bead of the trajectory.
struct ImageWrap {
  std::int32_t frame;
  int axis;
  std::size_t bead;  // of the trajectory
  double boxLengths;
};
std::optional<ImageWrap> findImageWrap(const Trajectory& trajectory,
                                       const std::vector<FrameSummary>& frames, unsigned threads);

// Its message, frame named by frameName, the column by `what` (columnName).
std::string imageWrapMessage(const ImageWrap& wrap, const std::string& frameName,
                             const std::string& what);

}  // namespace msd
