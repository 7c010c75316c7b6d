#pragma once

#include <optional>
#include <vector>

#include "common/run_parameters.h"
#include "pipeline/analysis.h"
#include "report/block_fit.h"

namespace msd {

// The first lag of the run's fit window: the blocks keep out what it keeps
// out (a ballistic start).
std::int32_t firstWindowLag(const RunParameters& parameters);

// --fit-method blocks: each bead's MSD within each time block at the
// block lags, summed over the beads in bead order for the fit's report.
// Alone it keeps a block's scratch columns and the sums; over ranks a
// column per bead of the share, whose sums meet rank to rank.
class BlocksAnalysis : public Analysis {
 public:
  explicit BlocksAnalysis(const RunParameters& parameters);

  AnalysisBytes bytes(const RunShape& shape) const override;
  void start(const RunShape& shape, const std::vector<std::int32_t>& lags,
             std::int32_t blockBeads) override;
  bool readsRows() const override { return true; }
  void accumulate(const PassPositions& block, std::int32_t firstColumn, unsigned threads,
                  std::atomic<std::uint64_t>* done) override;
  void reduce(Placement& placement) override;
  const char* phase() const override { return "blocks"; }
  void write(Placement& placement, RunResults& results,
             std::atomic<std::uint64_t>* rowsOut) override;
  std::vector<AtomicFile*> files() override { return {}; }
  void hand(RunOutput& output, RunResults& results) override;

  // Once reduced: every block's MSD summed over the beads, and the blocks.
  const std::vector<double>& sums() const { return sums_; }
  const BlockPlan& plan() const { return plan_; }

 private:
  const RunParameters& p_;
  BlockPlan plan_;
  RunShape shape_;
  std::optional<MsdStore> store_;  // [block x lag][column]; msd the sums alone
  std::vector<double> sums_;       // the writer's
};

}  // namespace msd
