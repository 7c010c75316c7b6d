#pragma once

// The tables msd writes, read back as numbers, and compared.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace msd::testing {

// Each line's numbers (a header line gives an empty row).
inline std::vector<std::vector<double>> table(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    rows.emplace_back();
    for (double v; fields >> v;) rows.back().push_back(v);
  }
  return rows;
}

// The largest relative difference of two MSD tables' cells past lag 0 and
// the time column; a differing shape fails the test.
inline double worstRelative(const std::string& got, const std::string& want) {
  const auto g = table(got), w = table(want);
  EXPECT_EQ(g.size(), w.size());
  double worst = 0;
  for (std::size_t lag = 1; lag < std::min(g.size(), w.size()); ++lag) {
    EXPECT_EQ(g[lag].size(), w[lag].size());
    for (std::size_t c = 1; c < std::min(g[lag].size(), w[lag].size()); ++c) {
      worst = std::max(worst, std::fabs(g[lag][c] - w[lag][c]) / w[lag][c]);
    }
  }
  return worst;
}

}  // namespace msd::testing
