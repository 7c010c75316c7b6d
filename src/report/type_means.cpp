#include "report/type_means.h"

#include <algorithm>

#include "common/parallel_for.h"

namespace msd {

TypeMeans typeMeans(const Trajectory& trajectory, const MsdStore& store, unsigned threads) {
  TypeMeans means;
  means.lags = store.lags;
  means.lagList = store.lagList;
  means.types.assign(trajectory.type.begin(), trajectory.type.end());
  std::sort(means.types.begin(), means.types.end());
  means.types.erase(std::unique(means.types.begin(), means.types.end()), means.types.end());
  std::vector<std::size_t> column(static_cast<std::size_t>(store.beads));
  means.beads.assign(means.types.size(), 0);
  for (std::size_t i = 0; i < column.size(); ++i) {
    const auto at = std::lower_bound(means.types.begin(), means.types.end(), trajectory.type[i]);
    column[i] = static_cast<std::size_t>(at - means.types.begin());
    ++means.beads[column[i]];
  }
  const std::size_t types = means.types.size();
  const auto lags = static_cast<std::size_t>(store.lags);
  means.msd.assign(types * lags, 0.0);
  std::vector<std::vector<double>> scratch(workersFor(lags, threads), std::vector<double>(types));
  parallelFor(lags, threads, [&](std::size_t L, unsigned worker) {
    std::vector<double>& sums = scratch[worker];
    std::fill(sums.begin(), sums.end(), 0.0);
    const double* row = store.msds.get() + store.cell(static_cast<std::int32_t>(L), 0);
    for (std::size_t i = 0; i < column.size(); ++i) sums[column[i]] += row[i];
    for (std::size_t t = 0; t < types; ++t) {
      means.msd[t * lags + L] = sums[t] / static_cast<double>(means.beads[t]);
    }
  });
  return means;
}

std::vector<double> overallMean(const MsdStore& store) {
  std::vector<double> mean(static_cast<std::size_t>(store.lags));
  for (std::int32_t L = 0; L < store.lags; ++L) {
    const auto l = static_cast<std::size_t>(L);
    mean[l] = store.msd[l] / static_cast<double>(store.beads);
  }
  return mean;
}

}  // namespace msd
