#include "pipeline/errors_analysis.h"

#include <algorithm>

#include "common/number_format.h"
#include "report/fit_window.h"
#include "report/lag_errors.h"

namespace msd {

AnalysisBytes ErrorsAnalysis::bytes(const RunShape& s) const {
  AnalysisBytes b;
  if (!s.writer) return b;
  // The mean and the error per row, and the text of a row each.
  const auto lags = static_cast<unsigned __int128>(std::max(s.lags, 0));
  b.writing = lags * (2 * sizeof(double) + 3 * (MaxNumberChars + 1));
  return b;
}

void ErrorsAnalysis::start(const RunShape& shape, const std::vector<std::int32_t>&, std::int32_t) {
  if (shape.writer) {
    file_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".err", "error table");
  }
}

void ErrorsAnalysis::write(Placement& placement, RunResults& results,
                           std::atomic<std::uint64_t>*) {
  placement.step([&] {
    if (!file_) return;
    const LagErrors errors = lagErrors(*results.kinds, *results.msd, placement.threads());
    const OutputUnits units = outputUnits(p_, results.kinds->time.units);
    file_->write(lagErrorsTable(errors, results.msd->lagList, timeAxisOf(p_), units.time, units.length));
  });
}

std::vector<AtomicFile*> ErrorsAnalysis::files() {
  if (!file_) return {};
  return {file_.get()};
}

}  // namespace msd
