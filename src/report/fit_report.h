#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/axis_set.h"
#include "common/run_parameters.h"
#include "common/time_axis.h"
#include "common/trajectory.h"
#include "report/block_fit.h"
#include "report/diffusion_fit.h"
#include "report/finite_size.h"
#include "report/fit_window.h"
#include "report/type_means.h"

namespace msd {

// How a fit is made beyond its window: the method, the axes the MSD sums
// and the run's steps (frames - 1), which the GLS covariance needs.
struct FitSettings {
  FitMethod method = FitMethod::T;
  bool methodGiven = false;  // the D line and the JSON name it
  int dims = 3;
  std::int64_t steps = 0;
  // blocks: every block's MSD summed over the beads, and the blocks.
  const std::vector<double>* blockSums = nullptr;
  const BlockPlan* blockPlan = nullptr;
  AxisSet axes;  // named in the summary when fewer than three
};

// What --fit reports: D over every unit, and over the units of each type.
struct FitReport {
  FitSettings settings;
  LagWindow window;         // rows of the store
  std::int32_t firstLag = 0, lastLag = 0;  // the lags of its first and last row
  double from = 0, to = 0;  // their times
  double timestep = 0;
  std::string timeUnit, lengthUnit;  // from the frames' UNITS, empty when not known
  bool molecules = false;
  bool centres = false;     // the columns are molecules' centres (--com)
  AxisSet axes;             // D = slope / (2 d) over these
  DiffusionEstimate all{};
  double alpha = 0;
  struct OfType {
    std::int64_t type;
    DiffusionEstimate estimate;
    double alpha;
  };
  std::vector<OfType> byType;
  // --finite-size: the correction, and D_infinite with its interval: D's
  // half-widths each with 1.96 x the correction's uncertainty in quadrature.
  std::optional<FiniteSize> finite;
  DiffusionEstimate infinite{};
};

// Adds the finite-size correction to a report.
void addFiniteSize(FitReport& report, const FiniteSize& finite);

FitReport fitDiffusion(const Trajectory& trajectory, const MsdStore& store, const TypeMeans& means,
                       TimeAxis time, LagWindow window, unsigned threads = 1,
                       const FitSettings& settings = {});

// Why an estimate has no interval, or empty when it has one.
std::string noIntervalNote(const DiffusionEstimate& estimate, bool molecules,
                           FitMethod method = FitMethod::T);

// Below this many units the t interval is flagged as unreliable.
inline constexpr std::int32_t FewUnits = 10;

// D's unit: the frames' length²/time ("σ²/τ"), or "length²/time" when the
// units are not known.
std::string dUnit(const FitReport& report);

// The window's ends, with the time unit when known: "2.5 to 22.5 τ".
std::string windowText(const FitReport& report);

// D, its unit and its interval as the D line and the plot give them, in
// one notation: "0.0312 ± 0.0011 σ²/τ (95%)", or for gls "0.0263 σ²/τ (95%
// 0.0250 to 0.0278)"; `more` goes before the closing parenthesis.
std::string dWithInterval(const FitReport& report, const std::string& more = "");

// "D = 0.0312 ± 0.0011 σ²/τ (95%), window 2.5 to 22.5 τ, alpha 0.98, 256
// beads", with a line end.
std::string fitConsoleLine(const FitReport& report);

// The warnings for standard error, one a line, or empty: alpha outside 0.9
// to 1.1; the t interval from 2 to FewUnits - 1 units; the GLS quality
// factor below 0.001 or above 0.999.
std::string fitWarning(const FitReport& report);

// The text of MSD_<dataout>.json.
std::string fitJson(const FitReport& report);

}  // namespace msd
