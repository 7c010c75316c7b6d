// What a first run with frames from an engine shows: the hint for a
// missing frame, the warnings for lenient numbers, and a quiet run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
#include "typed_series.h"

namespace fs = std::filesystem;
using msd::testing::listFolder;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;

namespace {

std::string frameAt(std::int64_t step) {
  std::vector<msd::test::RecordText> records;
  for (std::int64_t id = 1; id <= 2; ++id) {
    records.push_back({.id = id, .position = {0.5 * static_cast<double>(id), 1, 1}});
  }
  return msd::test::frameText({.step = step}, records);
}

void writeSteps(const fs::path& prefix, const std::vector<std::int64_t>& steps) {
  for (const std::int64_t s : steps) {
    msd::testing::writeFile(prefix.string() + std::to_string(s), frameAt(s));
  }
}

TEST(FirstRun, AMissingFrameIsToldOnStandardErrorWithTheOptionThatFits) {
  ScratchFolder folder;
  const fs::path f = folder.path();
  writeSteps(f / "every200.", {0, 200, 400});
  writeSteps(f / "continued.", {20000, 20100, 20200});
  fs::create_directory(f / "run");
  writeSteps(f / "run" / "dump.", {0, 100});
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string logEnd;  // the log on standard output keeps its words
  };
  const Case cases[] = {
      {{"every200.", "t", "3", "2", "100"},
       "msd: every200.100 is not there (frame 1, step 100); the steps there go by 200: give DeltaT 200\n",
       "every200.100\nfile every200.100 is not there\n"},
      {{"continued.", "t", "3", "2", "100"},
       "msd: continued.0 is not there (frame 0, step 0); continued.20000 is there: give --first-step 20000\n",
       "continued.0\nfile continued.0 is not there\n"},
      {{"every200.", "t", "5", "2", "200"},
       "msd: every200.600 is not there (frame 3, step 600); frames 0 to 2 are there: give Tmax 3 or less\n",
       "every200.600\nfile every200.600 is not there\n"},
      {{"--first-step", "20000", "continued.", "t", "4", "2", "100"},
       "msd: continued.20300 is not there (frame 3, step 20300); frames 0 to 2 are there: give Tmax 3 "
       "or less\n",
       "continued.20300\nfile continued.20300 is not there\n"},
      {{"run", "t", "2", "2", "100"},
       "msd: run0 is not there (frame 0): run/ is a folder; datain names its frame files without their "
       "step, as in run/dump.\n",
       "run0\nfile run0 is not there\n"},
      {{"other.", "t", "2", "2", "100"},
       "msd: other.0 is not there (frame 0, step 0); no file in . is named other.<step>\n",
       "other.0\nfile other.0 is not there\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const auto run = runMsd(c.args, f);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(run.out.ends_with(c.logEnd)) << run.out;
  }
  // Quiet, standard error still tells it.
  const auto quiet = runMsd({"-q", "every200.", "t", "3", "2", "100"}, f);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, cases[0].err);
}

TEST(FirstRun, ANumberWithTextAfterItsDigitsIsReadAsBeforeWithAWarning) {
  ScratchFolder folder;
  writeSteps(folder.path() / "traj.", {0, 2, 4});
  const auto plain = runMsd({"traj.", "plain", "3", "2", "2"}, folder.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  const auto lenient = runMsd({"traj.", "lenient", "3.9", "2 ", "2e2"}, folder.path());
  ASSERT_EQ(lenient.status, 0) << lenient.err;
  EXPECT_EQ(lenient.err,
            "msd: warning: argument 3 (Tmax) '3.9' is read as 3: the text after its digits is ignored\n"
            "msd: warning: argument 5 (DeltaT) '2e2' is read as 2: the text after its digits is ignored\n");
  EXPECT_EQ(lenient.out, plain.out);
  EXPECT_EQ(readFile(folder.path() / "MSD_lenient"), readFile(folder.path() / "MSD_plain"));
}

TEST(FirstRun, QuietPrintsOnlyTheFitLineAndWritesTheSameFiles) {
  ScratchFolder loud, quiet;
  for (const auto& f : {loud.path(), quiet.path()}) {
    msd::testing::writeTypedSeries(f / "traj.", 30, msd::testing::mixedTypes(40));
  }
  const std::vector<std::string> options = {"--fit", "--by-type", "--plot", "--errors"};
  const auto run = [&](const fs::path& f, std::vector<std::string> args) {
    args.insert(args.end(), {"traj.", "t", "30", "40", "100"});
    return runMsd(args, f);
  };
  std::vector<std::string> loudArgs = options, quietArgs = options;
  quietArgs.insert(quietArgs.begin(), "--quiet");
  const auto l = run(loud.path(), loudArgs);
  const auto q = run(quiet.path(), quietArgs);
  ASSERT_EQ(l.status, 0) << l.err;
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.err, l.err);
  // The D line is the loud log's last line.
  ASSERT_TRUE(q.out.starts_with("D = ")) << q.out;
  EXPECT_EQ(q.out.find('\n'), q.out.size() - 1);
  EXPECT_TRUE(l.out.ends_with("\n" + q.out));
  EXPECT_EQ(listFolder(quiet.path()), listFolder(loud.path()));
  for (const auto& name : listFolder(loud.path())) {
    EXPECT_EQ(readFile(quiet.path() / name), readFile(loud.path() / name)) << name;
  }
  // Without --fit, nothing at all.
  const auto silent = run(quiet.path(), {"-q"});
  EXPECT_EQ(silent.status, 0);
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, "");
}

}  // namespace

namespace {

std::vector<std::vector<double>> rowsOf(const std::string& text) {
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

// The standard error of the mean from the table's bead columns, with the
// beads grouped into units (unit[i] of bead i).
std::vector<double> expectedErrors(const std::string& table, const std::vector<int>& unit) {
  std::vector<double> errors;
  for (const auto& row : rowsOf(table)) {
    const std::size_t n = row.size() - 2;
    double mean = 0;
    for (std::size_t i = 1; i <= n; ++i) mean += row[i];
    mean /= static_cast<double>(n);
    std::map<int, double> sums;
    for (std::size_t i = 1; i <= n; ++i) sums[unit[i - 1]] += row[i] - mean;
    double squares = 0;
    for (const auto& [u, s] : sums) squares += s * s;
    const double m = static_cast<double>(sums.size());
    errors.push_back(std::sqrt(m / (m - 1) * squares) / static_cast<double>(n));
  }
  return errors;
}

void expectErrors(const std::string& err, const std::string& table, const std::vector<int>& unit) {
  ASSERT_TRUE(err.starts_with("#time mean stderr\n")) << err;
  const auto rows = rowsOf(err);
  const auto tableRows = rowsOf(table);
  const auto want = expectedErrors(table, unit);
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 3u);
    EXPECT_EQ(rows[r][0], tableRows[r].front());
    EXPECT_EQ(rows[r][1], tableRows[r].back());
    if (r == 0) {
      EXPECT_EQ(rows[r][2], 0);
    } else {
      EXPECT_NEAR(rows[r][2], want[r], 1e-4 * want[r]) << "row " << r;
    }
  }
}

TEST(FirstRun, ErrorsAreTheSpreadOfTheBeadsOrOfTheMolecules) {
  ScratchFolder folder;
  const fs::path f = folder.path();
  msd::testing::writeTypedSeries(f / "walk.", 25, msd::testing::mixedTypes(30));
  const auto beads = runMsd({"--errors", "walk.", "b", "25", "30", "100"}, f);
  ASSERT_EQ(beads.status, 0) << beads.err;
  std::vector<int> each(30);
  for (int i = 0; i < 30; ++i) each[static_cast<std::size_t>(i)] = i;
  expectErrors(readFile(f / "MSD_b.err"), readFile(f / "MSD_b"), each);

  // Six beads in three molecules of two, each bead on its own path.
  const std::vector<int> mol = {1, 1, 2, 3, 2, 3};
  msd::test::writeFrameSeries(f / "mol.", 6, 100, [&](std::int32_t k) {
    std::string text = msd::test::FrameHeaderText{.count = 6, .columns = "id mol type xu yu zu",
                                                  .step = 100 * k}
                           .text();
    for (int i = 0; i < 6; ++i) {
      const double t = k;
      text += std::to_string(i + 1) + ' ' + std::to_string(mol[static_cast<std::size_t>(i)]) +
              " 1 " + std::to_string(0.1 * (i + 1) * t) + ' ' +
              std::to_string(0.05 * t * t / (i + 1)) + " 0\n";
    }
    return text;
  });
  const auto molecules = runMsd({"--errors", "mol.", "m", "6", "6", "100"}, f);
  ASSERT_EQ(molecules.status, 0) << molecules.err;
  expectErrors(readFile(f / "MSD_m.err"), readFile(f / "MSD_m"), mol);

  // One unit has no spread to tell; the mean-only store keeps none.
  const auto one = runMsd({"--errors", "walk.", "one", "25", "1", "100"}, f);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(readFile(f / "MSD_one.err").find(" nan\n"), std::string::npos);
  const auto meanOnly = runMsd({"--errors", "--mean-only", "walk.", "x", "25", "30", "100"}, f);
  EXPECT_EQ(meanOnly.status, 2);
  EXPECT_EQ(meanOnly.err, "msd: --errors needs each bead's MSD; it cannot go with --mean-only\n");
}

}  // namespace

namespace {

// Frames with the engine's TIME and UNITS items before TIMESTEP, as
// `dump_modify time yes` and `units` write them; steps k x 100, times from
// 12.5.
void addTimeItems(const fs::path& prefix, std::int32_t frames, double timestep, const char* units) {
  for (std::int32_t k = 0; k < frames; ++k) {
    const fs::path file = prefix.string() + std::to_string(100 * k);
    char time[32];
    // From a later start, as a continued run's clock.
    std::snprintf(time, sizeof time, "%.16g", 12.5 + 100 * k * timestep);
    msd::testing::writeFile(file, std::string("ITEM: UNITS\n") + units + "\nITEM: TIME\n" + time +
                                      "\n" + readFile(file));
  }
}

TEST(FirstRun, TheTimeOfAStepComesFromTheFramesUnlessTimestepIsGiven) {
  ScratchFolder folder;
  const fs::path f = folder.path();
  const auto types = msd::testing::mixedTypes(24);
  msd::testing::writeTypedSeries(f / "plain.", 20, types);
  msd::testing::writeTypedSeries(f / "timed.", 20, types);
  addTimeItems(f / "timed.", 20, 0.005, "lj");
  const auto run = [&](std::vector<std::string> args) {
    auto r = runMsd(args, f);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  const auto plain = run({"--fit", "--timestep", "0.005", "plain.", "p", "20", "24", "100"});
  const auto timed = run({"--fit", "timed.", "t", "20", "24", "100"});
  EXPECT_TRUE(timed.err.starts_with(
      "msd: time of one step 0.005 τ, from the frames' TIME and TIMESTEP (frames 0 and 1)\n"))
      << timed.err;
  EXPECT_EQ(readFile(f / "MSD_t"), readFile(f / "MSD_p"));
  const auto pj = nlohmann::json::parse(readFile(f / "MSD_p.json"));
  const auto tj = nlohmann::json::parse(readFile(f / "MSD_t.json"));
  EXPECT_EQ(tj["D"], pj["D"]);
  EXPECT_EQ(tj["timestep"], 0.005);
  EXPECT_EQ(tj["time_unit"], "τ");
  EXPECT_EQ(tj["length_unit"], "σ");
  EXPECT_FALSE(pj.contains("time_unit"));
  EXPECT_TRUE(readFile(f / "MSD_t.err").starts_with("#time mean stderr (time in τ, MSD in σ²)\n"));
  EXPECT_TRUE(readFile(f / "MSD_p.err").starts_with("#time mean stderr\n"));

  // A --timestep that disagrees is kept, with a warning naming both.
  const auto given = run({"--timestep", "0.01", "timed.", "g", "20", "24", "100"});
  const auto plainDefault = run({"plain.", "d", "20", "24", "100"});
  EXPECT_EQ(given.err,
            "msd: warning: --timestep 0.01 disagrees with the frames' TIME, which gives 0.005 τ per "
            "step; --timestep is kept\n");
  EXPECT_EQ(readFile(f / "MSD_g"), readFile(f / "MSD_d"));
  const auto agrees = run({"--timestep", "0.005", "timed.", "a", "20", "24", "100"});
  EXPECT_EQ(agrees.err, "");

  // The plot for a talk: the run in the title, units on the axes, the mean
  // the fit belongs to beside the types, its band, and D with its unit.
  run({"--fit", "--plot", "timed.", "s", "20", "24", "100"});
  run({"--fit", "--plot", "--timestep", "0.005", "plain.", "q", "20", "24", "100"});
  const std::string svg = readFile(f / "MSD_s.svg");
  for (const char* shown :
       {">MSD_s: mean squared displacement of 24 beads (3 types)</text>", ">time t (τ)</text>",
        ">MSD (σ²)</text>", ">mean of 24 beads</text>", ">±1 standard error of the mean</text>",
        ">type 1 (", " σ²/τ (95%)</text>", "<path d=\"M"}) {
    EXPECT_NE(svg.find(shown), std::string::npos) << shown;
  }
  const std::string plainSvg = readFile(f / "MSD_q.svg");
  EXPECT_NE(plainSvg.find(">time t (steps × DT)</text>"), std::string::npos);
  EXPECT_NE(plainSvg.find(">MSD (length²)</text>"), std::string::npos);
}

// A fit window is read in the time the frames give, as the time column is:
// frames of 2 fs steps, 100 steps apart, have times 0 to 3800 fs, though
// the default time step would give them 0 to 19.
TEST(FirstRun, AFitWindowIsInTheFramesTime) {
  ScratchFolder folder;
  const fs::path f = folder.path();
  const auto types = msd::testing::mixedTypes(24);
  msd::testing::writeTypedSeries(f / "plain.", 20, types);
  msd::testing::writeTypedSeries(f / "timed.", 20, types);
  addTimeItems(f / "timed.", 20, 2, "real");
  const auto timed = runMsd({"--fit-window", "1000:3000", "timed.", "t", "20", "24", "100"}, f);
  ASSERT_EQ(timed.status, 0) << timed.err;
  const auto given =
      runMsd({"--timestep", "2", "--fit-window", "1000:3000", "plain.", "p", "20", "24", "100"}, f);
  ASSERT_EQ(given.status, 0) << given.err;
  const auto tj = nlohmann::json::parse(readFile(f / "MSD_t.json"));
  const auto pj = nlohmann::json::parse(readFile(f / "MSD_p.json"));
  EXPECT_EQ(tj["fit_from"], 1000);
  EXPECT_EQ(tj["fit_to"], 3000);
  EXPECT_EQ(tj["fit_lags"], pj["fit_lags"]);
  EXPECT_EQ(tj["fit_lags"], nlohmann::json::array({5, 15}));
  EXPECT_EQ(tj["D"], pj["D"]);
  // Past the frames' last time: refused in their time once the frames are
  // read, before any lag is computed (the log's Tlag lines) or table made;
  // with --time-unit, in its unit though --timestep is given (19 lags of
  // 200 fs: 3.8 ps).
  const std::string past = "msd: --fit-window 1000:5000 is outside the lags: their times run from 0 to 3800\n";
  const std::pair<std::vector<std::string>, std::string> outsides[] = {
      {{"--fit-window", "1000:5000", "timed.", "u", "20", "24", "100"}, past},
      {{"-q", "--fit-window", "1000:5000", "timed.", "u", "20", "24", "100"}, past},
      {{"--units", "real", "--timestep", "2", "--time-unit", "ps", "--fit-window", "1:5", "plain.", "u", "20",
        "24", "100"},
       "msd: --fit-window 1:5 is outside the lags: their times run from 0 to 3.8\n"},
  };
  for (const auto& [args, message] : outsides) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto outside = runMsd(args, f);
    EXPECT_EQ(outside.status, 2);
    EXPECT_TRUE(outside.err.ends_with(message)) << outside.err;
    EXPECT_EQ(outside.out.find("Tlag"), std::string::npos) << outside.out;
    for (const auto& name : msd::testing::listFolder(f)) EXPECT_FALSE(name.starts_with("MSD_u")) << name;
  }
}

// Everything after the first word of each line: a table's cells past its
// time column.
std::string pastTheTime(const std::string& text) {
  std::istringstream lines(text);
  std::string rest;
  for (std::string line; std::getline(lines, line);) rest += line.substr(line.find(' ')) + '\n';
  return rest;
}

// --time-unit puts every output's time in that unit: the style's numbers
// scaled by the power of ten between the two units, the MSDs as they were.
TEST(FirstRun, TimeUnitScalesEveryTimeFromTheStyles) {
  ScratchFolder folder;
  const fs::path f = folder.path();
  const auto types = msd::testing::mixedTypes(24);
  msd::testing::writeTypedSeries(f / "real.", 20, types);
  addTimeItems(f / "real.", 20, 2, "real");
  msd::testing::writeTypedSeries(f / "lj.", 20, types);
  addTimeItems(f / "lj.", 20, 0.005, "lj");
  msd::testing::writeTypedSeries(f / "plain.", 20, types);
  // The finite-size correction is a D too: in the outputs' unit of time.
  const std::vector<std::string> outputs{"--fit", "--errors", "--by-type", "-q", "--finite-size",
                                         "300,0.00089"};
  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), outputs.begin(), outputs.end());
    const auto r = runMsd(args, f);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  run({"real.", "fs", "20", "24", "100"});
  const auto ps = run({"--time-unit", "ps", "real.", "ps", "20", "24", "100"});
  // --units names the style of frames without ITEM: UNITS; --timestep is in its time.
  run({"--units", "real", "--timestep", "2", "--time-unit", "ns", "plain.", "ns", "20", "24", "100"});
  for (const auto& [name, scale] : {std::pair{"ps", 1e-3}, std::pair{"ns", 1e-6}}) {
    SCOPED_TRACE(name);
    const std::string base = std::string("MSD_") + name;
    for (const char* table : {"", ".types", ".err"}) {
      const std::string got = readFile(f / (base + table)), want = readFile(f / (std::string("MSD_fs") + table));
      const auto gotRows = msd::testing::table(got), wantRows = msd::testing::table(want);
      ASSERT_EQ(gotRows.size(), wantRows.size()) << table;
      for (std::size_t r = 0; r < gotRows.size(); ++r) {
        if (wantRows[r].empty()) continue;
        EXPECT_NEAR(gotRows[r][0], wantRows[r][0] * scale, 1e-12 * wantRows[r][0] * scale) << table << r;
      }
      // The .err header names the units; the MSDs keep their bytes.
      const std::string header = std::string("#time mean stderr (time in ") + name + ", MSD in Å²)\n";
      if (std::string(table) == ".err") {
        EXPECT_TRUE(got.starts_with(header)) << got.substr(0, 60);
        EXPECT_EQ(pastTheTime(got.substr(header.size())),
                  pastTheTime(want.substr(want.find('\n') + 1)));
      } else {
        EXPECT_EQ(pastTheTime(got), pastTheTime(want)) << table;
      }
    }
    const auto got = nlohmann::json::parse(readFile(f / (base + ".json")));
    const auto want = nlohmann::json::parse(readFile(f / "MSD_fs.json"));
    EXPECT_EQ(got["time_unit"], name);
    EXPECT_EQ(got["D_unit"], std::string("Å²/") + name);
    for (const char* key : {"D", "finite_size_correction", "D_infinite"}) {
      EXPECT_NEAR(got[key].get<double>(), want[key].get<double>() / scale,
                  1e-12 * got[key].get<double>()) << key;
    }
    for (const char* key : {"fit_from", "fit_to", "timestep"}) {
      EXPECT_NEAR(got[key].get<double>(), want[key].get<double>() * scale,
                  1e-12 * want[key].get<double>() * scale) << key;
    }
    EXPECT_EQ(got["fit_lags"], want["fit_lags"]);
  }
  // Each style whose time is in seconds, by its unit's power of ten: a
  // step of 1 in it is that many fs.
  const std::pair<const char*, int> seconds[] = {{"real", -15}, {"metal", -12}, {"si", 0},   {"cgs", 0},
                                                 {"electron", -15}, {"micro", -6}, {"nano", -9}};
  for (const auto& [style, exponent] : seconds) {
    SCOPED_TRACE(style);
    const std::string out = std::string("in_") + style;
    run({"--units", style, "--timestep", "1", "--time-unit", "fs", "plain.", out, "20", "24", "100"});
    const auto j = nlohmann::json::parse(readFile(f / ("MSD_" + out + ".json")));
    EXPECT_EQ(j["time_unit"], "fs");
    EXPECT_DOUBLE_EQ(j["timestep"].get<double>(), std::pow(10.0, exponent + 15));
  }
  EXPECT_NE(ps.out.find(" Å²/ps (95%), window "), std::string::npos) << ps.out;
  EXPECT_NE(ps.out.find(" ps, alpha "), std::string::npos) << ps.out;
  // A window given with --time-unit is in that unit, and so is the plot's,
  // in the legend with its unit.
  const auto window =
      run({"--plot", "--time-unit", "ps", "--fit-window", "1:3", "real.", "w", "20", "24", "100"});
  const auto wj = nlohmann::json::parse(readFile(f / "MSD_w.json"));
  EXPECT_EQ(wj["fit_from"], 1);
  EXPECT_EQ(wj["fit_to"], 3);
  const std::string svg = readFile(f / "MSD_w.svg");
  for (const std::string shown : {">time t (ps)</text>", ">MSD (Å²)</text>", ">fit 1 to 3 ps: D = "}) {
    EXPECT_NE(svg.find(shown), std::string::npos) << shown;
  }
  EXPECT_NE(svg.find(" Å²/ps (95%)</text>"), std::string::npos);

  struct Refused {
    std::vector<std::string> args;
    std::string message;
  };
  const Refused refused[] = {
      {{"--time-unit", "ms", "real.", "x", "20", "24", "100"}, "msd: --time-unit must be fs, ps or ns, got 'ms'\n"},
      {{"--time-unit", "ps", "lj.", "x", "20", "24", "100"},
       "msd: --time-unit ps: lj time (τ) is not in seconds; --time-unit takes the unit styles whose "
       "time is: real, metal, si, cgs, electron, micro and nano\n"},
      {{"--units", "lj", "--time-unit", "fs", "plain.", "x", "20", "24", "100"},
       "msd: --time-unit fs: lj time (τ) is not in seconds; --time-unit takes the unit styles whose "
       "time is: real, metal, si, cgs, electron, micro and nano\n"},
      {{"--time-unit", "ns", "plain.", "x", "20", "24", "100"},
       "msd: --time-unit ns needs the frames' unit style: they have no ITEM: UNITS; give --units STYLE\n"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.message);
    auto args = c.args;
    args.insert(args.begin(), "-q");
    const auto r = runMsd(args, f);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.ends_with(c.message)) << r.err;
    for (const auto& name : msd::testing::listFolder(f)) EXPECT_FALSE(name.starts_with("MSD_x")) << name;
  }
}

// Each run of frames with TIME against a run of the same frames without it
// at the time of one step it must take: the same table and D, and standard
// error the plain run's after the line about the frames' time.
TEST(FirstRun, TheFramesTimeIsKeptWholeAndWhereItCannotBeTakenSaysSo) {
  ScratchFolder folder;
  const fs::path f = folder.path();
  const auto types = msd::testing::mixedTypes(8);
  for (const char* series : {"plain.", "fine.", "timed.", "stalled.", "backwards."}) {
    msd::testing::writeTypedSeries(f / series, 6, types);
  }
  addTimeItems(f / "fine.", 6, 0.0012345678, "lj");
  addTimeItems(f / "timed.", 6, 0.005, "lj");
  addTimeItems(f / "stalled.", 6, 0, "lj");  // TIME 12.5 in every frame
  addTimeItems(f / "backwards.", 6, -0.005, "lj");  // 12.5, then 12
  const std::string stalled =
      "msd: warning: the frames' TIME, 12.5 in frame 0 and 12.5 in frame 1, does not go up with "
      "TIMESTEP and gives no time of one step; ";
  const std::string backwards =
      "msd: warning: the frames' TIME, 12.5 in frame 0 and 12 in frame 1, does not go up with "
      "TIMESTEP and gives no time of one step; ";
  struct Case {
    const char* series;
    std::vector<std::string> options;
    const char* timestep;  // the time of one step the run must take
    std::string said;      // standard error's line on it
  };
  const Case cases[] = {
      // 12 digits, not printf's 6 (0.00123457)
      {"fine.", {}, "0.0012345678",
       "msd: time of one step 0.0012345678 τ, from the frames' TIME and TIMESTEP (frames 0 and "
       "1)\n"},
      {"timed.", {"--timestep", "0.005004"}, "0.005004",
       "msd: warning: --timestep 0.005004 disagrees with the frames' TIME, which gives 0.005 τ per "
       "step; --timestep is kept\n"},
      // 2e-10 of it apart: rounding, not a disagreement
      {"timed.", {"--timestep", "0.005000000001"}, "0.005000000001", ""},
      {"stalled.", {}, "0.01", stalled + "the default 0.01 is used (--timestep sets it)\n"},
      {"stalled.", {"--timestep", "0.005"}, "0.005", stalled + "--timestep 0.005 is used\n"},
      {"backwards.", {}, "0.01", backwards + "the default 0.01 is used (--timestep sets it)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.series) + " " + ::testing::PrintToString(c.options));
    std::vector<std::string> args = {"--fit"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.series, "t", "6", "8", "100"});
    const auto timed = runMsd(args, f);
    ASSERT_EQ(timed.status, 0) << timed.err;
    const auto plain = runMsd({"--fit", "--timestep", c.timestep, "plain.", "p", "6", "8", "100"}, f);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(timed.err, c.said + plain.err);
    EXPECT_EQ(readFile(f / "MSD_t"), readFile(f / "MSD_p"));
    const auto tj = nlohmann::json::parse(readFile(f / "MSD_t.json"));
    const auto pj = nlohmann::json::parse(readFile(f / "MSD_p.json"));
    EXPECT_EQ(tj["timestep"], std::stod(c.timestep));
    EXPECT_EQ(tj["D"], pj["D"]);
  }
}

}  // namespace

namespace {

// Bead i (1 to 12) of a small series: its molecule, type and place at frame k.
struct Bead {
  int i;
  std::string record(std::int64_t id, int k) const {
    char text[160];
    std::snprintf(text, sizeof text, "%lld %d %d %.6g %.6g %.6g\n", static_cast<long long>(id),
                  1 + i % 4, 1 + i % 3, 0.1 * i + 0.37 * k * (i % 5 + 1), 0.2 * i - 0.11 * k * k,
                  1.5 + 0.05 * k * i);
    return text;
  }
};

// Frames of the twelve beads, bead i with id idOf(i), and extra records
// (which a selection must leave out) from extra(k); records in reverse.
void writeSelectable(const fs::path& prefix, const std::function<std::int64_t(int)>& idOf,
                     const std::function<std::vector<std::string>(int)>& extra = {}) {
  msd::test::writeFrameSeries(prefix, 8, 100, [&](std::int32_t k) {
    std::vector<std::string> records;
    for (int i = 1; i <= 12; ++i) records.push_back(Bead{i}.record(idOf(i), k));
    if (extra) {
      for (const auto& r : extra(k)) records.push_back(r);
    }
    std::string text = msd::test::FrameHeaderText{
        .count = static_cast<std::int64_t>(records.size()), .columns = "id mol type xu yu zu",
        .step = 100 * k}
                           .text();
    for (auto r = records.rbegin(); r != records.rend(); ++r) text += *r;
    return text;
  });
}

TEST(FirstRun, SelectedBeadsGiveTheMsdsOfFramesThatHoldOnlyThem) {
  ScratchFolder folder;
  const fs::path f = folder.path();
  writeSelectable(f / "only.", [](int i) { return i; });
  // Ids 5, 10 and 11 gone, as after delete_atoms.
  writeSelectable(f / "gaps.", [](int i) { return i + (i >= 5) + 2 * (i >= 9); });
  // Between them, solvent of type 7 in molecule 50 with odd ids.
  writeSelectable(f / "mixed.", [](int i) { return 2 * i; }, [](int k) {
    std::vector<std::string> solvent;
    for (int j = 0; j < 14; ++j) {
      solvent.push_back(std::to_string(2 * j + 1) + " 50 7 " + std::to_string(j + 0.5 * k) + " 1 1\n");
    }
    return solvent;
  });
  const auto run = [&](std::vector<std::string> args) {
    auto r = runMsd(args, f);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
    return r;
  };
  run({"--by-type", "--errors", "only.", "only", "8", "12", "100"});
  const std::string want = readFile(f / "MSD_only");
  const std::string wantTypes = readFile(f / "MSD_only.types");
  const std::string wantErrors = readFile(f / "MSD_only.err");
  const std::vector<std::vector<std::string>> selections = {
      {"gaps.", "id=1-20"},
      {"gaps.", "id=1-4,6-9,12-30"},
      {"mixed.", "type=1-3"},
      {"mixed.", "mol=1,2,3-4"},
      {"mixed.", "type=1-3 mol=1-4;id=2-24"},
  };
  for (const auto& s : selections) {
    SCOPED_TRACE(s[0] + " " + s[1]);
    run({"--by-type", "--errors", "--select", s[1], s[0], "sel", "8", "12", "100"});
    EXPECT_EQ(readFile(f / "MSD_sel"), want);
    EXPECT_EQ(readFile(f / "MSD_sel.types"), wantTypes);
    EXPECT_EQ(readFile(f / "MSD_sel.err"), wantErrors);
  }

  // Without --select, today's rule and message; a count that does not
  // match, a column the frames lack and a bad clause are told.
  struct Failure {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // A selected bead gone from a later frame.
  fs::copy(f / "gaps.0", f / "drop.0");
  {
    std::string text = readFile(f / "gaps.100");
    const auto at = text.find("\n7 ");
    text.erase(at + 1, text.find('\n', at + 1) - at);
    msd::testing::writeFile(f / "drop.100", text);
  }
  const Failure failures[] = {
      {{"--select", "id=1-20", "drop.", "t", "2", "12", "100"}, 1,
       "msd: drop.100: no record for the selected bead of id 7\n"},
      {{"gaps.", "t", "8", "12", "100"}, 1, "msd: gaps.0: no record for bead 5\n"},
      {{"--select", "type=1-3", "mixed.", "t", "8", "13", "100"}, 1,
       "msd: --select 'type=1-3' selects 12 beads in mixed.0, but Nbeads is 13\n"},
      {{"--select", "type=7", "mixed.", "t", "8", "13", "100"}, 1,
       "msd: --select 'type=7' selects 14 beads in mixed.0, but Nbeads is 13\n"},
      {{"--select", "id=1-10", "gaps.", "t", "3", "9", "100"}, 1,
       "msd: --select 'id=1-10' selects 8 beads in gaps.0, but Nbeads is 9\n"},
      {{"--select", "kind=1", "gaps.", "t", "8", "12", "100"}, 2,
       "msd: --select takes type=LIST, mol=LIST and id=LIST, got 'kind=1'\n"},
      {{"--select", "id=9-2", "gaps.", "t", "8", "12", "100"}, 2,
       "msd: --select range '9-2' ends below its start\n"},
      {{"--select", "type=1 type=2", "gaps.", "t", "8", "12", "100"}, 2,
       "msd: --select names type twice\n"},
      {{"--select", "id=x", "gaps.", "t", "8", "12", "100"}, 2,
       "msd: --select needs non-negative integers, got 'x' in 'id=x'\n"},
  };
  for (const Failure& c : failures) {
    const auto r = runMsd(c.args, f);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// mol= chooses by molecule, type= by type, in frames where the two differ
// (bead i is in molecule 1 + i % 4 and of type 1 + i % 3; the solvent is
// molecule 50, type 7): each selection gives the bytes of its beads chosen
// by id.
TEST(FirstRun, SelectingByMoleculeIsNotByType) {
  ScratchFolder folder;
  const fs::path f = folder.path();
  writeSelectable(f / "mixed.", [](int i) { return 2 * i; }, [](int k) {
    std::vector<std::string> solvent;
    for (int j = 0; j < 14; ++j) {
      solvent.push_back(std::to_string(2 * j + 1) + " 50 7 " + std::to_string(j + 0.5 * k) + " 1 1\n");
    }
    return solvent;
  });
  struct Case {
    const char* select;
    std::function<bool(int mol, int type)> chosen;
  };
  const Case cases[] = {
      {"mol=2", [](int mol, int) { return mol == 2; }},
      {"mol=1,3-4", [](int mol, int) { return mol != 2 && mol <= 4; }},
      {"mol=50", [](int mol, int) { return mol == 50; }},
      {"type=1 mol=3", [](int mol, int type) { return mol == 3 && type == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    std::string ids;
    int beads = 0;
    // Beads 1 to 12 have ids 2 to 24, the solvent ids 1 to 27 odd.
    for (int id = 1; id <= 27; ++id) {
      const int i = id / 2;
      if (id % 2 == 0 && i > 12) continue;
      const bool chosen = id % 2 == 0 ? c.chosen(1 + i % 4, 1 + i % 3) : c.chosen(50, 7);
      if (!chosen) continue;
      ids += (ids.empty() ? "id=" : ",") + std::to_string(id);
      ++beads;
    }
    for (const auto& [select, out] :
         {std::pair{std::string(c.select), "mol"}, std::pair{ids, "id"}}) {
      const auto r = runMsd(
          {"--by-type", "--select", select, "mixed.", out, "8", std::to_string(beads), "100"}, f);
      ASSERT_EQ(r.status, 0) << select << ": " << r.err;
    }
    EXPECT_EQ(readFile(f / "MSD_mol"), readFile(f / "MSD_id"));
    EXPECT_EQ(readFile(f / "MSD_mol.types"), readFile(f / "MSD_id.types"));
  }
}

}  // namespace
