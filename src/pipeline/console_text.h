#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/trajectory.h"

namespace msd {

// The console lines every driver writes the same way.

// The banner, with its line end.
extern const char* const BannerLine;

// The three labels run together, without a line end: the first frame's
// name completes the line.
extern const char* const LabelLine;

// One "Tlag L" line per lag.
std::string lagLines(const std::vector<std::int32_t>& lags);

// The warning, once on standard error, for frames whose box changes: the
// advice that helps for the positions read and how the box changes, empty
// where there is none to give.
std::string boxChangeWarning(const BoxChange& change, bool unwrapJumps);

}  // namespace msd
