#include "analysis/lag_selection.h"

#include <algorithm>
#include <cmath>

namespace msd {

std::vector<std::int32_t> chooseLags(std::int32_t frames, std::int32_t maxLag,
                                     std::int32_t logLags) {
  const std::int32_t largest = maxLag > 0 ? maxLag : frames - 1;
  std::vector<std::int32_t> lags;
  if (largest < 0) return lags;
  if (logLags <= 0 || logLags > largest) {
    lags.reserve(static_cast<std::size_t>(largest) + 1);
    for (std::int32_t L = 0; L <= largest; ++L) lags.push_back(L);
    return lags;
  }
  lags.push_back(0);
  const double span = std::log(static_cast<double>(largest));
  for (std::int32_t i = 0; i < logLags; ++i) {
    const double fraction = logLags > 1 ? static_cast<double>(i) / (logLags - 1) : 0.0;
    auto L = static_cast<std::int32_t>(std::lround(std::exp(span * fraction)));
    L = std::max(1, std::min(L, largest));
    if (L > lags.back()) lags.push_back(L);
  }
  if (lags.back() != largest) lags.push_back(largest);
  return lags;
}

std::int32_t chosenLagsAtMost(std::int32_t frames, std::int32_t maxLag, std::int32_t logLags) {
  const std::int32_t largest = maxLag > 0 ? maxLag : frames - 1;
  if (largest < 0) return 0;
  if (logLags <= 0 || logLags > largest) return largest + 1;
  // 0, at most logLags from 1 to the largest, and the largest itself.
  return static_cast<std::int32_t>(std::min<std::int64_t>(largest + std::int64_t{1}, logLags + std::int64_t{2}));
}

std::vector<std::int32_t> vanHoveLags(const std::vector<std::int32_t>& given, std::int32_t frames,
                                      std::int32_t maxLag) {
  if (!given.empty()) return given;
  std::vector<std::int32_t> lags = chooseLags(frames, maxLag, 10);
  if (lags.size() > 1) lags.erase(lags.begin());  // lag 0 puts every bead in the first bin
  return lags;
}

}  // namespace msd
