// The fit, the per-type means and the fit window, on stores filled in code.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/lag_selection.h"
#include "common/errors.h"
#include "common/run_parameters.h"
#include "common/trajectory.h"
#include "report/block_fit.h"
#include "report/diffusion_fit.h"
#include "report/fit_report.h"
#include "report/fit_units.h"
#include "report/fit_window.h"
#include "report/rounded.h"
#include "report/type_means.h"
#include "report/types_table.h"

namespace {

using msd::LagWindow;
using msd::TimeAxis;

// A store whose bead i has MSD(t) = msd(i, t) at t = L (DeltaT 100, DT 0.01).
template <class F>
msd::MsdStore storeOf(std::int32_t lags, std::int32_t beads, F msd) {
  msd::MsdStore s(lags, beads);
  for (std::int32_t L = 0; L < lags; ++L) {
    double sum = 0;
    for (std::int32_t i = 0; i < beads; ++i) {
      s.msds[s.cell(L, i)] = msd(i, double(L));
      sum += s.msds[s.cell(L, i)];
    }
    s.msd[L] = sum;
  }
  return s;
}

msd::Trajectory beadsOf(const std::vector<std::int64_t>& type, const std::vector<std::int64_t>& mol = {}) {
  msd::Trajectory t(1, static_cast<std::int32_t>(type.size()));
  t.type = type;
  t.mol = mol;
  return t;
}

const TimeAxis Time{100, 0.01};

// Exact lines: each bead's slope is recovered, D is their mean / 6, and the
// interval is the standard error of the slopes x t(0.975, n - 1).
TEST(DiffusionFit, SlopesAreLeastSquaresAndTheIntervalComesFromTheirSpread) {
  const std::vector<double> slope = {0.6, 1.2, 2.4};
  const auto store = storeOf(20, 3, [&](std::int32_t i, double t) { return slope[size_t(i)] * t + 0.3 * i; });
  const LagWindow window{2, 17};
  const auto slopes = msd::beadSlopes(store, Time, window);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(slopes[i], slope[i], 1e-12);

  const auto e = msd::estimateDiffusion(slopes, msd::fitUnits(beadsOf({1, 1, 1})));
  EXPECT_NEAR(e.D, 1.4 / 6, 1e-12);
  // sd of {0.6, 1.2, 2.4} is sqrt(0.84); t(0.975, 2 dof) = 4.302652729911275.
  const double stderrD = std::sqrt(0.84 / 3) / 6;
  EXPECT_NEAR(e.stderrD, stderrD, 1e-12);
  EXPECT_NEAR(e.high - e.D, 4.302652729911275 * stderrD, 1e-9);
  EXPECT_NEAR(e.D - e.low, 4.302652729911275 * stderrD, 1e-9);
  EXPECT_EQ(e.units, 3);
}

// Curvature outside the window must not reach the slope.
TEST(DiffusionFit, OnlyTheWindowsLagsCount) {
  const auto store = storeOf(30, 1, [](std::int32_t, double t) { return t < 5 ? t * t : 2 * t + 7; });
  EXPECT_NEAR(msd::beadSlopes(store, Time, LagWindow{5, 29})[0], 2.0, 1e-12);
  EXPECT_GT(msd::beadSlopes(store, Time, LagWindow{0, 29})[0], 2.0);
}

// Beads of one molecule move together: the molecules are the units, each
// the mean of its beads, and the interval reflects their count.
TEST(DiffusionFit, MoleculesAreTheUnitsWhenThereIsAMolColumn) {
  // Molecule 7 holds beads 0 and 3, molecule 2 beads 1 and 2.
  const std::vector<double> slope = {1.0, 3.0, 5.0, 2.0};
  const auto store = storeOf(10, 4, [&](std::int32_t i, double t) { return slope[size_t(i)] * t; });
  const auto slopes = msd::beadSlopes(store, Time, LagWindow{1, 9});
  const auto traj = beadsOf({1, 1, 2, 2}, {7, 2, 2, 7});
  const auto units = msd::fitUnits(traj);
  ASSERT_TRUE(units.molecules);
  EXPECT_EQ(units.members, (std::vector<std::vector<std::int32_t>>{{1, 2}, {0, 3}}));
  const auto e = msd::estimateDiffusion(slopes, units);
  EXPECT_EQ(e.units, 2);
  EXPECT_NEAR(e.D, 2.75 / 6, 1e-12);
  // Unit slopes 4 and 1.5: sd sqrt(3.125), t(0.975, 1 dof) = 12.706204736174698.
  EXPECT_NEAR(e.stderrD, std::sqrt(3.125 / 2) / 6, 1e-12);
  EXPECT_NEAR(e.high - e.D, 12.706204736174698 * std::sqrt(3.125 / 2) / 6, 1e-9);
  // Of type 2 the molecules hold bead 2 (molecule 2) and bead 3 (molecule 7).
  EXPECT_EQ(msd::fitUnits(traj, 2).members, (std::vector<std::vector<std::int32_t>>{{2}, {3}}));

  const auto report = msd::fitDiffusion(traj, store, msd::typeMeans(traj, store), Time, LagWindow{1, 9});
  EXPECT_NE(msd::fitConsoleLine(report).find(", 2 molecules\n"), std::string::npos)
      << msd::fitConsoleLine(report);
  EXPECT_NE(msd::fitJson(report).find("\"units\": \"molecules\""), std::string::npos);
  // D averages the beads, unless the columns are the molecules' centres.
  EXPECT_NE(msd::fitJson(report).find("\"D_averages\": \"beads\""), std::string::npos);
  auto centres = report;
  centres.centres = true;
  EXPECT_NE(msd::fitJson(centres).find("\"D_averages\": \"molecules\""), std::string::npos);
}

// Molecules of unequal size: D is the bead-weighted mean slope, the same
// as without the mol column; the molecules enter the interval only, as
// clusters (CR1: residual sums over the mean molecule size).
TEST(DiffusionFit, DIsTheBeadMeanSlopeAndMoleculesAreClustersOfTheInterval) {
  const std::vector<double> slope = {1.0, 2.0, 3.0, 6.0, 8.0};
  const auto store = storeOf(12, 5, [&](std::int32_t i, double t) { return slope[size_t(i)] * t + 0.1; });
  const auto slopes = msd::beadSlopes(store, Time, LagWindow{1, 11});
  const auto withMol = msd::estimateDiffusion(slopes, msd::fitUnits(beadsOf({1, 1, 1, 1, 1}, {4, 4, 4, 9, 5})));
  const auto without = msd::estimateDiffusion(slopes, msd::fitUnits(beadsOf({1, 1, 1, 1, 1})));
  EXPECT_NEAR(withMol.D, 4.0 / 6, 1e-12);
  EXPECT_EQ(withMol.D, without.D);
  EXPECT_EQ(withMol.units, 3);
  // Residuals -6, 4 and 2 over 5/3: -3.6, 2.4, 1.2; squares 20.16 over 2 dof.
  const double stderrD = std::sqrt(20.16 / 2 / 3) / 6;
  EXPECT_NEAR(withMol.stderrD, stderrD, 1e-12);
  EXPECT_NEAR(withMol.high - withMol.D, 4.302652729911275 * stderrD, 1e-9);
  // The plot's line is the least-squares line of the mean column: 6 D.
  const auto traj = beadsOf({1, 1, 1, 1, 1}, {4, 4, 4, 9, 5});
  const auto report = msd::fitDiffusion(traj, store, msd::typeMeans(traj, store), Time, LagWindow{1, 11});
  const auto mean = msd::overallMean(store);
  EXPECT_NEAR((mean[11] - mean[1]) / (Time.at(11) - Time.at(1)), 6 * report.all.D, 1e-12);
  EXPECT_NE(msd::fitJson(report).find("\"D_averages\": \"beads\""), std::string::npos);
}

// The D line names D's unit and the window's, the unit style's where the
// frames give one, and writes D and its interval in one notation: the
// GLS interval's ends in exponent form when D is, though %g would print
// 0.000102 in fixed form.
TEST(DiffusionFit, TheDLineNamesItsUnitInOneNotation) {
  struct Case {
    const char* timeUnit;
    const char* lengthUnit;
    msd::FitMethod method;
    double D, low, high;
    const char* line;
  };
  const Case cases[] = {
      {"", "", msd::FitMethod::T, 0.02731, 0.02431, 0.03031,
       "D = 0.0273 ± 0.0030 length²/time (95%), window 2.5 to 22.5, alpha 0.99, 256 beads\n"},
      {"τ", "σ", msd::FitMethod::T, 0.02731, 0.02431, 0.03031,
       "D = 0.0273 ± 0.0030 σ²/τ (95%), window 2.5 to 22.5 τ, alpha 0.99, 256 beads\n"},
      {"fs", "Å", msd::FitMethod::T, 2.731e-5, 2.431e-5, 3.031e-5,
       "D = 2.73e-05 ± 3.0e-06 Å²/fs (95%), window 2.5 to 22.5 fs, alpha 0.99, 256 beads\n"},
      {"ps", "Å", msd::FitMethod::Gls, 0.02731, 0.02501, 0.02781,
       "D = 0.0273 Å²/ps (95% 0.0250 to 0.0278, gls, Q 0.5), window 2.5 to 22.5 ps, alpha 0.99, "
       "256 beads\n"},
      {"fs", "Å", msd::FitMethod::Gls, 2.73e-5, 2.5e-5, 1.02e-4,
       "D = 2.7e-05 Å²/fs (95% 2.50e-05 to 1.02e-04, gls, Q 0.5), window 2.5 to 22.5 fs, alpha "
       "0.99, 256 beads\n"},
      {"", "", msd::FitMethod::Gls, 27.3, 2.5, 1500,
       "D = 3e+01 length²/time (95% 2.50e+00 to 1.50e+03, gls, Q 0.5), window 2.5 to 22.5, alpha "
       "0.99, 256 beads\n"},
      {"", "", msd::FitMethod::Gls, 27.3, 20.5, 40.5,
       "D = 27 length²/time (95% 20 to 40, gls, Q 0.5), window 2.5 to 22.5, alpha 0.99, 256 "
       "beads\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    msd::FitReport r;
    r.settings.method = c.method;
    r.from = 2.5;
    r.to = 22.5;
    r.alpha = 0.99;
    r.timeUnit = c.timeUnit;
    r.lengthUnit = c.lengthUnit;
    r.all = {c.D, NAN, c.low, c.high, 256, 0.5};
    EXPECT_EQ(msd::fitConsoleLine(r), c.line);
  }
}

TEST(DiffusionFit, OneUnitGivesDWithoutAnIntervalAndSaysWhy) {
  const auto store = storeOf(10, 1, [](std::int32_t, double t) { return 0.6 * t; });
  const auto traj = beadsOf({4});
  const auto report = msd::fitDiffusion(traj, store, msd::typeMeans(traj, store), Time, LagWindow{1, 8});
  EXPECT_NEAR(report.all.D, 0.1, 1e-12);
  EXPECT_FALSE(report.all.hasInterval());
  EXPECT_TRUE(std::isnan(report.all.stderrD));
  EXPECT_EQ(msd::fitConsoleLine(report),
            "D = 0.1 length²/time (no interval: it comes from the spread of the beads' slopes, "
            "and there is only one bead), window 1 to 8, alpha 1.00, 1 bead\n");
  const std::string json = msd::fitJson(report);
  EXPECT_NE(json.find("\"D_ci95\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"note\": \"no interval"), std::string::npos) << json;
}

// GLS over a window from lag 0 (left out: the line A + L S holds from lag
// 1) and longer than GlsMaxLags (strided): an exact line gives D = S / (2 d
// dt) for d = 3 and 2 and frames dt apart, the standard error scales as
// 1 / dt, and the interval is D / (1 + z k) to D / (1 - z k), k = stderr / D.
TEST(DiffusionFit, GlsTakesTheWindowsLagsPastZero) {
  constexpr std::int32_t Lags = 450;
  std::vector<double> mean(Lags);
  std::vector<std::int32_t> lags(Lags);
  for (std::int32_t L = 0; L < Lags; ++L) {
    lags[size_t(L)] = L;
    mean[size_t(L)] = L == 0 ? 0 : 0.8 + 0.6 * L;
  }
  constexpr double Z = 1.959963984540054;
  for (const int dims : {3, 2}) {
    // The standard error times dt, from frames a time unit apart.
    const double scaled =
        msd::glsDiffusion(mean.data(), lags, Time, LagWindow{0, Lags - 1}, 500, 20, dims).stderrD;
    ASSERT_GT(scaled, 0);
    for (const TimeAxis time : {Time, TimeAxis{100, 0.005}, TimeAxis{7, 0.3}}) {
      SCOPED_TRACE(::testing::Message() << "dims " << dims << " dt " << time.at(1));
      const double dt = time.at(1);
      const auto e = msd::glsDiffusion(mean.data(), lags, time, LagWindow{0, Lags - 1}, 500, 20, dims);
      const double D = 0.6 / (2 * dims * dt);
      EXPECT_NEAR(e.D, D, 1e-12 * D);
      EXPECT_NEAR(e.stderrD * dt, scaled, 1e-12 * scaled);
      const double zk = Z * e.stderrD / e.D;
      EXPECT_NEAR(e.low, e.D / (1 + zk), 1e-12 * D);
      EXPECT_NEAR(e.high, e.D / (1 - zk), 1e-12 * D);
    }
  }
}

// Each block's MSD takes every origin inside the block and no frame
// outside it, over the chosen axes; D is the mean of the blocks' slopes.
TEST(BlockFit, BlockMsdsStayInTheirBlockAndDIsTheBlocksMean) {
  msd::Trajectory t(23, 2);  // 3 frames left over past 2 blocks of 10
  for (std::int32_t k = 0; k < 23; ++k) {
    for (std::int32_t i = 0; i < 2; ++i) {
      t.posx[t.cell(k, i)] = (i + 1) * k;
      t.posy[t.cell(k, i)] = 0.5 * k * k;
      t.posz[t.cell(k, i)] = k % 3;
    }
  }
  const msd::BlockPlan plan = msd::planBlocks(23, 0, 2);
  ASSERT_EQ(plan.frames, 11);
  EXPECT_EQ(plan.lags, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (const bool withY : {true, false}) {
    msd::AxisSet axes;
    axes.on[1] = withY;
    std::vector<double> out(plan.cells());
    msd::blockMsds(t, 1, plan, axes, out.data());
    for (std::int32_t b = 0; b < 2; ++b) {
      for (std::size_t j = 0; j < plan.lags.size(); ++j) {
        const std::int32_t L = plan.lags[j];
        double sum = 0;
        int origins = 0;
        for (std::int32_t k = 11 * b; k + L < 11 * (b + 1); ++k, ++origins) {
          const double dy = 0.5 * (k + L) * (k + L) - 0.5 * k * k, dz = (k + L) % 3 - k % 3;
          sum += 4.0 * L * L + (withY ? dy * dy : 0) + dz * dz;
        }
        EXPECT_NEAR(out[size_t(b) * plan.lags.size() + j], sum / origins, 1e-9 * sum) << b << " " << L;
      }
    }
  }
  // Exact lines of slope 6 D per block (three beads summed): D is the
  // blocks' mean and D_stderr their standard error, the interval a t
  // interval on the cube roots of D cubed back, a negative block's root
  // negative.
  struct Case {
    std::vector<double> d;
    double t975;  // t(0.975, blocks - 1)
  };
  // Frames a time unit apart and not: the slopes are over the lags' times.
  for (const Case& c : {Case{{0.1, 0.3}, 12.706204736174698}, Case{{-0.02, 0.1, 0.6}, 4.302652729911275}}) {
    for (const TimeAxis time : {Time, TimeAxis{100, 0.005}, TimeAxis{7, 0.3}}) {
      SCOPED_TRACE(::testing::Message() << c.d.size() << " blocks, dt " << time.at(1));
      const auto blocks = static_cast<std::int32_t>(c.d.size());
      const msd::BlockPlan cut = msd::planBlocks(11 * blocks, 0, blocks);
      std::vector<double> sums;
      for (const double d : c.d) {
        for (const std::int32_t L : cut.lags) sums.push_back(3 * (6 * d * time.at(L) + 0.7));
      }
      const double n = static_cast<double>(c.d.size());
      double mean = 0, rootMean = 0;
      for (const double d : c.d) {
        mean += d / n;
        rootMean += std::copysign(std::pow(std::fabs(d), 1.0 / 3), d) / n;
      }
      double var = 0, rootVar = 0;
      for (const double d : c.d) {
        var += (d - mean) * (d - mean) / (n - 1);
        const double r = std::copysign(std::pow(std::fabs(d), 1.0 / 3), d);
        rootVar += (r - rootMean) * (r - rootMean) / (n - 1);
      }
      const double half = c.t975 * std::sqrt(rootVar / n);
      const auto e = msd::blocksDiffusion(sums, 3, cut, time, 3);
      EXPECT_NEAR(e.D, mean, 1e-12);
      EXPECT_EQ(e.units, blocks);
      EXPECT_NEAR(e.stderrD, std::sqrt(var / n), 1e-12);
      EXPECT_NEAR(e.low, std::pow(rootMean - half, 3), 1e-9);
      EXPECT_NEAR(e.high, std::pow(rootMean + half, 3), 1e-9);
    }
  }
}

// alpha is the log-log slope of the mean MSD; outside 0.9 to 1.1 a warning.
TEST(DiffusionFit, AlphaIsTheLogLogSlopeAndWarnsOutsideTheDiffusiveRange) {
  struct Case {
    double exponent;
    bool warns;
  };
  for (const Case c : {Case{0.5, true}, Case{0.89, true}, Case{1.0, false}, Case{1.09, false},
                       Case{1.2, true}, Case{2.0, true}}) {
    SCOPED_TRACE(c.exponent);
    const auto store = storeOf(40, 2, [&](std::int32_t i, double t) { return (1 + i) * std::pow(t, c.exponent); });
    const auto traj = beadsOf({1, 1});
    // The window starts at lag 0: the log skips time 0.
    const auto r = msd::fitDiffusion(traj, store, msd::typeMeans(traj, store), Time, LagWindow{0, 39});
    EXPECT_NEAR(r.alpha, c.exponent, 1e-9);
    EXPECT_EQ(msd::fitWarning(r).find("warning: alpha") != std::string::npos, c.warns) << msd::fitWarning(r);
  }
}

// Threads split beads (slopes) and lags (type means): the bits stay.
TEST(DiffusionFit, EveryThreadCountGivesTheSameBits) {
  constexpr std::int32_t Lags = 37, Beads = 1031;  // blocks and lags that do not divide evenly
  const auto store = storeOf(Lags, Beads, [](std::int32_t i, double t) {
    return t * (1 + 0.37 * std::sin(i * 1.3)) + std::cos(i * t);
  });
  std::vector<std::int64_t> type;
  for (std::int32_t i = 0; i < Beads; ++i) type.push_back(i * 31 % 5);
  const auto traj = beadsOf(type);
  const auto slopes = msd::beadSlopes(store, Time, LagWindow{3, 33}, 1);
  const auto means = msd::typeMeans(traj, store, 1);
  for (const unsigned threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(msd::beadSlopes(store, Time, LagWindow{3, 33}, threads), slopes);
    EXPECT_EQ(msd::typeMeans(traj, store, threads).msd, means.msd);
  }
}

// The D line's rounding: two significant digits of the half-width, the
// value to the same place, exponent form where fixed decimals would run
// long or round above the units.
TEST(DiffusionFit, IntervalTextRounding) {
  struct Case {
    double value, half;
    const char* want;
  };
  const Case cases[] = {
      {0.0634123, 0.0073589, "0.0634 ± 0.0074"},
      {0.00981, 0.00318, "0.0098 ± 0.0032"},
      {-0.0123, 0.0045, "-0.0123 ± 0.0045"},
      {123.4, 45.6, "123 ± 46"},
      {0.5, 0.00996, "0.500 ± 0.010"},  // the half-width rounds up a place
      {0.00012345, 0.000123, "0.00012 ± 0.00012"},
      {0, 0.0032, "0.0000 ± 0.0032"},
      {1.2345e-5, 3.21e-6, "1.23e-05 ± 3.2e-06"},
      {-2.1739130434782582e-04, 1.4e-19, "-2.1739130434782582e-04 ± 1.4e-19"},
      {1.0 / 3, 1e-25, "3.3333333333333331e-01 ± 1.0e-25"},  // no more digits than a double has
      {9.9996e-6, 1.2e-8, "1.0000e-05 ± 1.2e-08"},  // the value rounds up a power of ten
      {9.6e-6, 1.2e-5, "1.0e-05 ± 1.2e-05"},
      {1e-9, 3.2e-6, "1e-09 ± 3.2e-06"},  // below the place: still one digit
      {0, 1.4e-19, "0 ± 1.4e-19"},
      {1234.5, 120, "1.23e+03 ± 1.2e+02"},
      {6.02e23, 1.5e21, "6.020e+23 ± 1.5e+21"},
      {1e20, 0.5, "1.0000000000000000e+20 ± 5.0e-01"},
      {0.1, 0, "0.1 ± 0"},
      {0.1, NAN, "0.1"},
      {0.1, INFINITY, "0.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(msd::withUncertainty(c.value, c.half), c.want) << c.value << " " << c.half;
  }
}

TEST(TypeMeans, EachTypesBeadsAreAveragedInIncreasingTypeOrder) {
  const auto store = storeOf(3, 5, [](std::int32_t i, double t) { return (i + 1) * t; });
  const auto traj = beadsOf({9, 3, 9, 3, 9});
  const auto means = msd::typeMeans(traj, store);
  EXPECT_EQ(means.types, (std::vector<std::int64_t>{3, 9}));
  EXPECT_EQ(means.beads, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(msd::typesTable(means, Time),
            "#time type_3 type_9\n"
            "0 0 0\n"
            "1 3 3\n"
            "2 6 6\n");
  const auto odd = msd::typeMeans(beadsOf({1, 2, 1, 2, 1}), store);
  EXPECT_EQ(odd.of(0)[2], (2.0 + 6.0 + 10.0) / 3);
  EXPECT_EQ(odd.of(1)[1], (2.0 + 4.0) / 2);
}

std::vector<std::int32_t> every(std::int32_t frames) { return msd::chooseLags(frames, 0, 0); }

msd::RunParameters run(std::int32_t Kmax, double timestep = 0.01) {
  msd::RunParameters p;
  p.Kmax = Kmax;
  p.DeltaT = 100;
  p.timestep = timestep;
  p.fit = true;
  return p;
}

TEST(FitWindow, DefaultIsTenToNinetyPercentOfTheLargestLag) {
  auto w = msd::fitLags(run(51), every(51));  // times 0 to 50: 5 to 45
  EXPECT_EQ(w.first, 5);
  EXPECT_EQ(w.last, 45);
  w = msd::fitLags(run(51, 0.005), every(51));  // times 0 to 25: 2.5 to 22.5, lags 5 to 45
  EXPECT_EQ(w.first, 5);
  EXPECT_EQ(w.last, 45);
  w = msd::fitLags(run(12), every(12));  // 1.1 to 9.9: lags 2 to 9
  EXPECT_EQ(w.first, 2);
  EXPECT_EQ(w.last, 9);
}

TEST(FitWindow, GivenWindowTakesTheLagsInsideItsEnds) {
  auto p = run(51);
  msd::parseFitWindow("2.5:10", p);
  auto w = msd::fitLags(p, every(51));
  EXPECT_EQ(w.first, 3);
  EXPECT_EQ(w.last, 10);
  msd::parseFitWindow("0:50", p);
  w = msd::fitLags(p, every(51));
  EXPECT_EQ(w.first, 0);
  EXPECT_EQ(w.last, 50);
}

TEST(FitWindow, BadWindowsAreUsageErrors) {
  struct Case {
    const char* text;  // nullptr: the default window
    std::int32_t Kmax;
    std::string message;
  };
  const Case cases[] = {
      {"abc", 51, "--fit-window must be FROM:TO, two numbers, got 'abc'"},
      {"2", 51, "--fit-window must be FROM:TO, two numbers, got '2'"},
      {":5", 51, "--fit-window must be FROM:TO, two numbers, got ':5'"},
      {"1:5x", 51, "--fit-window must be FROM:TO, two numbers, got '1:5x'"},
      {"1:nan", 51, "--fit-window must be FROM:TO, two numbers, got '1:nan'"},
      {"5:2", 51, "--fit-window 5:2 is reversed: FROM must be below TO"},
      {"3:3", 51, "--fit-window 3:3 is empty: FROM must be below TO"},
      {"-1:5", 51, "--fit-window -1:5 is outside the lags: their times run from 0 to 50"},
      {"10:50.5", 51, "--fit-window 10:50.5 is outside the lags: their times run from 0 to 50"},
      {"2.2:2.8", 51, "--fit-window 2.2:2.8 holds 0 lags; a fit needs at least 2"},
      {"2.2:3.8", 51, "--fit-window 2.2:3.8 holds 1 lag; a fit needs at least 2"},
      {nullptr, 3, "the fit window 0.2 to 1.8 (10% to 90% of the largest lag) holds 1 lag; a fit needs at least 2"},
      {nullptr, 1, "the fit window 0 to 0 (10% to 90% of the largest lag) holds 1 lag; a fit needs at least 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "default");
    auto p = run(c.Kmax);
    try {
      if (c.text) msd::parseFitWindow(c.text, p);
      msd::fitLags(p, every(c.Kmax));
      ADD_FAILURE() << "accepted";
    } catch (const msd::MsdError& e) {
      EXPECT_EQ(e.status(), msd::ExitUsage);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A store of chosen lags: row r holds lag Lags[r], and every report takes
// that lag's time, not r's.
TEST(ChosenLags, EachRowIsAtItsLagsTime) {
  const std::vector<std::int32_t> lags = {0, 1, 2, 4, 7, 12, 20, 30};
  const std::vector<double> slope = {0.6, 1.8};
  msd::MsdStore store(lags, 2, false, 2);
  for (std::int32_t r = 0; r < store.lags; ++r) {
    const double t = Time.at(lags[std::size_t(r)]);
    for (std::int32_t i = 0; i < 2; ++i) {
      store.msds[store.cell(r, i)] = slope[std::size_t(i)] * t;
      store.msd[r] += store.msds[store.cell(r, i)];
    }
  }
  // Times 0 to 30: the default window 3 to 27 holds lags 4 to 20.
  const auto w = msd::fitLags(run(51), lags);
  EXPECT_EQ(w.first, 3);
  EXPECT_EQ(w.last, 6);
  const auto slopes = msd::beadSlopes(store, Time, w);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(slopes[i], slope[i], 1e-12);

  const auto traj = beadsOf({1, 2});
  const auto means = msd::typeMeans(traj, store);
  const auto report = msd::fitDiffusion(traj, store, means, Time, w);
  EXPECT_NEAR(report.alpha, 1.0, 1e-12);
  EXPECT_NE(msd::fitJson(report).find("\"fit_lags\": [\n    4,\n    20\n  ]"), std::string::npos)
      << msd::fitJson(report);
  EXPECT_NE(msd::fitConsoleLine(report).find("window 4 to 20,"), std::string::npos);
  EXPECT_EQ(msd::typesTable(means, Time),
            "#time type_1 type_2\n0 0 0\n1 0.6 1.8\n2 1.2 3.6\n4 2.4 7.2\n7 4.2 12.6\n12 7.2 21.6\n"
            "20 12 36\n30 18 54\n");

  // Windows are judged against the computed lags.
  struct Case {
    const char* window;
    std::string message;  // empty: accepted, over rows first to last
    std::int32_t first = 0, last = 0;
  };
  const Case cases[] = {
      {"2:9", "", 2, 4},
      {"0:30", "", 0, 7},
      {"10:30.5", "--fit-window 10:30.5 is outside the lags: their times run from 0 to 30"},
      {"8:11", "--fit-window 8:11 holds 0 lags; a fit needs at least 2"},
      {"5:11.5", "--fit-window 5:11.5 holds 1 lag; a fit needs at least 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    auto p = run(51);
    msd::parseFitWindow(c.window, p);
    try {
      const auto got = msd::fitLags(p, lags);
      EXPECT_EQ(c.message, "");
      EXPECT_EQ(got.first, c.first);
      EXPECT_EQ(got.last, c.last);
    } catch (const msd::MsdError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
