#pragma once

#include <string>

#include "common/run_parameters.h"
#include "common/trajectory.h"

namespace msd {

// The unit styles of the engine, as --units and ITEM: UNITS name them.
inline constexpr const char* UnitStyles = "lj, real, metal, si, cgs, electron, micro or nano";
bool knownUnitStyle(const std::string& style);

// Reads --finite-size T,ETA[,ETA_ERR]; throws MsdError (status 2) when it is
// not two or three numbers, T or ETA is not positive or ETA_ERR negative.
void parseFiniteSize(const std::string& text, RunParameters& parameters);

// The Yeh-Hummer correction D_infinite - D_PBC = kB T xi / (6 pi eta L),
// xi = 2.837297 for a cubic box, in the unit style's D (length^2 / time;
// the time of --timestep must be the style's), with T in kelvin (reduced
// for lj), eta in the style's viscosity unit (poise for real, metal, cgs,
// micro and nano; Pa s for si and electron; reduced for lj).
struct FiniteSize {
  std::string units;         // the unit style used
  double L = 0;              // the box side (the mean over the frames)
  bool boxChanges = false;   // the frames' boxes differ
  double correction = 0;     // D_infinite - D
  double correctionErr = 0;  // its standard uncertainty from ETA_ERR
};

// The frames' boxes must be orthogonal and cubic: sides within
// CubicTolerance of each other (relative) in every frame. The units are the
// frames' ITEM: UNITS, else --units. Throws MsdError (status 2) saying what
// is missing or wrong.
inline constexpr double CubicTolerance = 1e-3;
FiniteSize finiteSizeCorrection(const RunParameters& parameters, const FrameBoxes& boxes);

// The correction in a style's units for temperature T, viscosity eta and a
// cubic side L; the style must be known. With timeUnit (--time-unit's fs,
// ps or ns), per that unit of time instead of the style's.
double yehHummer(const std::string& style, double T, double eta, double L,
                 const std::string& timeUnit = "");

}  // namespace msd
