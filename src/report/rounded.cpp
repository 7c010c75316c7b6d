#include "report/rounded.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/number_format.h"

namespace msd {

std::string fixedDecimals(double x, int decimals) {
  char buffer[400];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals).ptr;
  return std::string(buffer, end);
}

std::string withUncertainty(double value, double half) {
  if (!(half > 0) || !std::isfinite(half) || !std::isfinite(value)) {
    std::string out;
    appendReal(out, value);
    return out;
  }
  const int decimals = std::max(0, 1 - static_cast<int>(std::floor(std::log10(half))));
  return fixedDecimals(value, decimals) + " ± " + fixedDecimals(half, decimals);
}

}  // namespace msd
