#include "report/run_reports.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "common/number_format.h"
#include "report/fit_report.h"
#include "report/fit_window.h"
#include "report/lag_errors.h"
#include "report/line_fit.h"
#include "report/msd_plot.h"
#include "report/rounded.h"
#include "report/type_means.h"
#include "report/types_table.h"

namespace msd {
namespace {

// The table's columns: beads, or molecules' centres with --com.
std::string columnsText(std::int32_t n, bool molecules) {
  return std::to_string(n) + (molecules ? (n == 1 ? " molecule" : " molecules")
                                        : (n == 1 ? " bead" : " beads"));
}

std::string beadsOfType(std::int64_t type, std::int32_t beads, bool molecules) {
  return "type " + std::to_string(type) + " (" + columnsText(beads, molecules) + ")";
}

// The fit's JSON text with the objects added; the text itself when none.
std::string withObjects(const std::string& text,
                        const std::vector<std::pair<std::string, std::string>>& objects) {
  if (objects.empty()) return text;
  nlohmann::json j = nlohmann::json::parse(text);
  for (const auto& [key, object] : objects) j[key] = nlohmann::json::parse(object);
  return j.dump(2) + "\n";
}

}  // namespace

RunReports::RunReports(const RunParameters& p) : p_(p) {
  const std::string base = "MSD_" + p.tableSuffix;
  if (p.fit) json_ = std::make_unique<AtomicFile>(base + ".json", "fit summary");
  if (p.byType) types_ = std::make_unique<AtomicFile>(base + ".types", "per-type table");
  if (p.plot) svg_ = std::make_unique<AtomicFile>(base + ".svg", "plot");
  for (AtomicFile* f : {json_.get(), types_.get(), svg_.get()}) {
    if (f) files_.push_back(f);
  }
}

std::vector<AtomicFile*> RunReports::files() const { return files_; }

std::string RunReports::write(const Trajectory& trajectory, const MsdStore& store,
                              unsigned threads, std::string& warning,
                              const std::vector<double>* blockSums, const BlockPlan* blockPlan) {
  warning.clear();
  const TimeAxis time = timeAxisOf(p_);
  // A mean-only store has no bead's MSD to split by type (the command line
  // keeps --fit and --by-type from it): the plot shows the mean.
  // Nor have frames without a type column any types.
  const TypeMeans means = store.meanOnly || trajectory.type.empty()
                              ? TypeMeans{}
                              : typeMeans(trajectory, store, threads);
  std::string console;
  std::optional<FitReport> fit;
  if (json_) {
    const FitSettings settings{p_.fitMethod, p_.fitMethodGiven, p_.axes.count(),
                               std::int64_t{p_.Kmax} - 1, blockSums, blockPlan, p_.axes};
    fit = fitDiffusion(trajectory, store, means, time, fitLags(p_, store.lagList), threads, settings);
    if (p_.finiteSize) addFiniteSize(*fit, finiteSizeCorrection(p_, trajectory.boxes));
    const OutputUnits units = outputUnits(p_, trajectory.time.units);
    fit->timeUnit = units.time;
    fit->lengthUnit = units.length;
    fit->centres = p_.com;
    json_->write(withObjects(fitJson(*fit), jsonObjects_));
    console = fitConsoleLine(*fit);
    warning = fitWarning(*fit);
  }
  if (types_) types_->write(typesTable(means, time));
  if (svg_) {
    const std::vector<double> mean = overallMean(store);
    const OutputUnits units = outputUnits(p_, trajectory.time.units);
    const std::string& timeUnit = units.time;
    const std::string& lengthUnit = units.length;
    const std::string beads = columnsText(store.beads, p_.com);
    const bool typed = means.types.size() > 1;
    PlotInput plot{"MSD_" + p_.tableSuffix + ": mean squared displacement of " + beads +
                       (typed ? " (" + std::to_string(means.types.size()) + " types)" : ""),
                   "time t (steps × DT)",
                   "MSD (length²)",
                   time,
                   store.lagList,
                   {},
                   std::nullopt};
    if (!timeUnit.empty()) {
      plot.xLabel = "time t (" + timeUnit + ")";
      plot.yLabel = "MSD (" + lengthUnit + "²)";
    }
    // The fit is the mean's: with several types the mean is drawn too.
    std::optional<LagErrors> errors;
    if (!typed || fit) {
      if (!store.meanOnly) errors = lagErrors(trajectory, store, threads);
      plot.lines.push_back({"mean of " + beads, mean.data(), typed ? "#222" : "",
                            errors ? errors->stderr_.data() : nullptr,
                            errors ? std::string("±1 standard error of the mean") : ""});
    }
    if (typed) {
      for (std::size_t t = 0; t < means.types.size(); ++t) {
        plot.lines.push_back({beadsOfType(means.types[t], means.beads[t], p_.com), means.of(t)});
      }
    }
    if (fit) {
      // The line fitted to the mean MSD: its slope is 6 D.
      std::vector<double> t, m;
      for (std::int32_t r = fit->window.first; r <= fit->window.last; ++r) {
        t.push_back(time.at(store.lagList[static_cast<std::size_t>(r)]));
        m.push_back(mean[static_cast<std::size_t>(r)]);
      }
      LineFit line = fitLine(t.data(), m.data(), t.size());
      if (p_.fitMethod != FitMethod::T) {
        // The line of slope 2d D through the mean over the window.
        line.slope = 2 * p_.axes.count() * fit->all.D;
        double sum = 0;
        for (std::size_t k = 0; k < t.size(); ++k) sum += m[k] - line.slope * t[k];
        line.intercept = sum / static_cast<double>(t.size());
      }
      const std::string label =
          "fit " + windowText(*fit) + ": D = " +
          (fit->all.hasInterval() ? dWithInterval(*fit) : realText(fit->all.D) + " " + dUnit(*fit));
      plot.fit = PlotFit{fit->from, fit->to, line.slope, line.intercept, label};
    }
    svg_->write(msdPlotSvg(plot));
  }
  return console;
}

}  // namespace msd
