#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/displacement_moments.h"
#include "common/run_parameters.h"
#include "pipeline/analysis.h"

namespace msd {

// --non-gaussian and --fs-q: per lag, sums over every bead and origin of
// d2 and d2 * d2 (MSD_<dataout>.ngp) and of the isotropic wave at each q
// (MSD_<dataout>.fsqt), with per-type tables under --by-type and the
// alpha2 picture under --plot. Each sum is a store shaped as the MSD's:
// alone and without types only scratch columns for a round of beads, else
// a column per bead of the share; the beads meet in bead order.
class MomentsAnalysis : public Analysis {
 public:
  explicit MomentsAnalysis(const RunParameters& parameters);

  AnalysisBytes bytes(const RunShape& shape) const override;
  void start(const RunShape& shape, const std::vector<std::int32_t>& lags,
             std::int32_t blockBeads) override;
  bool readsRows() const override { return true; }
  void accumulate(const PassPositions& block, std::int32_t firstColumn, unsigned threads,
                  std::atomic<std::uint64_t>* done) override;
  void reduce(Placement& placement) override;
  const char* phase() const override { return "moments"; }
  void write(Placement& placement, RunResults& results,
             std::atomic<std::uint64_t>* rowsOut) override;
  std::vector<AtomicFile*> files() override;
  void hand(RunOutput& output, RunResults& results) override;

  // Once reduced: the mean over the run's beads and the origins of row r of
  // quantity k (r2, r4 with --non-gaussian, then Fs per q), as the tables print it.
  double meanOf(std::size_t k, std::size_t r) const;
  // alpha2 = d <d2^2> / ((d + 2) <d2>^2) - 1; nan where <d2> is 0 (lag 0).
  static double alpha2(double r2, double r4, int d);

 private:
  bool keepsColumns(const RunShape& shape) const { return !shape.alone || p_.byType; }

  // Without kept columns, a block's beads go through scratch columns this
  // many per worker at a time: little memory, a few rounds per block.
  static constexpr std::int32_t RoundBeadsPerWorker = 8 * MomentBlockBeads;
  static std::int32_t roundBeads(const RunShape& shape) {
    return RoundBeadsPerWorker * static_cast<std::int32_t>(std::max(shape.workers, 1u));
  }

  const RunParameters& p_;
  std::size_t quantities_;  // r2 and r4 (with --non-gaussian), then a sum per q
  RunShape shape_;
  std::vector<std::int32_t> lags_;
  std::vector<MsdStore> stores_;
  std::vector<std::vector<double>> sums_;  // the writer's, per quantity and row
  std::unique_ptr<AtomicFile> ngp_, ngpTypes_, fsqt_, fsqtTypes_, plot_, fsPlot_;
};

}  // namespace msd
