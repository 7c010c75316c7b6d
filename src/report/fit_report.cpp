#include "report/fit_report.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

#include "common/number_format.h"
#include "report/fit_units.h"
#include "report/rounded.h"

namespace msd {
namespace {

std::string unitName(bool molecules, std::int32_t n) {
  return molecules ? (n == 1 ? "molecule" : "molecules") : (n == 1 ? "bead" : "beads");
}

// A number, or null where there is none (JSON has no NaN).
nlohmann::json number(double x) { return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(); }

std::string significant(double x, int digits) {
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::general, digits).ptr;
  return std::string(text, end);
}

// Q to two significant digits: it spans decades near 0.
std::string qualityText(double q) { return std::isfinite(q) ? significant(q, 2) : "undefined"; }

const char* methodName(FitMethod m) {
  return m == FitMethod::Gls ? "gls" : m == FitMethod::Blocks ? "blocks" : "t";
}

nlohmann::json estimateJson(const DiffusionEstimate& e, double alpha, bool molecules,
                            const FitSettings& settings) {
  nlohmann::json j;
  j["D"] = number(e.D);
  j["D_stderr"] = number(e.stderrD);
  j["D_ci95"] = e.hasInterval() ? nlohmann::json::array({e.low, number(e.high)}) : nlohmann::json();
  j["alpha"] = number(alpha);
  j["unit_count"] = e.units;
  if (settings.method == FitMethod::Gls) j["quality"] = number(e.quality);
  if (!e.hasInterval()) j["note"] = noIntervalNote(e, molecules, settings.method);
  return j;
}

DiffusionEstimate estimateOf(const std::vector<double>& slopes, const FitUnits& units,
                             const double* meanMsd, const MsdStore& store, TimeAxis time,
                             LagWindow window, const FitSettings& settings) {
  if (settings.method == FitMethod::Blocks) return estimateDiffusion(slopes, units, settings.dims);
  if (settings.method == FitMethod::Gls) {
    return glsDiffusion(meanMsd, store.lagList, time, window, settings.steps,
                        static_cast<std::int32_t>(units.members.size()), settings.dims);
  }
  return estimateDiffusion(slopes, units, settings.dims);
}

}  // namespace

FitReport fitDiffusion(const Trajectory& trajectory, const MsdStore& store, const TypeMeans& means,
                       TimeAxis time, LagWindow window, unsigned threads,
                       const FitSettings& settings) {
  FitReport r;
  r.settings = settings;
  r.window = window;
  r.firstLag = store.lagList[static_cast<std::size_t>(window.first)];
  r.lastLag = store.lagList[static_cast<std::size_t>(window.last)];
  r.from = time.at(r.firstLag);
  r.to = time.at(r.lastLag);
  r.timestep = time.timestep;
  r.axes = settings.axes;
  const std::vector<double> slopes = beadSlopes(store, time, window, threads);
  const FitUnits units = fitUnits(trajectory);
  r.molecules = units.molecules;
  const std::vector<double> mean = overallMean(store);
  if (settings.method == FitMethod::Blocks) {
    // The blocks' lags, not the run's window, are what D was fitted over.
    const BlockPlan& plan = *settings.blockPlan;
    r.all = blocksDiffusion(*settings.blockSums, store.beads, plan, time, settings.dims);
    r.firstLag = plan.lags.front();
    r.lastLag = plan.lags.back();
    r.from = time.at(r.firstLag);
    r.to = time.at(r.lastLag);
  } else {
    r.all = estimateOf(slopes, units, mean.data(), store, time, window, settings);
  }
  r.alpha = logLogSlope(mean.data(), store.lagList, time, window);
  for (std::size_t t = 0; t < means.types.size(); ++t) {
    const FitUnits ofType = fitUnits(trajectory, means.types[t]);
    r.byType.push_back({means.types[t],
                        estimateOf(slopes, ofType, means.of(t), store, time, window, settings),
                        logLogSlope(means.of(t), store.lagList, time, window)});
  }
  return r;
}

void addFiniteSize(FitReport& r, const FiniteSize& f) {
  r.finite = f;
  r.infinite = r.all;
  r.infinite.D = r.all.D + f.correction;
  const double eta = 1.959963984540054 * f.correctionErr;
  r.infinite.low = r.infinite.D - std::hypot(r.all.D - r.all.low, eta);
  r.infinite.high = r.infinite.D + std::hypot(r.all.high - r.all.D, eta);
  r.infinite.stderrD = std::hypot(r.all.stderrD, f.correctionErr);
}

std::string noIntervalNote(const DiffusionEstimate& e, bool molecules, FitMethod method) {
  if (e.hasInterval()) return "";
  if (method == FitMethod::Gls) {
    return "no interval: the GLS fit found no covariance to weigh the lags by (the MSD must grow "
           "over at least 3 lags of the window)";
  }
  return "no interval: it comes from the spread of the " + unitName(molecules, 2) +
         "' slopes, and there is only one " + unitName(molecules, 1);
}

std::string dUnit(const FitReport& r) {
  return r.timeUnit.empty() ? "length²/time" : r.lengthUnit + "²/" + r.timeUnit;
}

std::string windowText(const FitReport& r) {
  return realText(r.from) + " to " + realText(r.to) + (r.timeUnit.empty() ? "" : " " + r.timeUnit);
}

std::string dWithInterval(const FitReport& r, const std::string& more) {
  const DiffusionEstimate& e = r.all;
  std::string unit = dUnit(r);
  unit.insert(unit.begin(), ' ');
  if (r.settings.method != FitMethod::Gls) {
    return withUncertainty(e.D, e.high - e.D) + unit + " (95%" + more + ")";
  }
  // Not symmetric: D to the place of half the width, the ends to the same
  // place, in D's notation (3 digits in exponent form).
  const std::string both = withUncertainty(e.D, (e.high - e.low) / 2);
  const std::string value = both.substr(0, both.find(" ± "));
  const auto point = value.find('.');
  const bool exponent = value.find('e') != std::string::npos;
  const auto end = [&](double x) {
    if (!std::isfinite(x)) return significant(x, 3);
    if (exponent) {
      char text[32];
      const auto last =
          std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 2).ptr;
      return std::string(text, last);
    }
    return fixedDecimals(x, point == std::string::npos ? 0 : static_cast<int>(value.size() - point - 1));
  };
  return value + unit + " (95% " + end(e.low) + " to " + end(e.high) + more + ")";
}

std::string fitConsoleLine(const FitReport& r) {
  std::string line = "D = ";
  if (r.all.hasInterval()) {
    if (r.settings.method == FitMethod::Gls) {
      line += dWithInterval(r, ", gls, Q " + qualityText(r.all.quality));
    } else {
      line += dWithInterval(r, r.settings.methodGiven ? std::string(", ") + methodName(r.settings.method) : "");
    }
  } else {
    line += realText(r.all.D) + " " + dUnit(r) + " (" +
            noIntervalNote(r.all, r.molecules, r.settings.method) + ")";
  }
  const std::string alpha = std::isfinite(r.alpha) ? fixedDecimals(r.alpha, 2) : "undefined";
  const std::string units =
      r.settings.method == FitMethod::Blocks
          ? std::to_string(r.all.units) + " blocks of " + std::to_string(r.settings.blockPlan->frames) + " frames"
          : std::to_string(r.all.units) + " " + unitName(r.molecules, r.all.units);
  line += ", window " + windowText(r) + ", alpha " + alpha + ", " + units + "\n";
  if (r.finite) {
    const DiffusionEstimate& e = r.infinite;
    line += "D_infinite = " +
            (e.hasInterval() && std::isfinite(e.high)
                 ? withUncertainty(e.D, (e.high - e.low) / 2) + " " + dUnit(r) + " (95%)"
                 : realText(e.D) + " " + dUnit(r)) +
            ", Yeh-Hummer correction " + significant(r.finite->correction, 5) + " for L " +
            realText(r.finite->L) + (r.finite->boxChanges ? " (the mean: the box changes)" : "") +
            ", " + r.finite->units + " units\n";
  }
  return line;
}

std::string fitWarning(const FitReport& r) {
  std::vector<std::string> lines;
  if (!isDiffusive(r.alpha)) {
    lines.push_back("warning: alpha " + (std::isfinite(r.alpha) ? fixedDecimals(r.alpha, 2) : "undefined") +
                    " over the fit window " + windowText(r) +
                    " is outside 0.9 to 1.1: the motion there is not diffusive, so D may not mean much");
  }
  if (r.settings.method == FitMethod::T && r.all.units > 1 && r.all.units < FewUnits) {
    lines.push_back("warning: the interval on D comes from the spread of only " +
                    std::to_string(r.all.units) + " " + unitName(r.molecules, r.all.units) +
                    "' slopes and is unreliable below " + std::to_string(FewUnits) +
                    "; --fit-method gls weighs the lags of the MSD by their covariance instead, and "
                    "--fit-method blocks takes the spread over time blocks");
  }
  const double q = r.all.quality;
  if (r.settings.method == FitMethod::Gls && std::isfinite(q) && (q < 0.001 || q > 0.999)) {
    lines.push_back("warning: the GLS fit's quality factor Q " + qualityText(q) +
                    (q < 0.001 ? " is below 0.001: the MSD over the window is not a line of the "
                                 "covariance diffusion gives, so D and its interval may not hold"
                               : " is above 0.999: the residuals are smaller than diffusion "
                                 "gives, the units are likely correlated"));
  }
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\nmsd: ") + line;
  return text;
}

std::string fitJson(const FitReport& r) {
  nlohmann::json j = estimateJson(r.all, r.alpha, r.molecules, r.settings);
  j["fit_from"] = r.from;
  j["fit_to"] = r.to;
  j["fit_lags"] = {r.firstLag, r.lastLag};
  j["units"] = r.settings.method == FitMethod::Blocks ? "blocks" : r.molecules ? "molecules" : "beads";
  if (r.settings.method == FitMethod::Blocks) j["block_frames"] = r.settings.blockPlan->frames;
  // Where the units are molecules, what D averages differs from them,
  // unless the columns are the molecules' centres.
  if (r.centres) {
    j["D_averages"] = "molecules";
  } else if (r.molecules || r.settings.method == FitMethod::Blocks) {
    j["D_averages"] = "beads";
  }
  if (r.settings.methodGiven) j["method"] = methodName(r.settings.method);
  j["timestep"] = r.timestep;
  // Named when fewer than three, so that a plain fit's summary keeps its bytes.
  if (!r.axes.all()) j["axes"] = r.axes.name();
  if (!r.timeUnit.empty()) {
    j["time_unit"] = r.timeUnit;
    j["length_unit"] = r.lengthUnit;
    j["D_unit"] = r.lengthUnit + "²/" + r.timeUnit;
  }
  nlohmann::json types = nlohmann::json::object();
  for (const auto& t : r.byType) {
    types[std::to_string(t.type)] = estimateJson(t.estimate, t.alpha, r.molecules, r.settings);
    // The blocks' sums are over every bead: a type's interval is t's.
    if (r.settings.method == FitMethod::Blocks) types[std::to_string(t.type)]["method"] = "t";
  }
  j["by_type"] = types;
  if (r.finite) {
    j["D_infinite"] = number(r.infinite.D);
    j["D_infinite_ci95"] = r.infinite.hasInterval()
                               ? nlohmann::json::array({r.infinite.low, number(r.infinite.high)})
                               : nlohmann::json();
    j["finite_size_correction"] = r.finite->correction;
    j["box_length"] = r.finite->L;
    j["box_changes"] = r.finite->boxChanges;
    j["unit_style"] = r.finite->units;
  }
  return j.dump(2) + "\n";
}

}  // namespace msd
