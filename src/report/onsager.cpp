#include "report/onsager.h"

#include <boost/math/distributions/students_t.hpp>

#include <cmath>

#include "report/line_fit.h"

namespace msd {
namespace {

// The cross displacement of frames first to first + frames - 1 at one lag.
double crossAt(const std::vector<double>& p, const std::vector<double>& q, std::size_t first,
               std::size_t frames, std::size_t lag, const AxisSet& axes) {
  double sum = 0;
  for (std::size_t t = first; t + lag < first + frames; ++t) {
    double dot = 0;
    for (std::size_t a = 0; a < 3; ++a) {
      if (!axes.on[a]) continue;
      dot += (p[3 * (t + lag) + a] - p[3 * t + a]) * (q[3 * (t + lag) + a] - q[3 * t + a]);
    }
    sum += dot;
  }
  return lag < frames ? sum / static_cast<double>(frames - lag) : 0.0;
}

}  // namespace

std::vector<double> crossDisplacement(const std::vector<double>& p, const std::vector<double>& q,
                                      std::int32_t frames, const std::vector<std::int32_t>& lags,
                                      const AxisSet& axes) {
  std::vector<double> out;
  for (const std::int32_t lag : lags) {
    out.push_back(crossAt(p, q, 0, static_cast<std::size_t>(frames), static_cast<std::size_t>(lag), axes));
  }
  return out;
}

double blockSlopeHalfWidth(const std::vector<double>& p, const std::vector<double>& q,
                           const BlockPlan& plan, TimeAxis time, const AxisSet& axes) {
  const auto blocks = static_cast<std::size_t>(plan.blocks);
  if (blocks < 2) return NAN;
  std::vector<double> slopes;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::vector<double> t, y;
    for (const std::int32_t lag : plan.lags) {
      t.push_back(time.at(lag));
      y.push_back(crossAt(p, q, b * static_cast<std::size_t>(plan.frames),
                          static_cast<std::size_t>(plan.frames), static_cast<std::size_t>(lag), axes));
    }
    slopes.push_back(fitLine(t.data(), y.data(), t.size()).slope);
  }
  double sum = 0;
  for (const double s : slopes) sum += s;
  const double mean = sum / static_cast<double>(blocks);
  double squares = 0;
  for (const double s : slopes) squares += (s - mean) * (s - mean);
  const double se = std::sqrt(squares / static_cast<double>(blocks - 1) / static_cast<double>(blocks));
  return boost::math::quantile(boost::math::students_t(static_cast<double>(blocks - 1)), 0.975) * se;
}

}  // namespace msd
