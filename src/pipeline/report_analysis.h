#pragma once

#include <optional>

#include "common/run_parameters.h"
#include "pipeline/analysis.h"
#include "report/msd_gls.h"
#include "report/run_reports.h"

namespace msd {

// The reports of --fit, --by-type and --plot, made on the writer from
// every bead's MSD that the MSD analysis leaves and frame 0's types and
// molecules. They keep nothing of their own across the passes.
class ReportAnalysis : public Analysis {
 public:
  explicit ReportAnalysis(const RunParameters& parameters) : p_(parameters) {}

  // The GLS fit's covariance and its factor, while the outputs are written.
  AnalysisBytes bytes(const RunShape&) const override {
    AnalysisBytes b;
    if (p_.fit && p_.fitMethod == FitMethod::Gls) {
      b.writing = static_cast<unsigned __int128>(GlsMaxLags) * GlsMaxLags * sizeof(double);
    }
    return b;
  }
  void start(const RunShape& shape, const std::vector<std::int32_t>& lags,
             std::int32_t blockBeads) override;
  const char* phase() const override { return "report"; }
  void write(Placement& placement, RunResults& results,
             std::atomic<std::uint64_t>* rowsOut) override;
  std::vector<AtomicFile*> files() override;
  // The caller fits on demand, from the MSD handed.
  void hand(RunOutput&, RunResults&) override {}

 private:
  const RunParameters& p_;
  std::optional<RunReports> reports_;  // the writer's
};

}  // namespace msd
