#include "pipeline/report_analysis.h"

#include "common/errors.h"

namespace msd {

void ReportAnalysis::start(const RunShape& shape, const std::vector<std::int32_t>&, std::int32_t) {
  if (shape.writer && shape.files) reports_.emplace(p_);
}

void ReportAnalysis::write(Placement& placement, RunResults& results,
                           std::atomic<std::uint64_t>*) {
  placement.step([&] {
    if (!reports_) return;
    // Frames without a type column give no types to split by.
    if (p_.byType && results.kinds->type.empty()) {
      throw MsdError(ExitFailure, "--by-type needs a type column, and the frames have none");
    }
    for (const auto& [key, text] : results.jsonObjects) reports_->addJsonObject(key, text);
    results.consoleTail =
        reports_->write(*results.kinds, *results.msd, placement.threads(), results.warning,
                        results.blockSums, results.blockPlan) +
        results.consoleAfterFit;
    if (!results.warningAfterFit.empty()) {
      results.warning += (results.warning.empty() ? "" : "\nmsd: ") + results.warningAfterFit;
    }
  });
}

std::vector<AtomicFile*> ReportAnalysis::files() {
  if (!reports_) return {};
  return reports_->files();
}

}  // namespace msd
