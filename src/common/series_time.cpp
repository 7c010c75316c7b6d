#include "common/series_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace msd {
namespace {

struct Style {
  const char* name;
  UnitStyle style;
  const char* time;
  const char* length;
};

constexpr Style Styles[] = {
    {"lj", UnitStyle::Lj, "τ", "σ"},         {"real", UnitStyle::Real, "fs", "Å"},
    {"metal", UnitStyle::Metal, "ps", "Å"},  {"si", UnitStyle::Si, "s", "m"},
    {"cgs", UnitStyle::Cgs, "s", "cm"},      {"electron", UnitStyle::Electron, "fs", "Bohr"},
    {"micro", UnitStyle::Micro, "μs", "μm"}, {"nano", UnitStyle::Nano, "ns", "nm"},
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
