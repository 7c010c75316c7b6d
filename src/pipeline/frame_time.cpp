#include "pipeline/frame_time.h"

#include <cmath>
#include <cstdio>

#include "common/errors.h"

namespace msd {
namespace {

std::string text(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.12g", x);
  return buffer;
}

}  // namespace

std::string takeFrameTime(RunParameters& p, const SeriesTime& time) {
  if (time.stalled) {
    return "warning: the frames' TIME, " + text(time.times[0]) + " in frame 0 and " +
           text(time.times[1]) + " in frame 1, does not go up with TIMESTEP and gives no time of "
           "one step; " +
           (p.timestepGiven ? "--timestep " + text(p.timestep) + " is used"
                            : "the default " + text(p.timestep) + " is used (--timestep sets it)");
  }
  if (!time.known) return "";
  const std::string unit = *timeUnitOf(time.units) ? std::string(" ") + timeUnitOf(time.units) : "";
  if (!p.timestepGiven) {
    p.timestep = time.stepTime;
    return "time of one step " + text(time.stepTime) + unit +
           ", from the frames' TIME and TIMESTEP (frames 0 and 1)";
  }
  // The frames' TIME is written to fewer digits than --timestep may have.
  if (std::fabs(p.timestep - time.stepTime) <= 1e-9 * time.stepTime) return "";
  return "warning: --timestep " + text(p.timestep) + " disagrees with the frames' TIME, which gives " +
         text(time.stepTime) + unit + " per step; --timestep is kept";
}

void takeTimeUnit(RunParameters& p, UnitStyle frames) {
  if (p.timeUnit.empty()) return;
  const UnitStyle style = runUnitStyle(p, frames);
  int from = 0, to = 0;
  timeUnitNamed(p.timeUnit, to);
  if (style == UnitStyle::Unknown) {
    throw MsdError(ExitUsage, "--time-unit " + p.timeUnit +
                                  " needs the frames' unit style: they have no ITEM: UNITS; give "
                                  "--units STYLE");
  }
  if (!timeUnitExponent(style, from)) {
    throw MsdError(ExitUsage, "--time-unit " + p.timeUnit + ": " + unitStyleName(style) +
                                  " time (" + timeUnitOf(style) +
                                  ") is not in seconds; --time-unit takes the unit styles whose "
                                  "time is: real, metal, si, cgs, electron, micro and nano");
  }
  // By a power of ten held exactly: one rounding, whichever way.
  double scale = 1;
  for (int k = 0; k < (from > to ? from - to : to - from); ++k) scale *= 10;
  p.timestep = from > to ? p.timestep * scale : p.timestep / scale;
}

}  // namespace msd
