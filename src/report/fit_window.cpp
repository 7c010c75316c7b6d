#include "report/fit_window.h"

#include <charconv>
#include <cmath>
#include <string>

#include "analysis/lag_selection.h"
#include "common/errors.h"
#include "common/number_format.h"

namespace msd {
namespace {

bool readReal(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The first row whose lag's time is at least t, or `rows` when there is none.
template <class LagOf>
std::int32_t firstRowFrom(TimeAxis time, std::int32_t rows, LagOf lagOf, double t) {
  std::int32_t low = 0, high = rows;
  while (low < high) {
    const std::int32_t mid = low + (high - low) / 2;
    if (time.at(lagOf(mid)) < t) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

template <class LagOf>
LagWindow windowOf(const RunParameters& p, std::int32_t rows, LagOf lagOf) {
  const TimeAxis time = timeAxisOf(p);
  const double largest = rows > 0 ? time.at(lagOf(rows - 1)) : 0.0;
  double from = 0.1 * largest, to = 0.9 * largest;
  std::string named = "the fit window " + realText(from) + " to " + realText(to) +
                      " (10% to 90% of the largest lag)";
  if (p.fitWindowGiven) {
    from = p.fitFrom;
    to = p.fitTo;
    named = "--fit-window " + realText(from) + ":" + realText(to);
    if (from < 0 || to > largest) {
      throw MsdError(ExitUsage, named + " is outside the lags: their times run from 0 to " +
                                    realText(largest));
    }
  }
  LagWindow window;
  window.first = firstRowFrom(time, rows, lagOf, from);
  window.last = firstRowFrom(time, rows, lagOf, std::nextafter(to, INFINITY)) - 1;
  if (window.count() < 2) {
    const std::int32_t n = window.count() > 0 ? window.count() : 0;
    throw MsdError(ExitUsage, named + " holds " + std::to_string(n) + (n == 1 ? " lag" : " lags") +
                                  "; a fit needs at least 2");
  }
  return window;
}

}  // namespace

void parseFitWindow(const std::string& text, RunParameters& p) {
  const auto colon = text.find(':');
  double from = 0, to = 0;
  if (colon == std::string::npos || !readReal(text.substr(0, colon), from) ||
      !readReal(text.substr(colon + 1), to)) {
    throw MsdError(ExitUsage, "--fit-window must be FROM:TO, two numbers, got '" + text + "'");
  }
  if (from >= to) {
    throw MsdError(ExitUsage, "--fit-window " + text + (from > to ? " is reversed" : " is empty") +
                                  ": FROM must be below TO");
  }
  p.fitWindowGiven = true;
  p.fitFrom = from;
  p.fitTo = to;
}

LagWindow fitLags(const RunParameters& p, const std::vector<std::int32_t>& lags) {
  return windowOf(p, static_cast<std::int32_t>(lags.size()),
                  [&](std::int32_t r) { return lags[static_cast<std::size_t>(r)]; });
}

void checkFitWindow(const RunParameters& p) {
  const std::int32_t largest = p.maxLag > 0 ? p.maxLag : p.Kmax - 1;
  // Every lag: no list of up to 2^31 lags before the memory plan has
  // judged the run.
  if (p.logLags <= 0 || p.logLags > largest) {
    windowOf(p, largest + 1, [](std::int32_t r) { return r; });
  } else {
    fitLags(p, chooseLags(p.Kmax, p.maxLag, p.logLags));
  }
}

}  // namespace msd
