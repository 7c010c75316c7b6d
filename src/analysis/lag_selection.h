#pragma once

#include <cstdint>
#include <vector>

namespace msd {

// The lags a run of `frames` frames computes, in increasing order. The
// largest is maxLag, or frames - 1 when maxLag is 0. With logLags = 0 every
// lag from 0 to the largest; otherwise 0, and logLags values spread evenly
// on a log scale from 1 to the largest, rounded to the nearest lag, without
// duplicates (so fewer at small lags), always with 1 and the largest.
std::vector<std::int32_t> chooseLags(std::int32_t frames, std::int32_t maxLag,
                                     std::int32_t logLags);

// At least the size of chooseLags' list, found without making it.
std::int32_t chosenLagsAtMost(std::int32_t frames, std::int32_t maxLag, std::int32_t logLags);

// The van Hove lags of a run: those given, or about 10 log-spaced from 1
// to the largest lag (lag 0 alone when that is the only one).
std::vector<std::int32_t> vanHoveLags(const std::vector<std::int32_t>& given, std::int32_t frames,
                                      std::int32_t maxLag);

}  // namespace msd
