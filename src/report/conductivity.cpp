#include "report/conductivity.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <charconv>
#include <iterator>

#include "common/series_time.h"
#include "report/rounded.h"

namespace msd {
namespace {

// Per style, in SI: the charge unit, the length unit and the time unit.
struct Style {
  const char* name;
  double charge, length, time;
};

constexpr double Elementary = 1.602176634e-19;  // C, exact in the SI
constexpr double Boltzmann = 1.380649e-23;      // J / K, exact in the SI
constexpr Style Styles[] = {
    {"real", Elementary, 1e-10, 1e-15},
    {"metal", Elementary, 1e-10, 1e-12},
    {"si", 1, 1, 1},
    {"cgs", 1 / 2997924580.0, 1e-2, 1},  // statcoulomb: 0.1 C / (c in m/s)
    {"electron", Elementary, 5.29177210903e-11, 1e-15},
    {"micro", 1e-12, 1e-6, 1e-6},
    {"nano", Elementary, 1e-9, 1e-9},
};

nlohmann::json number(double x) { return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(); }

nlohmann::json interval(const Sigma& s) {
  return s.hasInterval() ? nlohmann::json::array({s.low, number(s.high)}) : nlohmann::json();
}

std::string significant(double x, int digits) {
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::general, digits).ptr;
  return std::string(text, end);
}

// "X ± Y UNIT (95%)", "X UNIT (95% LOW to HIGH, METHOD)" or "X UNIT".
std::string withInterval(const Sigma& s, const std::string& unit, const std::string& method,
                         bool say95) {
  const std::string u = unit.empty() ? "" : " " + unit;
  if (!s.hasInterval()) return withUncertainty(s.value, NAN) + u + " (no interval)";
  if (s.symmetric) return withUncertainty(s.value, s.high - s.value) + u + (say95 ? " (95%)" : "");
  const double half = std::isfinite(s.high) ? (s.high - s.low) / 2 : s.value - s.low;
  const std::string both = withUncertainty(s.value, half);
  const std::string value = both.substr(0, both.find(" ± "));
  const auto point = value.find('.');
  const auto end = [&](double x) {
    if (value.find('e') != std::string::npos || point == std::string::npos || !std::isfinite(x)) {
      return significant(x, 3);
    }
    return fixedDecimals(x, static_cast<int>(value.size() - point - 1));
  };
  return value + u + " (95% " + end(s.low) + " to " + end(s.high) +
         (method.empty() ? "" : ", " + method) + ")";
}

}  // namespace

double sigmaOfSlope(const std::string& style, double slope, int dims, double volume, double T,
                    const std::string& timeUnit) {
  const double divisor = 2 * dims * volume * T;
  if (style == "lj") return slope / divisor;
  const Style* s = std::find_if(std::begin(Styles), std::end(Styles),
                                [&](const Style& x) { return style == x.name; });
  // slope in length^2 / time over a volume in length^3: / (length time).
  return s->charge * s->charge * slope / (divisor * Boltzmann) /
         (s->length * secondsOfTimeUnit(timeUnit, s->time));
}

std::string sigmaUnit(const std::string& style) { return style == "lj" ? "reduced" : "S/m"; }

Sigma havenRatio(const Sigma& ne, const Sigma& eh) {
  Sigma h;
  h.value = ne.value / eh.value;
  h.symmetric = false;
  if (!ne.hasInterval() || !eh.hasInterval() || !(eh.high > 0)) return h;
  h.low = ne.low / eh.high;
  h.high = eh.low > 0 ? ne.high / eh.low : INFINITY;
  return h;
}

Sigma sumInterval(double sum, const std::vector<double>& units) {
  Sigma s;
  s.value = sum;
  const std::size_t n = units.size();
  if (n < 2) return s;
  double total = 0;
  for (const double u : units) total += u;
  const double mean = total / static_cast<double>(n);
  double squares = 0;
  for (const double u : units) squares += (u - mean) * (u - mean);
  const double sd = std::sqrt(squares / static_cast<double>(n - 1));
  const boost::math::students_t t(static_cast<double>(n - 1));
  const double half = boost::math::quantile(t, 0.975) * std::sqrt(static_cast<double>(n)) * sd;
  s.low = sum - half;
  s.high = sum + half;
  return s;
}

std::string conductivityConsoleLine(const ConductivityReport& r) {
  const std::string unit = r.unit == "S/m" ? "S/m" : "(reduced)";
  return "sigma = " + withInterval(r.eh, unit, r.method, true) + ", Nernst-Einstein " +
         withInterval(r.ne, unit, "", false) + ", Haven ratio " + withInterval(r.haven, "", "", false) +
         (r.boxChanges ? ", V the mean over the frames (the box changes)" : "") + "\n";
}

std::string conductivityJson(const ConductivityReport& r) {
  nlohmann::json j;
  j["sigma_EH"] = number(r.eh.value);
  j["sigma_EH_ci95"] = interval(r.eh);
  j["sigma_NE"] = number(r.ne.value);
  j["sigma_NE_ci95"] = interval(r.ne);
  j["haven_ratio"] = number(r.haven.value);
  j["haven_ratio_ci95"] = interval(r.haven);
  j["unit"] = r.unit;
  j["temperature"] = r.temperature;
  j["volume"] = r.volume;
  j["method"] = r.method;
  return j.dump();
}

}  // namespace msd
