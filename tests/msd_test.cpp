#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/msd_compute.h"
#include "analysis/msd_reference.h"
#include "analysis/msd_table.h"
#include "common/run_parameters.h"
#include "common/trajectory.h"

namespace {

// Positions per bead, [bead][frame]; y and z stay 0 unless given.
msd::Trajectory trajectory(const std::vector<std::vector<double>>& x,
                           const std::vector<std::vector<double>>& y = {}) {
  const auto beads = static_cast<std::int32_t>(x.size());
  const auto frames = static_cast<std::int32_t>(x[0].size());
  msd::Trajectory t(frames, beads);
  for (std::int32_t i = 0; i < beads; ++i) {
    for (std::int32_t k = 0; k < frames; ++k) {
      const auto b = static_cast<std::size_t>(i), f = static_cast<std::size_t>(k);
      t.posx[t.cell(k, i)] = x[b][f];
      t.posy[t.cell(k, i)] = y.empty() ? 0.0 : y[b][f];
      t.posz[t.cell(k, i)] = 0.0;
    }
  }
  return t;
}

std::vector<double> beadMsd(const msd::MsdStore& s, std::int32_t i) {
  std::vector<double> out;
  for (std::int32_t L = 0; L < s.lags; ++L) out.push_back(s.msds[s.cell(L, i)]);
  return out;
}

std::string table(const msd::MsdStore& s, std::int32_t DeltaT) {
  std::string out;
  for (std::int32_t L = 0; L < s.lags; ++L) msd::appendMsdRow(out, s, L, msd::TimeAxis{DeltaT, msd::DefaultTimestep});
  return out;
}

TEST(Msd, AveragesEveryOriginOfEachLag) {
  struct Case {
    std::vector<double> x;
    std::vector<double> msd;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 1, 4, 9}},          // steady motion
      {{0, 1, 0, 1}, {0, 1, 0, 1}},          // back and forth: (1+1+1)/3, 0/2, 1/1
      {{5}, {0}},                            // one frame, lag 0 only
      {{0, 1, 3}, {0, 2.5, 9}},              // (1+4)/2: the divisor is the origin count
      {{0.1, 0.2, 0.3}, {0, 0x1.47ae147ae147ap-7, 0x1.47ae147ae147ap-5}},  // rounding as summed
  };
  for (const auto& c : cases) {
    const msd::Trajectory t = trajectory({c.x});
    msd::MsdStore s(t.frames, t.beads);
    msd::computeMsdReference(t, s);
    EXPECT_EQ(beadMsd(s, 0), c.msd);
  }
}

TEST(Msd, BeadTotalAddsTheAxes) {
  const msd::Trajectory t = trajectory({{0, 1}}, {{0, 2}});
  msd::MsdStore s(t.frames, t.beads);
  msd::computeMsdReference(t, s);
  EXPECT_EQ(beadMsd(s, 0), (std::vector<double>{0, 5}));
}

TEST(MsdTable, RowsHoldTimeBeadsAndMean) {
  const msd::Trajectory t = trajectory({{0, 1, 2}, {7, 7, 7}});
  msd::MsdStore s(t.frames, t.beads);
  msd::computeMsd(t, s, 1);
  EXPECT_EQ(table(s, 100), "0 0 0 0\n1 1 0 0.5\n2 4 0 2\n");
  EXPECT_EQ(table(s, 1000), "0 0 0 0\n10 1 0 0.5\n20 4 0 2\n");
  EXPECT_EQ(table(s, 3), "0 0 0 0\n0.03 1 0 0.5\n0.06 4 0 2\n");
  // DeltaT x L needs 64 bits from lag 2 on.
  EXPECT_EQ(table(s, 2147483647), "0 0 0 0\n2.14748e+07 1 0 0.5\n4.29497e+07 4 0 2\n");
}

TEST(MsdTable, OneBeadRowHasThreeNumbers) {
  const msd::Trajectory t = trajectory({{0, 0.003}});
  msd::MsdStore s(t.frames, t.beads);
  msd::computeMsd(t, s, 1);
  EXPECT_EQ(table(s, 100), "0 0 0\n1 9e-06 9e-06\n");
}

}  // namespace
