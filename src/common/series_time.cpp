#include "common/series_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace msd {
namespace {

struct Style {
  const char* name;
  UnitStyle style;
  const char* time;
  const char* length;
  int exponent;  // of a second; 1 for a time not in seconds
};

constexpr Style Styles[] = {
    {"lj", UnitStyle::Lj, "τ", "σ", 1},           {"real", UnitStyle::Real, "fs", "Å", -15},
    {"metal", UnitStyle::Metal, "ps", "Å", -12},  {"si", UnitStyle::Si, "s", "m", 0},
    {"cgs", UnitStyle::Cgs, "s", "cm", 0},        {"electron", UnitStyle::Electron, "fs", "Bohr", -15},
    {"micro", UnitStyle::Micro, "μs", "μm", -6},  {"nano", UnitStyle::Nano, "ns", "nm", -9},
};

const Style* styleOf(UnitStyle style) {
  for (const Style& s : Styles) {
    if (s.style == style) return &s;
  }
  return nullptr;
}

}  // namespace

UnitStyle unitStyleNamed(std::string_view name) {
  for (const Style& s : Styles) {
    if (name == s.name) return s.style;
  }
  return UnitStyle::Unknown;
}

const char* timeUnitOf(UnitStyle style) {
  const Style* s = styleOf(style);
  return s ? s->time : "";
}

const char* lengthUnitOf(UnitStyle style) {
  const Style* s = styleOf(style);
  return s ? s->length : "";
}

const char* unitStyleName(UnitStyle style) {
  const Style* s = styleOf(style);
  return s ? s->name : "";
}

bool timeUnitExponent(UnitStyle style, int& exponent) {
  const Style* s = styleOf(style);
  if (s == nullptr || s->exponent > 0) return false;
  exponent = s->exponent;
  return true;
}

bool timeUnitNamed(std::string_view name, int& exponent) {
  constexpr std::pair<const char*, int> Units[] = {{"fs", -15}, {"ps", -12}, {"ns", -9}};
  for (const auto& [unit, e] : Units) {
    if (name == unit) {
      exponent = e;
      return true;
    }
  }
  return false;
}

double secondsOfTimeUnit(std::string_view timeUnit, double styles) {
  constexpr std::pair<const char*, double> Units[] = {{"fs", 1e-15}, {"ps", 1e-12}, {"ns", 1e-9}};
  for (const auto& [unit, seconds] : Units) {
    if (timeUnit == unit) return seconds;
  }
  return styles;
}

UnitStyle runUnitStyle(const RunParameters& p, UnitStyle frames) {
  return frames != UnitStyle::Unknown ? frames : unitStyleNamed(p.unitStyle);
}

OutputUnits outputUnits(const RunParameters& p, UnitStyle frames) {
  const UnitStyle style = runUnitStyle(p, frames);
  if (style == UnitStyle::Unknown) return {};
  return {p.timeUnit.empty() ? timeUnitOf(style) : p.timeUnit, lengthUnitOf(style)};
}

SeriesTime seriesTimeOf(const FrameClock& first, const FrameClock* second) {
  SeriesTime t;
  t.units = first.units;
  if (second == nullptr || !first.hasTime || !second->hasTime || second->step == first.step) {
    return t;
  }
  const double q = (second->time - first.time) /
                   static_cast<double>(second->step - first.step);
  if (!std::isfinite(q) || q <= 0) {
    t.stalled = true;
    t.times[0] = first.time;
    t.times[1] = second->time;
    return t;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", q);
  t.stepTime = std::strtod(text, nullptr);
  t.known = true;
  return t;
}

}  // namespace msd
