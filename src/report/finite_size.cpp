#include "report/finite_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/number_format.h"
#include "common/series_time.h"

namespace msd {
namespace {

// Per style, in SI: the length unit, the time unit and the viscosity unit.
struct Style {
  const char* name;
  double length, time, viscosity;
};

constexpr Style Styles[] = {
    {"real", 1e-10, 1e-15, 0.1},        {"metal", 1e-10, 1e-12, 0.1},
    {"si", 1, 1, 1},                    {"cgs", 1e-2, 1, 0.1},
    {"electron", 5.29177210903e-11, 1e-15, 1},  // Bohr (CODATA 2018), fs, Pa s
    {"micro", 1e-6, 1e-6, 0.1},         {"nano", 1e-9, 1e-9, 0.1},
};

constexpr double Boltzmann = 1.380649e-23;  // J / K, exact in the SI
constexpr double Xi = 2.837297;             // cubic box

bool readNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end && std::isfinite(value);
}

}  // namespace

bool knownUnitStyle(const std::string& style) {
  if (style == "lj") return true;
  return std::any_of(std::begin(Styles), std::end(Styles),
                     [&](const Style& s) { return style == s.name; });
}

void parseFiniteSize(const std::string& text, RunParameters& p) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1) {
    parts.push_back(text.substr(from, comma - from));
  }
  parts.push_back(text.substr(from));
  double values[3] = {0, 0, 0};
  bool numbers = parts.size() == 2 || parts.size() == 3;
  for (std::size_t i = 0; numbers && i < parts.size(); ++i) numbers = readNumber(parts[i], values[i]);
  if (!numbers) {
    throw MsdError(ExitUsage, "--finite-size must be T,ETA or T,ETA,ETA_ERR, numbers, got '" + text + "'");
  }
  if (values[0] <= 0) throw MsdError(ExitUsage, "--finite-size: T must be positive, got " + parts[0]);
  if (values[1] <= 0) throw MsdError(ExitUsage, "--finite-size: ETA must be positive, got " + parts[1]);
  if (values[2] < 0) {
    throw MsdError(ExitUsage, "--finite-size: ETA_ERR must not be negative, got " + parts[2]);
  }
  p.finiteSize = true;
  p.temperature = values[0];
  p.viscosity = values[1];
  p.viscosityErr = values[2];
}

double yehHummer(const std::string& style, double T, double eta, double L,
                 const std::string& timeUnit) {
  if (style == "lj") return T * Xi / (6 * M_PI * eta * L);
  const Style* s = std::find_if(std::begin(Styles), std::end(Styles),
                                [&](const Style& x) { return style == x.name; });
  const double si = Boltzmann * T * Xi / (6 * M_PI * eta * s->viscosity * L * s->length);
  // D is given per the outputs' unit of time, which --time-unit may set.
  return si * secondsOfTimeUnit(timeUnit, s->time) / (s->length * s->length);
}

FiniteSize finiteSizeCorrection(const RunParameters& p, const FrameBoxes& boxes) {
  FiniteSize f;
  f.units = !boxes.units.empty() ? boxes.units : p.unitStyle;
  if (f.units.empty()) {
    throw MsdError(ExitUsage, "--finite-size needs the unit style, and the frames have no ITEM: "
                              "UNITS: give --units STYLE (" + std::string(UnitStyles) + ")");
  }
  if (!knownUnitStyle(f.units)) {
    throw MsdError(ExitUsage, "--finite-size: the frames' ITEM: UNITS is '" + f.units +
                                  "', not a unit style (" + UnitStyles + ")");
  }
  if (boxes.tilted) {
    throw MsdError(ExitUsage, "--finite-size needs a cubic box, and the frames' box is tilted");
  }
  double sum = 0;
  for (std::size_t k = 0; k < boxes.lengths.size(); ++k) {
    const auto& l = boxes.lengths[k];
    const double low = std::min({l[0], l[1], l[2]}), high = std::max({l[0], l[1], l[2]});
    if (high - low > CubicTolerance * low) {
      throw MsdError(ExitUsage, "--finite-size needs a cubic box, and frame " + std::to_string(k) +
                                    "'s is " + realText(l[0]) + " x " + realText(l[1]) + " x " +
                                    realText(l[2]) + " (sides differ by more than 0.1%)");
    }
    sum += (l[0] + l[1] + l[2]) / 3;
    f.boxChanges = f.boxChanges || l != boxes.lengths.front();
  }
  f.L = sum / static_cast<double>(boxes.lengths.size());
  f.correction = yehHummer(f.units, p.temperature, p.viscosity, f.L, p.timeUnit);
  // First order in eta: d(correction) / d(eta) = -correction / eta.
  f.correctionErr = f.correction * p.viscosityErr / p.viscosity;
  return f;
}

}  // namespace msd
