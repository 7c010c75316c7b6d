#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace msd {

// sigma = q^2 / (2 d V kB T) x slope, in S/m: charges, lengths and times in
// the unit style's units (e for real, metal, electron and nano; C for si;
// statcoulomb for cgs; picocoulomb for micro), T in kelvin. lj gives the
// reduced slope / (2 d V T) (e = kB = 1). The style must be known.
// With timeUnit (--time-unit's fs, ps or ns), the slope is per that unit of
// time instead of the style's.
double sigmaOfSlope(const std::string& style, double slope, int dims, double volume, double T,
                    const std::string& timeUnit = "");

// "S/m", or "reduced" for lj.
std::string sigmaUnit(const std::string& style);

// One conductivity with its 95% interval (low, high NaN without one; high
// +inf without an upper end).
struct Sigma {
  double value = NAN;
  double low = NAN, high = NAN;
  bool symmetric = true;
  bool hasInterval() const { return std::isfinite(low); }
};

// What --conductivity reports.
struct ConductivityReport {
  Sigma eh, ne, haven;
  std::string method;  // of sigma_EH's interval: "blocks" or "gls"
  std::string unit;    // "S/m" or "reduced"
  double temperature = 0, volume = 0;
  bool boxChanges = false;
};

// H_R = sigma_NE / sigma_EH; its interval joins the ends of theirs
// (NE low / EH high to NE high / EH low), no upper end once EH's interval
// reaches 0; none when either has no interval.
Sigma havenRatio(const Sigma& ne, const Sigma& eh);

// The console line: sigma = X ± Y S/m (95%), Nernst-Einstein Z ± W S/m,
// Haven ratio H ± h; an interval not symmetric about its value as (95%
// LOW to HIGH, METHOD).
std::string conductivityConsoleLine(const ConductivityReport& report);

// The JSON object "conductivity", as text.
std::string conductivityJson(const ConductivityReport& report);

// The t interval of a sum of n independent units' values: the sum ±
// t(0.975, n - 1) sqrt(n) s, s the values' standard deviation; no interval
// below 2 units.
Sigma sumInterval(double sum, const std::vector<double>& units);

}  // namespace msd
