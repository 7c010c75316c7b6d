#pragma once

#include <memory>

#include "common/run_parameters.h"
#include "pipeline/analysis.h"

namespace msd {

// --errors (and --fit): MSD_<dataout>.err, the standard error of the mean
// MSD per lag, made on the writer from every bead's MSD that the MSD
// analysis leaves (whole rows over bead blocks and ranks alike) and frame
// 0's molecules.
class ErrorsAnalysis : public Analysis {
 public:
  explicit ErrorsAnalysis(const RunParameters& parameters) : p_(parameters) {}

  AnalysisBytes bytes(const RunShape& shape) const override;
  void start(const RunShape& shape, const std::vector<std::int32_t>& lags,
             std::int32_t blockBeads) override;
  const char* phase() const override { return "errors"; }
  void write(Placement& placement, RunResults& results,
             std::atomic<std::uint64_t>* rowsOut) override;
  std::vector<AtomicFile*> files() override;
  void hand(RunOutput& output, RunResults& results) override;

 private:
  const RunParameters& p_;
  std::unique_ptr<AtomicFile> file_, plot_;  // the writer's
  unsigned workers_ = 1;
};

}  // namespace msd
