#pragma once

#include <cstdint>
#include <vector>

#include "common/trajectory.h"

namespace msd {

// The mean MSD over the beads of each type present, per row of the store
// (row r is lag lagList[r]). A type's sum adds its beads in increasing
// index, then is divided by its bead count.
struct TypeMeans {
  std::vector<std::int64_t> types;  // increasing
  std::vector<std::int32_t> beads;  // per type
  std::int32_t lags = 0;            // rows
  std::vector<std::int32_t> lagList;  // [row]: its lag
  std::vector<double> msd;          // [type][row]

  const double* of(std::size_t typeIndex) const {
    return msd.data() + typeIndex * static_cast<std::size_t>(lags);
  }
};

// Needs the per-bead cells: not a mean-only store. Rows are split over
// `threads`; the result is the same for every count.
TypeMeans typeMeans(const Trajectory& trajectory, const MsdStore& store, unsigned threads = 1);

// The mean over all beads per row, as the table's last column has it.
std::vector<double> overallMean(const MsdStore& store);

}  // namespace msd
