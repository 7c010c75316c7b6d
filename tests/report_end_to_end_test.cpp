// Whole runs with --timestep, --fit, --by-type and --plot: the extra files,
// the log's last line, and that the table and the log stay as they were.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "msd_tables.h"
#include "run_process.h"
#include "svg_picture.h"
#include "typed_series.h"

namespace fs = std::filesystem;
using msd::testing::copyExampleFrames;
using msd::testing::listFolder;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;

namespace {

const fs::path Example = msd::testing::exampleFolder();
const std::string Frames = "traj.";

std::vector<std::string> outputs(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& n : listFolder(folder)) {
    if (n.rfind("traj.", 0) != 0) names.push_back(n);
  }
  return names;
}

std::vector<std::vector<double>> numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cells(line);
    rows.emplace_back();
    for (double v; cells >> v;) rows.back().push_back(v);
  }
  return rows;
}

std::string g(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", x);
  return buffer;
}

TEST(Reports, TheyLeaveTheTableAndTheLogAsTheyWereAndAddOneLine) {
  ScratchFolder folder;
  copyExampleFrames(folder.path());
  const auto run = runMsd({"--fit", "--by-type", "--plot", Frames, "lj", "51", "256", "100"}, folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(folder.path() / "MSD_lj"), readFile(Example / "expected-MSD_lj"));
  const std::string golden = readFile(Example / "expected-console.txt");
  ASSERT_TRUE(run.out.substr(0, golden.size()) == golden) << "the log differs before its last line";
  const std::string last = run.out.substr(golden.size());
  EXPECT_EQ(last.rfind("D = ", 0), 0u) << last;
  EXPECT_NE(last.find(" (95%), window 5 to 45, alpha "), std::string::npos) << last;
  EXPECT_EQ(last.substr(last.size() - 12), ", 256 beads\n") << last;
  EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1);
  EXPECT_EQ(outputs(folder.path()),
            (std::vector<std::string>{"MSD_lj", "MSD_lj.err", "MSD_lj.json", "MSD_lj.svg", "MSD_lj.types"}));
}

TEST(Reports, TimestepScalesOnlyTheTimeColumn) {
  ScratchFolder folder;
  copyExampleFrames(folder.path());
  const auto same = runMsd({"--timestep", "0.01", Frames, "lj", "51", "256", "100"}, folder.path());
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_TRUE(same.out == readFile(Example / "expected-console.txt")) << "the log differs";
  EXPECT_EQ(readFile(folder.path() / "MSD_lj"), readFile(Example / "expected-MSD_lj"));
  EXPECT_EQ(outputs(folder.path()), std::vector<std::string>{"MSD_lj"});

  const auto half = runMsd({"--timestep", "0.005", Frames, "lj", "51", "256", "100"}, folder.path());
  ASSERT_EQ(half.status, 0) << half.err;
  std::istringstream got(readFile(folder.path() / "MSD_lj")), want(readFile(Example / "expected-MSD_lj"));
  std::string a, b;
  for (int L = 0; std::getline(want, b); ++L) {
    ASSERT_TRUE(std::getline(got, a));
    EXPECT_EQ(a.substr(0, a.find(' ')), g(100.0 * L * 0.005));
    EXPECT_EQ(a.substr(a.find(' ')), b.substr(b.find(' ')));
  }
  EXPECT_FALSE(std::getline(got, a));
}

// The per-type table against the table's bead columns averaged by type,
// with the types taken from the generator, not from msd.
TEST(Reports, PerTypeTableIsTheTablesBeadColumnsAveragedByType) {
  ScratchFolder folder;
  constexpr std::int32_t Beads = 60, Count = 30;
  const auto types = msd::testing::mixedTypes(Beads);
  msd::testing::writeTypedSeries(folder.path() / "m.", Count, types);
  const auto run = runMsd({"--by-type", "m.", "m", std::to_string(Count), std::to_string(Beads), "100"},
                          folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = readFile(folder.path() / "MSD_m.types");
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "#time type_1 type_2 type_3\n");
  const auto table = numbers(readFile(folder.path() / "MSD_m"));
  const auto byType = numbers(text);
  ASSERT_EQ(byType.size(), std::size_t{Count});
  for (std::size_t L = 0; L < byType.size(); ++L) {
    ASSERT_EQ(byType[L].size(), 4u);
    EXPECT_EQ(byType[L][0], table[L][0]);
    for (std::int64_t t = 1; t <= 3; ++t) {
      double sum = 0;
      int n = 0;
      for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] == t) sum += table[L][i + 1], ++n;
      }
      // The table's six digits bound the agreement.
      EXPECT_NEAR(byType[L][static_cast<std::size_t>(t)], sum / n, 1e-5 * sum / n + 1e-300)
          << "lag " << L << " type " << t;
    }
  }
}

TEST(Reports, FitSummaryHoldsTheKeysAndAgreesWithTheLog) {
  ScratchFolder folder;
  const auto types = msd::testing::mixedTypes(90);
  msd::testing::writeTypedSeries(folder.path() / "m.", 40, types);
  const auto run = runMsd({"--fit-window", "5:30", "--timestep", "0.02", "m.", "m", "40", "90", "100"},
                          folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(readFile(folder.path() / "MSD_m.json"));
  for (const char* key : {"D", "D_ci95", "D_stderr", "fit_from", "fit_to", "alpha", "units",
                          "unit_count", "timestep", "by_type"}) {
    EXPECT_TRUE(j.contains(key)) << key;
  }
  EXPECT_EQ(j["units"], "beads");
  EXPECT_EQ(j["unit_count"], 90);
  EXPECT_EQ(j["timestep"], 0.02);
  EXPECT_EQ(j["fit_from"], 6.0);  // the first and last lag inside 5 to 30
  EXPECT_EQ(j["fit_to"], 30.0);
  const double D = j["D"];
  EXPECT_LT(j["D_ci95"][0].get<double>(), D);
  EXPECT_GT(j["D_ci95"][1].get<double>(), D);
  EXPECT_NEAR(j["D_ci95"][1].get<double>() - D, D - j["D_ci95"][0].get<double>(), 1e-12);
  EXPECT_EQ(j["by_type"].size(), 3u);
  // Steps scale with the type, so D grows with it, and the bead counts add up.
  int units = 0;
  double previous = 0;
  for (const char* t : {"1", "2", "3"}) {
    ASSERT_TRUE(j["by_type"].contains(t)) << t;
    EXPECT_GT(j["by_type"][t]["D"].get<double>(), previous);
    previous = j["by_type"][t]["D"];
    units += j["by_type"][t]["unit_count"].get<int>();
  }
  EXPECT_EQ(units, 90);
  // Random walks: alpha near 1, so no warning.
  EXPECT_EQ(run.err, "");
  const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
  EXPECT_EQ(last.rfind("D = ", 0), 0u) << last;
  EXPECT_NEAR(std::stod(last.substr(4)), D, 0.01 * D) << last;
  EXPECT_NE(last.find("window 6 to 30, alpha "), std::string::npos) << last;
}

TEST(Reports, OneBeadGivesDWithoutAnInterval) {
  ScratchFolder folder;
  copyExampleFrames(folder.path());
  const auto run = runMsd({"--fit", Frames, "lj", "51", "1", "100"}, folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(readFile(folder.path() / "MSD_lj.json"));
  EXPECT_TRUE(j["D"].is_number());
  EXPECT_TRUE(j["D_ci95"].is_null());
  EXPECT_TRUE(j["D_stderr"].is_null());
  EXPECT_EQ(j["unit_count"], 1);
  EXPECT_NE(j["note"].get<std::string>().find("only one bead"), std::string::npos);
  EXPECT_NE(run.out.find("(no interval: it comes from the spread of the beads' slopes, and there is only one bead)"),
            std::string::npos);
}

// Beads that never turn (MSD ~ t^2) are not diffusing: the run succeeds
// with a warning on standard error.
TEST(Reports, BallisticMotionWarnsThatTheWindowIsNotDiffusive) {
  ScratchFolder folder;
  msd::test::writeFrameSeries(folder.path() / "b.", 20, 100, [](std::int32_t k) {
    return msd::test::frameText({.bounds = msd::test::BoxOf10},
                                {{.id = 1, .position = {0.1 * k, 0, 0}, .digits = 6},
                                 {.id = 2, .position = {0, 0.2 * k, 0}, .digits = 6}});
  });
  const auto run = runMsd({"--fit", "b.", "b", "20", "2", "100"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "msd: warning: alpha 2.00 over the fit window 2 to 17 is outside 0.9 to 1.1: the motion "
            "there is not diffusive, so D may not mean much\n"
            "msd: warning: the interval on D comes from the spread of only 2 beads' slopes and is "
            "unreliable below 10; --fit-method gls weighs the lags of the MSD by their covariance "
            "instead, and --fit-method blocks takes the spread over time blocks\n");
  EXPECT_NE(run.out.find("alpha 2.00, 2 beads\n"), std::string::npos);
}

// Trimers (molecules 1 to 8, beads moving together) in one-bead solvent
// molecules that move faster, unwrapped, with or without the mol column.
void writeMixture(const fs::path& prefix, bool withMol) {
  constexpr int Trimers = 8, Solvent = 24, Beads = 3 * Trimers + Solvent;
  std::vector<std::array<double, 3>> at(Beads, {0, 0, 0});
  std::uint64_t state = 7;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
  };
  msd::test::writeFrameSeries(prefix, 30, 100, [&](std::int32_t k) {
    if (k > 0) {
      for (int m = 0; m < Trimers; ++m) {
        const std::array<double, 3> step = {uniform(), uniform(), uniform()};
        for (int b = 3 * m; b < 3 * m + 3; ++b) {
          for (int a = 0; a < 3; ++a) at[size_t(b)][size_t(a)] += 0.4 * step[size_t(a)] + 0.05 * uniform();
        }
      }
      for (int b = 3 * Trimers; b < Beads; ++b) {
        for (double& x : at[size_t(b)]) x += 1.2 * uniform();
      }
    }
    std::string text = msd::test::FrameHeaderText{.count = Beads,
                                                  .columns = withMol ? "id mol type xu yu zu" : "id type xu yu zu",
                                                  .bounds = msd::test::BoxOf10}
                           .text();
    for (int b = 0; b < Beads; ++b) {
      const int mol = b < 3 * Trimers ? b / 3 + 1 : b - 2 * Trimers + 1;
      text += std::to_string(b + 1);
      if (withMol) text += ' ' + std::to_string(mol);
      text += b < 3 * Trimers ? " 1" : " 2";
      for (const double x : at[size_t(b)]) {
        text += ' ';
        text += g(x);
      }
      text += "\n";
    }
    return text;
  });
}

// A mol column changes the interval's units, never D: D is the slope of
// the table's mean column / 6 either way.
TEST(Reports, MoleculesChangeTheIntervalNotD) {
  std::map<bool, nlohmann::json> summary;
  for (const bool withMol : {false, true}) {
    SCOPED_TRACE(withMol);
    ScratchFolder folder;
    writeMixture(folder.path() / "w.", withMol);
    const auto run = runMsd({"--fit", "--by-type", "w.", "w", "30", "48", "100"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    summary[withMol] = nlohmann::json::parse(readFile(folder.path() / "MSD_w.json"));
    const auto rows = numbers(readFile(folder.path() / "MSD_w"));
    std::vector<double> t, m;
    for (int L = summary[withMol]["fit_lags"][0]; L <= summary[withMol]["fit_lags"][1]; ++L) {
      t.push_back(rows[size_t(L)].front());
      m.push_back(rows[size_t(L)].back());
    }
    double mt = 0, mm = 0, sxy = 0, sxx = 0;
    for (size_t i = 0; i < t.size(); ++i) mt += t[i] / double(t.size()), mm += m[i] / double(t.size());
    for (size_t i = 0; i < t.size(); ++i) sxy += (t[i] - mt) * (m[i] - mm), sxx += (t[i] - mt) * (t[i] - mt);
    EXPECT_NEAR(summary[withMol]["D"].get<double>(), sxy / sxx / 6, 1e-5 * sxy / sxx);
  }
  const auto& beads = summary[false];
  const auto& molecules = summary[true];
  EXPECT_EQ(molecules["D"], beads["D"]);
  EXPECT_EQ(molecules["by_type"]["1"]["D"], beads["by_type"]["1"]["D"]);
  EXPECT_EQ(beads["unit_count"], 48);
  EXPECT_EQ(molecules["unit_count"], 32);
  EXPECT_EQ(molecules["units"], "molecules");
  EXPECT_EQ(molecules["D_averages"], "beads");
  EXPECT_FALSE(beads.contains("D_averages"));
  // A trimer's beads count once between them: its type's interval widens.
  EXPECT_GT(molecules["by_type"]["1"]["D_stderr"].get<double>(),
            1.3 * beads["by_type"]["1"]["D_stderr"].get<double>());
}

// gls gives an interval from one unit and names itself; t from few units
// warns; an unknown method is a usage error.
TEST(Reports, FitMethodsNameThemselvesAndGlsNeedsOneUnit) {
  ScratchFolder folder;
  msd::testing::writeTypedSeries(folder.path() / "m.", 60, {2, 1, 3});
  const auto gls = runMsd({"--fit-method", "gls", "m.", "m", "60", "1", "100"}, folder.path());
  ASSERT_EQ(gls.status, 0) << gls.err;
  const auto j = nlohmann::json::parse(readFile(folder.path() / "MSD_m.json"));
  EXPECT_EQ(j["method"], "gls");
  EXPECT_TRUE(j["D_ci95"].is_array()) << j.dump();
  EXPECT_TRUE(j["quality"].is_number()) << j.dump();
  EXPECT_LT(j["D_ci95"][0].get<double>(), j["D"].get<double>());
  EXPECT_GT(j["D_ci95"][1].get<double>(), j["D"].get<double>());
  char q[32];
  std::snprintf(q, sizeof q, "%.2g", j["quality"].get<double>());
  EXPECT_NE(gls.out.find(std::string(", gls, Q ") + q + "), window"), std::string::npos) << gls.out;

  const auto few = runMsd({"--fit-method", "t", "m.", "m", "60", "3", "100"}, folder.path());
  ASSERT_EQ(few.status, 0) << few.err;
  EXPECT_NE(few.out.find("(95%, t), window"), std::string::npos) << few.out;
  EXPECT_NE(few.err.find("only 3 beads' slopes and is unreliable below 10"), std::string::npos) << few.err;

  // Five blocks of 12 frames, lags 6 (the window's start) to 9 in each.
  const auto blocks = runMsd({"--fit-method", "blocks", "m.", "m", "60", "1", "100"}, folder.path());
  ASSERT_EQ(blocks.status, 0) << blocks.err;
  const auto b = nlohmann::json::parse(readFile(folder.path() / "MSD_m.json"));
  EXPECT_EQ(b["method"], "blocks");
  EXPECT_EQ(b["units"], "blocks");
  EXPECT_EQ(b["unit_count"], 5);
  EXPECT_EQ(b["block_frames"], 12);
  EXPECT_EQ(b["fit_lags"], nlohmann::json::array({6, 9}));
  EXPECT_TRUE(b["D_ci95"].is_array()) << b.dump();
  EXPECT_NE(blocks.out.find("(95%, blocks), window 6 to 9, alpha "), std::string::npos) << blocks.out;
  EXPECT_NE(blocks.out.find(", 5 blocks of 12 frames\n"), std::string::npos) << blocks.out;

  struct Bad {
    std::vector<std::string> args;
    std::string message;
  };
  const Bad bad[] = {
      {{"--fit-method", "ols", "m.", "x", "60", "3", "100"},
       "msd: --fit-method must be t, gls or blocks, got 'ols'\n"},
      {{"--fit-method", "blocks", "m.", "x", "19", "3", "100"},
       "msd: --fit-method blocks cuts the 19 frames into 5 blocks of 3, which hold fewer than 2 lags "
       "from lag 2 (the fit window's start) to 90% of their largest\n"},
  };
  for (const Bad& c : bad) {
    const auto run = runMsd(c.args, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(fs::exists(folder.path() / "MSD_x"));
  }
}

// Walkers in a box of side `side(k)` in frame k, with `leading` items
// before TIMESTEP (e.g. ITEM: UNITS) and `box` after BOX BOUNDS.
void writeWalkers(const fs::path& prefix, const std::string& leading, const std::string& box,
                  const std::function<std::array<double, 3>(std::int32_t)>& side) {
  std::vector<std::array<double, 3>> at(20, {1, 1, 1});
  std::uint64_t state = 11;
  const auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
  };
  msd::test::writeFrameSeries(prefix, 30, 100, [&](std::int32_t k) {
    std::vector<msd::test::RecordText> records;
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (k > 0) {
        for (double& x : at[i]) x += uniform();
      }
      records.push_back({.id = std::int64_t(i) + 1, .position = at[i], .image = std::nullopt});
    }
    const auto l = side(k);
    std::string bounds;
    for (const double x : l) bounds += "0 " + g(x) + "\n";
    if (box.find("xy") != std::string::npos) bounds = "0 30 1\n0 30 0\n0 30 0\n";
    return msd::test::frameText({.columns = "id type xu yu zu", .box = box, .bounds = bounds,
                                 .step = 100 * k, .leading = leading},
                                records);
  });
}

// D_infinite = D + kB T xi / (6 pi eta L) in the frames' units (real:
// Angstrom^2 / fs for 298 K, 0.89 mPa s, 30 Angstrom: 2.3195e-5), or
// --units'; eta's uncertainty widens both ends of the interval in
// quadrature, also the GLS interval, whose ends lie unequally far from D.
TEST(Reports, FiniteSizeAddsTheYehHummerCorrection) {
  const auto cube = [](std::int32_t) { return std::array<double, 3>{30, 30, 30}; };
  struct Case {
    std::string leading;
    std::vector<std::string> options;
    std::function<std::array<double, 3>(std::int32_t)> side;
    double correction;
    bool changes;
  };
  const Case cases[] = {
      {"ITEM: UNITS\nreal\n", {"--finite-size", "298,0.0089,0.00089"}, cube, 2.319487e-5, false},
      {"", {"--units", "metal", "--finite-size", "298,0.0089,0.00089"}, cube, 2.319487e-2, false},
      // The frames' units win over --units.
      {"ITEM: UNITS\nreal\n", {"--units", "metal", "--finite-size", "298,0.0089,0.00089"}, cube, 2.319487e-5, false},
      {"ITEM: UNITS\nreal\n", {"--finite-size", "298,0.0089,0.00089"},
       [](std::int32_t k) { return std::array<double, 3>{29 + k / 29.0 * 2, 29 + k / 29.0 * 2, 29 + k / 29.0 * 2}; },
       2.319487e-5, true},
      // A thousandth of the viscosity: the correction's uncertainty is then
      // not small beside D's half-widths, as in metal's.
      {"ITEM: UNITS\nreal\n", {"--fit-method", "gls", "--timestep", "0.005", "--finite-size", "298,8.9e-6,8.9e-7"},
       cube, 2.319487e-2, false},
  };
  for (const Case& c : cases) {
    std::string named;
    for (const std::string& o : c.options) named += o + ' ';
    SCOPED_TRACE(named);
    ScratchFolder folder;
    writeWalkers(folder.path() / "u.", c.leading, "pp pp pp", c.side);
    auto args = c.options;
    for (const char* a : {"u.", "u", "30", "20", "100"}) args.push_back(a);
    const auto run = runMsd(args, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = nlohmann::json::parse(readFile(folder.path() / "MSD_u.json"));
    const double D = j["D"], Dinf = j["D_infinite"], corr = Dinf - D;
    EXPECT_NEAR(corr, c.correction, 1e-6 * c.correction);
    EXPECT_EQ(j["box_changes"], c.changes);
    EXPECT_NEAR(j["box_length"].get<double>(), 30, 1e-12);  // the changing box's mean is 30 too
    // 10% on eta: 1.96 x 10% of the correction, in quadrature with D's half-width.
    const double half = j["D_ci95"][1].get<double>() - D;
    EXPECT_NEAR(j["D_infinite_ci95"][1].get<double>() - Dinf, std::hypot(half, 1.959963984540054 * 0.1 * corr),
                1e-6 * half);
    const double below = D - j["D_ci95"][0].get<double>();
    EXPECT_NEAR(Dinf - j["D_infinite_ci95"][0].get<double>(), std::hypot(below, 1.959963984540054 * 0.1 * corr),
                1e-6 * below);
    EXPECT_NE(run.out.find("\nD_infinite = "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("the mean: the box changes") != std::string::npos, c.changes) << run.out;
  }
}

// What --finite-size cannot work with is a usage error naming it.
TEST(Reports, FiniteSizeRefusesWhatItCannotCorrect) {
  const auto cube = [](std::int32_t) { return std::array<double, 3>{30, 30, 30}; };
  struct Case {
    std::string leading, box;
    std::vector<std::string> options;
    std::function<std::array<double, 3>(std::int32_t)> side;
    std::string message;
  };
  const Case cases[] = {
      {"", "pp pp pp", {"--finite-size", "298,0.0089"}, cube,
       "msd: --finite-size needs the unit style, and the frames have no ITEM: UNITS: give --units "
       "STYLE (lj, real, metal, si, cgs, electron, micro or nano)\n"},
      {"ITEM: UNITS\nreal\n", "pp pp pp", {"--finite-size", "298,0.0089"},
       [](std::int32_t k) { return std::array<double, 3>{30, 30, k == 3 ? 30.1 : 30}; },
       "msd: --finite-size needs a cubic box, and frame 3's is 30 x 30 x 30.1 (sides differ by more "
       "than 0.1%)\n"},
      {"ITEM: UNITS\nreal\n", "xy xz yz pp pp pp", {"--finite-size", "298,0.0089"}, cube,
       "msd: --finite-size needs a cubic box, and the frames' box is tilted\n"},
      {"ITEM: UNITS\nfurlongs\n", "pp pp pp", {"--finite-size", "298,0.0089"}, cube,
       "msd: --finite-size: the frames' ITEM: UNITS is 'furlongs', not a unit style (lj, real, "
       "metal, si, cgs, electron, micro or nano)\n"},
      {"", "pp pp pp", {"--finite-size", "298,0"}, cube, "msd: --finite-size: ETA must be positive, got 0\n"},
      {"", "pp pp pp", {"--finite-size", "298,-1"}, cube, "msd: --finite-size: ETA must be positive, got -1\n"},
      {"", "pp pp pp", {"--finite-size", "298"}, cube,
       "msd: --finite-size must be T,ETA or T,ETA,ETA_ERR, numbers, got '298'\n"},
      {"", "pp pp pp", {"--units", "imperial"}, cube,
       "msd: --units must be one of lj, real, metal, si, cgs, electron, micro or nano, got 'imperial'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchFolder folder;
    writeWalkers(folder.path() / "u.", c.leading, c.box, c.side);
    auto args = c.options;
    for (const char* a : {"u.", "u", "30", "20", "100"}) args.push_back(a);
    const auto run = runMsd(args, folder.path());
    EXPECT_EQ(run.status, 2);
    // A box that changes between frames is also warned of, before.
    EXPECT_TRUE(run.err.ends_with(c.message)) << run.err;
    EXPECT_EQ(run.err.find("msd: --finite-size"), run.err.rfind("msd: --finite-size")) << run.err;
    EXPECT_FALSE(fs::exists(folder.path() / "MSD_u.json"));
  }
}

// A bad window is a usage error before anything is read or created; one
// that is bad only in times, once the time is known (from --timestep here;
// from the frames, once read: FirstRun.AFitWindowIsInTheFramesTime).
TEST(Reports, BadFitWindowsGiveStatus2AndNoFile) {
  const std::vector<std::vector<std::string>> cases = {
      {"--fit-window", "x:1"},
      {"--fit-window", "9:1"},
      {"--fit-window", "0:99", "--timestep", "0.01"},
      {"--fit-window", "0.2:0.8", "--timestep", "0.01"}};
  for (auto args : cases) {
    SCOPED_TRACE(args[1]);
    ScratchFolder folder;
    for (const char* w : {"traj.", "x", "51", "4", "100"}) args.push_back(w);
    const auto run = runMsd(args, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("msd: --fit-window ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(listFolder(folder.path()).empty());
  }
}

// RGBA pixels of a PNG file, or empty if it cannot be read.
std::vector<unsigned char> pixels(const fs::path& file, png_uint_32& width, png_uint_32& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> data(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, data.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return data;
}

// Rendered by a real SVG renderer: it must parse, and the picture must show
// each type's curve, the fit and the axes.
TEST(Reports, PlotRendersWithEveryCurve) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "rsvg-convert (Debian package librsvg2-bin) is not installed";
  }
  ScratchFolder folder;
  msd::testing::writeTypedSeries(folder.path() / "m.", 40, msd::testing::mixedTypes(60));
  const auto run = runMsd({"--fit", "--plot", "m.", "m", "40", "60", "100"}, folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path png = folder.path() / "m.png";
  const std::string command = "rsvg-convert --background-color=white -o '" + png.string() + "' '" +
                              (folder.path() / "MSD_m.svg").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "rsvg-convert rejected the SVG";
  png_uint_32 width = 0, height = 0;
  const auto rgba = pixels(png, width, height);
  ASSERT_FALSE(rgba.empty());
  EXPECT_EQ(width, 1000u);
  EXPECT_EQ(height, 700u);
  // Pixels near each curve's colour (types 1 to 3), the fit's black, and
  // the light grid.
  const std::vector<std::array<int, 3>> colours = {
      {0x1f, 0x77, 0xb4}, {0xd6, 0x27, 0x28}, {0x2c, 0xa0, 0x2c}, {0, 0, 0}, {0xdd, 0xdd, 0xdd}};
  for (const auto& c : colours) {
    int near = 0;
    for (std::size_t p = 0; p + 3 < rgba.size(); p += 4) {
      near += std::abs(rgba[p] - c[0]) + std::abs(rgba[p + 1] - c[1]) + std::abs(rgba[p + 2] - c[2]) < 30;
    }
    EXPECT_GT(near, 300) << "colour " << c[0] << " " << c[1] << " " << c[2];
  }
}

// --plot with --per-axis and --errors: each its own picture, sized and
// lettered as the MSD plot, in the units --units names, drawing the
// tables' values: each axis's mean (.axes), and the mean with its error
// and the error itself (.err).
TEST(Reports, PerAxisAndErrorPlotsDrawTheirTables) {
  ScratchFolder folder;
  copyExampleFrames(folder.path());
  const auto run = runMsd({"-q", "--plot", "--per-axis", "--errors", "--units", "lj", "--timestep", "0.005",
                           Frames, "lj", "51", "256", "100"},
                          folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = [&](const char* name) {
    std::vector<std::vector<double>> out;
    for (const auto& row : msd::testing::table(readFile(folder.path() / name))) {
      if (!row.empty()) out.push_back(row);
    }
    return out;
  };
  const auto column = [](const std::vector<std::vector<double>>& table, std::size_t c) {
    std::vector<std::array<double, 2>> points;
    for (const auto& row : table) points.push_back({row[0], row[c]});
    return points;
  };
  const auto axes = rows("MSD_lj.axes"), errors = rows("MSD_lj.err");
  struct Shown {
    const char* file;
    std::vector<std::string> texts;
    std::vector<std::vector<std::array<double, 2>>> curves;
  };
  const Shown shown[] = {
      {"MSD_lj.axes.svg",
       {"MSD_lj: mean squared displacement per axis of 256 beads", "time t (τ)", "MSD along an axis (σ²)",
        "x", "y", "z"},
       {column(axes, 1), column(axes, 2), column(axes, 3)}},
      {"MSD_lj.err.svg",
       {"MSD_lj: mean squared displacement and its standard error", "time t (τ)", "MSD (σ²)",
        "mean of 256 beads", "±1 standard error of the mean (over 256 beads)", "standard error of the mean"},
       {column(errors, 1), column(errors, 2)}},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.file);
    const msd::testing::Picture pic = msd::testing::readPicture(folder.path() / s.file);
    EXPECT_NE(pic.svg.find("width=\"1000.00\" height=\"700.00\""), std::string::npos);
    EXPECT_NE(pic.svg.find("font-size=\"24.00\">MSD_lj: "), std::string::npos);
    for (const std::string& text : s.texts) EXPECT_NE(pic.svg.find(">" + text + "</text>"), std::string::npos) << text;
    ASSERT_TRUE(pic.xLog && pic.yLog);
    ASSERT_EQ(pic.curves.size(), s.curves.size());
    for (std::size_t c = 0; c < s.curves.size(); ++c) msd::testing::expectCurve(pic, c, s.curves[c]);
    msd::testing::expectTicksOnTheFrame(pic);
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0) {
      const std::string command = "rsvg-convert --background-color=white -o '" +
                                  (folder.path() / (std::string(s.file) + ".png")).string() + "' '" +
                                  (folder.path() / s.file).string() + "' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
  }
  // Without --plot, no picture.
  const auto plain = runMsd({"-q", "--per-axis", "--errors", Frames, "p", "51", "256", "100"}, folder.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* name : {"MSD_p.axes.svg", "MSD_p.err.svg"}) EXPECT_FALSE(fs::exists(folder.path() / name));
}

}  // namespace

namespace {

// Frames without a type column: the fit and the plot take all beads, and
// --by-type, which has nothing to split by, fails without a file.
TEST(Reports, FramesWithoutTypesFitAllBeadsAndRefuseByType) {
  ScratchFolder folder;
  const fs::path from = fs::path(MSD_TEST_DATA) / "layouts" / "mixture" / "unwrapped";
  for (int k = 0; k < 21; ++k) {
    std::string text = readFile(from / ("t." + std::to_string(100 * k)));
    const std::string columns = "ITEM: ATOMS id type xu yu zu\n";
    const auto at = text.find(columns);
    ASSERT_NE(at, std::string::npos);
    std::string out = text.substr(0, at) + "ITEM: ATOMS id xu yu zu\n";
    std::istringstream records(text.substr(at + columns.size()));
    for (std::string id, type, rest; records >> id >> type && std::getline(records, rest);) {
      out += id + rest + "\n";
    }
    msd::testing::writeFile(folder.path() / ("u." + std::to_string(100 * k)), out);
  }
  const auto fit = runMsd({"--fit", "--plot", "u.", "u", "21", "256", "100"}, folder.path());
  ASSERT_EQ(fit.status, 0) << fit.err;
  const auto json = nlohmann::json::parse(readFile(folder.path() / "MSD_u.json"));
  EXPECT_EQ(json["unit_count"], 256);
  EXPECT_TRUE(json["by_type"].empty());
  EXPECT_TRUE(fs::exists(folder.path() / "MSD_u.svg"));

  const auto byType = runMsd({"--by-type", "u.", "v", "21", "256", "100"}, folder.path());
  EXPECT_EQ(byType.status, 1);
  EXPECT_EQ(byType.err, "msd: --by-type needs a type column, and the frames have none\n");
  for (const char* name : {"MSD_v", "MSD_v.types"}) EXPECT_FALSE(fs::exists(folder.path() / name));
}

}  // namespace
