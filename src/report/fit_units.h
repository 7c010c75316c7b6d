#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/trajectory.h"

namespace msd {

// The independent units of a fit: each bead, or, when the frames carry a
// mol column, each molecule (its beads move together, so they are not
// independent samples). Units are in increasing bead index or molecule id;
// a unit's beads in increasing index.
struct FitUnits {
  bool molecules = false;
  std::vector<std::vector<std::int32_t>> members;
};

// The units over every bead, or over the beads of one type only (a
// molecule then stands for its beads of that type).
FitUnits fitUnits(const Trajectory& trajectory, std::optional<std::int64_t> type = {});

}  // namespace msd
