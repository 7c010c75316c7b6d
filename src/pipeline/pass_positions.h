#pragma once

#include <cstdint>
#include <optional>

#include "common/trajectory.h"

namespace msd {

// One pass's positions as the analyses are handed them: the store a
// placement read them into, or a caller's array where it lies. The MSD
// reads the view; an analysis that reads the store's layout ([frame][bead]
// per axis) asks for rows(), which copies a view once, on first use.
class PassPositions {
 public:
  explicit PassPositions(const Trajectory& rows) : view_(rows), rows_(&rows) {}
  PassPositions(const PositionView& view, unsigned threads) : view_(view), threads_(threads) {}

  const PositionView& view() const { return view_; }
  const Trajectory& rows() const;
  std::int32_t beads() const { return view_.beads; }
  std::int32_t frames() const { return view_.frames; }

 private:
  PositionView view_;
  const Trajectory* rows_ = nullptr;
  unsigned threads_ = 1;
  mutable std::optional<Trajectory> copy_;
};

}  // namespace msd
