#pragma once

#include <cstdint>

namespace msd {

// The time of each lag in every output: (DeltaT x L as a 64-bit integer,
// converted to double) x timestep, the same operations wherever a time is
// shown, so the table, the per-type table, the fit window and the plot agree
// to the bit.
struct TimeAxis {
  std::int32_t DeltaT;
  double timestep;

  double at(std::int32_t L) const {
    return static_cast<double>(std::int64_t{DeltaT} * L) * timestep;
  }
};

}  // namespace msd
