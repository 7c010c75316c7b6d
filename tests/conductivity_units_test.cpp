// sigma's units: one physical electrolyte written in each unit style gives
// one conductivity in S/m; lj's is reduced. And the intervals' arithmetic,
// the Onsager blocks' among them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/conductivity.h"
#include "report/onsager.h"

namespace {

using msd::Sigma;

// d = 3, V = 27000 A^3, T = 300 K and an MSCD slope of 6 e^2 A^2/ps give
// 2.29537 S/m. In each style: the slope (charge^2 length^2 / time) and the
// volume (length^3) of the same system in that style's units.
TEST(ConductivityUnits, OneSystemInEveryStyleGivesOneSigma) {
  const double e = 1.602176634e-19, statC = 1 / 2997924580.0, bohr = 5.29177210903e-11;
  const double slopeSI = 6 * e * e * 1e-20 / 1e-12;  // C^2 m^2 / s
  const double volumeSI = 27000e-30;                 // m^3
  struct Case {
    const char* style;
    double charge, length, time;  // the style's units in C, m and s
  };
  const std::vector<Case> cases = {
      {"metal", e, 1e-10, 1e-12}, {"real", e, 1e-10, 1e-15},     {"si", 1, 1, 1},
      {"cgs", statC, 1e-2, 1},    {"electron", e, bohr, 1e-15}, {"micro", 1e-12, 1e-6, 1e-6},
      {"nano", e, 1e-9, 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const double slope = slopeSI / (c.charge * c.charge) / (c.length * c.length) * c.time;
    const double volume = volumeSI / (c.length * c.length * c.length);
    EXPECT_NEAR(msd::sigmaOfSlope(c.style, slope, 3, volume, 300), 2.29537, 5e-6);
    EXPECT_EQ(msd::sigmaUnit(c.style), "S/m");
  }
  // The check value itself, in metal's own numbers.
  EXPECT_NEAR(msd::sigmaOfSlope("metal", 6, 3, 27000, 300), 2.29537, 5e-6);
  // Reduced: slope / (2 d V T); two axes halve d.
  EXPECT_DOUBLE_EQ(msd::sigmaOfSlope("lj", 6, 3, 1000, 1.5), 6 / (2 * 3 * 1000 * 1.5));
  EXPECT_DOUBLE_EQ(msd::sigmaOfSlope("lj", 6, 2, 1000, 1.5), 6 / (2 * 2 * 1000 * 1.5));
  EXPECT_EQ(msd::sigmaUnit("lj"), "reduced");
}

TEST(ConductivityUnits, IntervalsOfTheSumAndOfTheRatio) {
  // Four units 1, 2, 3, 6: s = sqrt(14/3); t(0.975, 3) = 3.1824463053 (tables).
  const Sigma sum = msd::sumInterval(12, {1, 2, 3, 6});
  const double half = 3.1824463053 * 2 * std::sqrt(14.0 / 3);
  EXPECT_NEAR(sum.low, 12 - half, 1e-9);
  EXPECT_NEAR(sum.high, 12 + half, 1e-9);
  EXPECT_FALSE(msd::sumInterval(5, {5}).hasInterval());

  Sigma ne, eh;
  ne.value = 2, ne.low = 1.5, ne.high = 2.5;
  eh.value = 4, eh.low = 3, eh.high = 6;
  Sigma h = msd::havenRatio(ne, eh);
  EXPECT_DOUBLE_EQ(h.value, 0.5);
  EXPECT_DOUBLE_EQ(h.low, 1.5 / 6);
  EXPECT_DOUBLE_EQ(h.high, 2.5 / 3);
  // sigma_EH's interval reaching 0: no upper end.
  eh.low = -1;
  h = msd::havenRatio(ne, eh);
  EXPECT_DOUBLE_EQ(h.low, 1.5 / 6);
  EXPECT_TRUE(std::isinf(h.high));
  // Conductivities below 1 S/m: the upper end still divides by EH's low.
  ne.value = 0.2, ne.low = 0.15, ne.high = 0.25;
  eh.value = 0.4, eh.low = 0.3, eh.high = 0.6;
  h = msd::havenRatio(ne, eh);
  EXPECT_DOUBLE_EQ(h.low, 0.15 / 0.6);
  EXPECT_DOUBLE_EQ(h.high, 0.25 / 0.3);
  eh.low = NAN;
  EXPECT_FALSE(msd::havenRatio(ne, eh).hasInterval());
}

TEST(ConductivityUnits, OnsagerBlocksIntervalIsTTimesTheSlopesStandardError) {
  // 3 blocks of 4 frames, P moving along x at 1, 2, 3 per frame in turn:
  // P . P at lag L within block b is (v_b L)^2, so the slope over lags 1
  // and 2 is 3 v_b^2: 3, 12, 27, mean 14, squares 121 + 4 + 169 = 294.
  const msd::BlockPlan plan{3, 4, {1, 2}};
  std::vector<double> p(3 * 12, 0.0);
  for (int b = 0; b < 3; ++b) {
    for (int k = 0; k < 4; ++k) p[static_cast<std::size_t>(3 * (4 * b + k))] = (b + 1) * k + 100.0 * b;
  }
  const double se = std::sqrt(294.0 / (3 - 1) / 3);
  const double t = 4.302652729749464;  // t(0.975, 2), tables
  EXPECT_NEAR(msd::blockSlopeHalfWidth(p, p, plan, msd::TimeAxis{1, 1.0}, msd::AxisSet{}), t * se, 1e-9);
  // Below 2 blocks there is no spread.
  EXPECT_TRUE(std::isnan(msd::blockSlopeHalfWidth(p, p, msd::BlockPlan{1, 12, {1, 2}}, msd::TimeAxis{1, 1.0},
                                                  msd::AxisSet{})));
}

}  // namespace
