#pragma once

#include <cstdint>
#include <string>

#include "common/run_parameters.h"

namespace msd {

// Largest BINS of --van-hove, and most values of --fs-q.
inline constexpr std::int32_t MaxVanHoveBins = 100000;
inline constexpr std::size_t MaxFsQ = 32;

// The values of --van-hove RMAX:BINS, --van-hove-lags L1,L2,... and
// --fs-q Q1,Q2,...; each throws MsdError (status 2) naming the option.
void parseVanHove(const std::string& text, RunParameters& p);
void parseVanHoveLags(const std::string& text, RunParameters& p);
void parseFsQ(const std::string& text, RunParameters& p);

// Once every option is in: the lags against the largest, the options that
// need one another, and the method. Throws MsdError (status 2).
void checkMomentOptions(const RunParameters& p);

}  // namespace msd
