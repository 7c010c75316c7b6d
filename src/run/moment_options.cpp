#include "run/moment_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/lag_selection.h"
#include "common/errors.h"

namespace msd {
namespace {

std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return items;
    from = comma + 1;
  }
}

bool positiveNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value) && value > 0;
}

bool digits(const std::string& text, std::int64_t& value, std::int64_t largest) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    if (value > largest) return false;
  }
  return true;
}

std::int32_t largestLag(const RunParameters& p) { return p.maxLag > 0 ? p.maxLag : p.Kmax - 1; }

}  // namespace

void parseVanHove(const std::string& text, RunParameters& p) {
  const std::size_t colon = text.find(':');
  const std::string form = "--van-hove must be RMAX:BINS, a positive RMAX and 1 to " +
                           std::to_string(MaxVanHoveBins) + " bins, got '" + text + "'";
  if (colon == std::string::npos) throw MsdError(ExitUsage, form);
  double rmax = 0;
  std::int64_t bins = 0;
  if (!positiveNumber(text.substr(0, colon), rmax) ||
      !digits(text.substr(colon + 1), bins, std::numeric_limits<std::int32_t>::max()) ||
      bins == 0 || bins > MaxVanHoveBins) {
    throw MsdError(ExitUsage, form);
  }
  p.vanHoveRmax = rmax;
  p.vanHoveBins = static_cast<std::int32_t>(bins);
}

void parseVanHoveLags(const std::string& text, RunParameters& p) {
  std::vector<std::int32_t> lags;
  for (const std::string& item : commaList(text)) {
    std::int64_t lag = 0;
    if (!digits(item, lag, std::numeric_limits<std::int32_t>::max())) {
      throw MsdError(ExitUsage, "--van-hove-lags must be lags separated by commas, got '" +
                                    text + "'");
    }
    lags.push_back(static_cast<std::int32_t>(lag));
  }
  std::sort(lags.begin(), lags.end());
  lags.erase(std::unique(lags.begin(), lags.end()), lags.end());
  p.vanHoveLags = std::move(lags);
}

void parseFsQ(const std::string& text, RunParameters& p) {
  std::vector<double> qs;
  for (const std::string& item : commaList(text)) {
    double q = 0;
    if (!positiveNumber(item, q) || qs.size() == MaxFsQ) {
      throw MsdError(ExitUsage, "--fs-q must be 1 to " + std::to_string(MaxFsQ) +
                                    " positive numbers separated by commas, got '" + text + "'");
    }
    qs.push_back(q);
  }
  p.fsQ = std::move(qs);
}

void checkMomentOptions(const RunParameters& p) {
  const bool vanHove = p.vanHoveBins > 0;
  if (!p.vanHoveLags.empty() && !vanHove) {
    throw MsdError(ExitUsage, "--van-hove-lags needs --van-hove RMAX:BINS");
  }
  if (vanHove && !p.vanHoveLags.empty() && p.vanHoveLags.back() > largestLag(p)) {
    throw MsdError(ExitUsage, "--van-hove-lags must be at most the largest lag (" +
                                  std::to_string(largestLag(p)) + "), got " +
                                  std::to_string(p.vanHoveLags.back()));
  }
  if ((p.nonGaussian || vanHove || !p.fsQ.empty()) && p.method == MsdMethod::Fft) {
    throw MsdError(ExitUsage,
                   "--non-gaussian, --van-hove and --fs-q need each displacement: they cannot "
                   "go with --method fft");
  }
  // Counts are held in doubles when they meet over ranks: exact below 2^53.
  if (vanHove && static_cast<double>(p.Kmax) * static_cast<double>(p.Nbeads) >= 0x1p53) {
    throw MsdError(ExitUsage, "--van-hove counts at most 2^53 displacements per lag");
  }
}

}  // namespace msd
