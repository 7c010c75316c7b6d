#include "pipeline/frame_time.h"

#include <cmath>
#include <cstdio>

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

}  // namespace msd
