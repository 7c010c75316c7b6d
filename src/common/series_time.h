#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/run_parameters.h"

namespace msd {

// The engine's unit styles (ITEM: UNITS), as its manual names them.
enum class UnitStyle : std::uint8_t { Unknown, Lj, Real, Metal, Si, Cgs, Electron, Micro, Nano };

UnitStyle unitStyleNamed(std::string_view name);

// The style's unit of time and of length, as the outputs name them (UTF-8:
// τ and σ for lj); empty for Unknown.
const char* timeUnitOf(UnitStyle style);
const char* unitStyleName(UnitStyle style);  // "lj"; empty for Unknown
const char* lengthUnitOf(UnitStyle style);

// The power of ten of a second that the style's time unit is (-15 for
// real's fs), false for lj and Unknown, whose time is not in seconds.
bool timeUnitExponent(UnitStyle style, int& exponent);

// The power of ten of a second that --time-unit's name is: fs, ps or ns.
bool timeUnitNamed(std::string_view name, int& exponent);

// The seconds of --time-unit's unit, or `styles` (the style's own unit of
// time in seconds) when it is empty.
double secondsOfTimeUnit(std::string_view timeUnit, double styles);

// The frames' unit style, else --units' (Unknown without either).
UnitStyle runUnitStyle(const RunParameters& p, UnitStyle frames);

// The units the outputs name, empty when the style is not known: its
// length, and its time or --time-unit's.
struct OutputUnits {
  std::string time, length;
};
OutputUnits outputUnits(const RunParameters& p, UnitStyle frames);

// What a frame's header says of time, beyond the frame index.
struct FrameClock {
  bool hasTime = false;    // ITEM: TIME
  double time = 0;
  std::int64_t step = 0;   // the file's own ITEM: TIMESTEP
  UnitStyle units = UnitStyle::Unknown;
};

// What the frames say of the run's time: the time of one step, from TIME
// and TIMESTEP of frames 0 and 1, and the units of frame 0.
struct SeriesTime {
  bool known = false;
  double stepTime = 0;
  UnitStyle units = UnitStyle::Unknown;
  // Both frames carry TIME, but it does not go up with their steps: the
  // run is told rather than given a time of one step of 0.
  bool stalled = false;
  double times[2] = {0, 0};  // frames 0 and 1's TIME, when stalled
};

// (time1 - time0) / (step1 - step0), rounded to 12 significant digits so
// that TIME written with fewer digits than a double holds gives the step
// the input script set. Not known when either frame lacks TIME, the steps
// are equal or the quotient is not positive and finite (stalled then, if
// both frames carry TIME).
SeriesTime seriesTimeOf(const FrameClock& first, const FrameClock* second);

}  // namespace msd
