#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "common/run_parameters.h"
#include "pipeline/analysis.h"
#include "report/conductivity.h"

namespace msd {

// --conductivity T: the charge dipole M(t) = sum of q_i r_i(t), added in
// column order (alone onto the sums of the blocks before; over ranks from
// a column per bead of the share, the sums passed rank to rank), its
// all-origin MSD (the MSCD) and the self part sum of q_i^2 MSD_i from
// every bead's MSD, MSD_<dataout>.mscd, and sigma_EH, sigma_NE and the
// Haven ratio for the fit's JSON and console line.
class ConductivityAnalysis : public Analysis {
 public:
  explicit ConductivityAnalysis(const RunParameters& parameters) : p_(parameters) {}

  AnalysisBytes bytes(const RunShape& shape) const override;
  void start(const RunShape& shape, const std::vector<std::int32_t>& lags,
             std::int32_t blockBeads) override;
  void accumulate(const PassPositions& block, std::int32_t firstColumn, unsigned threads,
                  std::atomic<std::uint64_t>* done) override;
  void reduce(Placement& placement) override;
  const char* phase() const override { return "conductivity"; }
  void write(Placement& placement, RunResults& results,
             std::atomic<std::uint64_t>* rowsOut) override;
  std::vector<AtomicFile*> files() override;
  void hand(RunOutput& output, RunResults& results) override;

 private:
  // The writer's MSCD and self part, and the report, from the dipole's sums.
  void finish(const RunResults& results, unsigned threads);

  const RunParameters& p_;
  RunShape shape_;
  std::vector<std::int32_t> lags_;
  std::vector<double> charge_;      // per column of the run
  bool chargesRead_ = false;
  bool fromColumn_ = false;
  std::string frameUnits_;
  std::optional<MsdStore> dipole_;  // rows [frame x axis]; over ranks a column per share bead
  std::vector<double> sums_;        // the writer's M(t), [frame x axis]
  std::vector<double> mscd_, self_;  // the writer's, per row
  ConductivityReport report_;
  std::string warning_;
  std::unique_ptr<AtomicFile> file_;
  // --onsager: the species (column types, increasing), each column's
  // species, the weights of each group of the dipole's rows per column (the
  // charges; 1 for each species' columns; the masses), and the writer's
  // cross displacements and their JSON.
  std::vector<std::int64_t> species_;
  std::vector<std::vector<double>> weights_;  // [group][column]
  std::vector<std::int32_t> speciesOf_;
  std::vector<std::vector<double>> cross_;    // [pair][row]
  std::string onsagerJson_;
  std::unique_ptr<AtomicFile> onsagerFile_;
  void finishOnsager(const RunResults& results, const std::vector<double>& sums);
};

}  // namespace msd
