#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/msd_table.h"
#include "common/run_parameters.h"
#include "pipeline/analysis.h"

namespace msd {

// The table's header line with --com, naming the molecules of kinds.mol.
std::string comTableHeader(const Trajectory& kinds, bool meanOnly);

// The MSD of every bead for the chosen lags, and its table MSD_<dataout>.
// Each placement keeps a column per bead of its share (alone and
// mean-only, only a block's scratch columns); the sums over beads meet in
// bead order, and the writer writes the rows as they come. With keepWhole,
// the writer keeps every bead's row for the analyses after it.
class MsdAnalysis : public Analysis {
 public:
  MsdAnalysis(const RunParameters& parameters, bool keepWhole);

  AnalysisBytes bytes(const RunShape& shape) const override;
  void start(const RunShape& shape, const std::vector<std::int32_t>& lags,
             std::int32_t blockBeads) override;
  void accumulate(const PassPositions& block, std::int32_t firstColumn, unsigned threads,
                  std::atomic<std::uint64_t>* done) override;
  void reduce(Placement& placement) override;
  const char* phase() const override { return "write"; }
  void write(Placement& placement, RunResults& results,
             std::atomic<std::uint64_t>* rowsOut) override;
  std::vector<AtomicFile*> files() override;
  void hand(RunOutput& output, RunResults& results) override;

 private:
  const RunParameters& p_;
  bool keepWhole_;
  RunShape shape_;
  std::optional<MsdStore> store_;  // this placement's columns
  std::optional<MsdStore> whole_;  // the writer's rows of every bead, when not alone
  std::optional<MsdTable> table_;  // the writer's
  std::vector<double> sums_;       // the writer's: each row's sum over every bead
  // --per-axis: each chosen axis's columns, shaped like store_, its sums
  // over every bead on the writer, and the file.
  std::array<std::optional<MsdStore>, 3> axisStores_;
  std::array<std::vector<double>, 3> axisSums_;
  std::unique_ptr<AtomicFile> axesFile_, axesPlot_;
};

}  // namespace msd
