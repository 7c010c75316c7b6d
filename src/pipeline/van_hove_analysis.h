#pragma once

#include <memory>
#include <vector>

#include "analysis/displacement_moments.h"
#include "common/run_parameters.h"
#include "pipeline/analysis.h"

namespace msd {

// --van-hove: per chosen lag, the histogram of |dr| over every bead and
// origin (MSD_<dataout>.vanhove, and its picture under --plot). Counts are
// integers: each worker keeps its own, and they meet in any order, exactly
// (over ranks as doubles, exact below 2^53).
class VanHoveAnalysis : public Analysis {
 public:
  explicit VanHoveAnalysis(const RunParameters& parameters);

  AnalysisBytes bytes(const RunShape& shape) const override;
  void start(const RunShape& shape, const std::vector<std::int32_t>& lags,
             std::int32_t blockBeads) override;
  bool readsRows() const override { return true; }
  void accumulate(const PassPositions& block, std::int32_t firstColumn, unsigned threads,
                  std::atomic<std::uint64_t>* done) override;
  void reduce(Placement& placement) override;
  const char* phase() const override { return "van Hove"; }
  void write(Placement& placement, RunResults& results,
             std::atomic<std::uint64_t>* rowsOut) override;
  std::vector<AtomicFile*> files() override;
  void hand(RunOutput& output, RunResults& results) override;

  // Once reduced: the chosen lags, the bins, and bin k of lag row r as the
  // table gives it: its count and its density (beyond RMAX, k = bins: the
  // fraction of the lag's displacements there).
  const std::vector<std::int32_t>& lags() const { return lags_; }
  const VanHoveBins& bins() const { return bins_; }
  double count(std::size_t r, std::int32_t k) const {
    return counts_[r * (static_cast<std::size_t>(bins_.bins()) + 1) + static_cast<std::size_t>(k)];
  }
  double density(std::size_t r, std::int32_t k) const;

 private:
  std::size_t cells() const { return lags_.size() * (static_cast<std::size_t>(bins_.bins()) + 1); }

  const RunParameters& p_;
  std::vector<std::int32_t> lags_;
  VanHoveBins bins_;
  bool writer_ = false;
  std::int32_t columns_ = 0;  // the run's: beads, or with --com molecules
  std::vector<std::vector<std::uint64_t>> workerCounts_;
  std::vector<double> counts_;  // the writer's: [lag][bin], the last bin beyond RMAX
  std::unique_ptr<AtomicFile> table_, plot_;
};

}  // namespace msd
