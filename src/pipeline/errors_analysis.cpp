#include "pipeline/errors_analysis.h"

#include <algorithm>

#include "common/number_format.h"
#include "report/fit_window.h"
#include "pipeline/run_output.h"
#include "report/lag_errors.h"
#include "report/moments_plot.h"
#include "report/msd_plot.h"
#include "report/svg_text.h"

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
  workers_ = shape.workers;
  if (shape.writer && shape.files) {
    file_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".err", "error table");
    // Asked for by --errors itself, not by the --fit that also writes the table.
    if (p_.plot && p_.errors) {
      plot_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".err.svg", "error plot");
    }
  }
}

void ErrorsAnalysis::write(Placement& placement, RunResults& results,
                           std::atomic<std::uint64_t>*) {
  placement.step([&] {
    if (!file_) return;
    const LagErrors errors = lagErrors(*results.kinds, *results.msd, placement.threads());
    const OutputUnits units = outputUnits(p_, results.kinds->time.units);
    file_->write(lagErrorsTable(errors, results.msd->lagList, timeAxisOf(p_), units.time, units.length));
    if (plot_) {
      // The mean in its band, and the error itself, whose own slope tells
      // how the uncertainty grows with the lag.
      const std::string over = std::to_string(errors.units) + (errors.molecules ? " molecules" : " beads");
      PlotInput plot{"MSD_" + p_.tableSuffix + ": mean squared displacement and its standard error",
                     timeAxisTitle(units.time),
                     "MSD (" + (units.length.empty() ? std::string("length") : units.length) + "²)",
                     timeAxisOf(p_),
                     results.msd->lagList,
                     {},
                     std::nullopt};
      plot.lines.push_back({"mean of " + plotSubject(results.msd->beads, p_.com, 0), errors.mean.data(), "#222",
                            errors.stderr_.data(), "±1 standard error of the mean (over " + over + ")"});
      plot.lines.push_back({"standard error of the mean", errors.stderr_.data()});
      plot_->write(msdPlotSvg(plot));
    }
  });
}

void ErrorsAnalysis::hand(RunOutput& output, RunResults& results) {
  if (results.msd == nullptr) return;
  LagErrors errors = lagErrors(*results.kinds, *results.msd, workers_);
  output.put("sem", {results.msd->lags}, std::move(errors.stderr_));
}

std::vector<AtomicFile*> ErrorsAnalysis::files() {
  if (!file_) return {};
  if (plot_) return {file_.get(), plot_.get()};
  return {file_.get()};
}

}  // namespace msd
