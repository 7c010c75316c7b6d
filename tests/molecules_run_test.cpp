// Whole runs with --com, --remove-drift and --masses on frames of bonded
// trimers in a solvent (LAMMPS, tests/data/molecules): every molecule's
// MSD against a direct sum here, the drift removed, the same bytes in
// every way of running, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::copyExampleFrames;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Data = fs::path(MSD_TEST_DATA) / "molecules";
constexpr int Frames = 21, Beads = 240, Molecules = 180;
const std::map<int, double> Mass = {{1, 1.0}, {2, 1.5}, {3, 3.0}};

struct Bead {
  int id, mol, type;
  std::array<double, 3> unwrapped;
};

// One frame's records (id mol type x y z ix iy iz, a box of 8 from 0), unwrapped.
std::vector<Bead> readBeads(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i < 9; ++i) std::getline(in, line);
  std::vector<Bead> beads;
  for (Bead b{}; in >> b.id >> b.mol >> b.type;) {
    std::array<double, 3> x{};
    std::array<int, 3> image{};
    in >> x[0] >> x[1] >> x[2] >> image[0] >> image[1] >> image[2];
    for (std::size_t a = 0; a < 3; ++a) b.unwrapped[a] = x[a] + 8.0 * image[a];
    beads.push_back(b);
  }
  return beads;
}

std::string frameFile(int k) { return "t." + std::to_string(100 * k); }

// Copies the frames, each record's unwrapped position moved by shift(k).
void copyFrames(const fs::path& to, const std::function<std::array<double, 3>(int)>& shift) {
  for (int k = 0; k < Frames; ++k) {
    const std::string text = readFile(Data / frameFile(k));
    if (!shift) {
      writeFile(to / frameFile(k), text);
      continue;
    }
    std::istringstream in(text);
    std::string out, line;
    for (int i = 0; i < 9 && std::getline(in, line); ++i) out += line + '\n';
    const std::array<double, 3> d = shift(k);
    for (const Bead& b : readBeads(text)) {
      char record[160];
      std::array<double, 3> u{};
      std::array<long, 3> image{};
      for (std::size_t a = 0; a < 3; ++a) {
        u[a] = b.unwrapped[a] + d[a];
        image[a] = static_cast<long>(std::floor(u[a] / 8));
        u[a] -= 8.0 * static_cast<double>(image[a]);
      }
      std::snprintf(record, sizeof record, "%d %d %d %.17g %.17g %.17g %ld %ld %ld\n", b.id, b.mol,
                    b.type, u[0], u[1], u[2], image[0], image[1], image[2]);
      out += record;
    }
    writeFile(to / frameFile(k), out);
  }
}

std::vector<std::vector<double>> numbers(const std::string& table) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cells(line);
    rows.emplace_back();
    for (double v; cells >> v;) rows.back().push_back(v);
  }
  return rows;
}

// The MSD of every series [frame][axis] for every lag, and their mean.
std::vector<std::vector<double>> directMsd(const std::vector<std::vector<std::array<double, 3>>>& series) {
  std::vector<std::vector<double>> rows(Frames);
  for (int L = 0; L < Frames; ++L) {
    double total = 0;
    for (const auto& s : series) {
      double sum = 0;
      for (int j = 0; j + L < Frames; ++j) {
        for (std::size_t a = 0; a < 3; ++a) {
          const double d = s[static_cast<std::size_t>(j + L)][a] - s[static_cast<std::size_t>(j)][a];
          sum += d * d;
        }
      }
      rows[static_cast<std::size_t>(L)].push_back(sum / (Frames - L));
      total += rows[static_cast<std::size_t>(L)].back();
    }
    rows[static_cast<std::size_t>(L)].push_back(total / static_cast<double>(series.size()));
  }
  return rows;
}

// Every molecule's centre, weighted by mass or not, per frame.
std::vector<std::vector<std::array<double, 3>>> centres(bool weighted) {
  std::vector<std::vector<std::array<double, 3>>> series(Molecules);
  for (int k = 0; k < Frames; ++k) {
    std::map<int, std::array<double, 4>> sums;  // mol -> weighted x y z, mass
    for (const Bead& b : readBeads(readFile(Data / frameFile(k)))) {
      const double m = weighted ? Mass.at(b.type) : 1.0;
      auto& s = sums[b.mol];
      for (std::size_t a = 0; a < 3; ++a) s[a] += m * b.unwrapped[a];
      s[3] += m;
    }
    EXPECT_EQ(sums.size(), static_cast<std::size_t>(Molecules));
    std::size_t c = 0;
    for (const auto& [mol, s] : sums) {
      series[c++].push_back({s[0] / s[3], s[1] / s[3], s[2] / s[3]});
    }
  }
  return series;
}

void expectClose(const std::vector<std::vector<double>>& got,
                 const std::vector<std::vector<double>>& want, double relative) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 0; r < got.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size() + 1) << "row " << r;  // the time first
    for (std::size_t c = 0; c < want[r].size(); ++c) {
      ASSERT_NEAR(got[r][c + 1], want[r][c], relative * std::fabs(want[r][c]) + 1e-12)
          << "row " << r << ", column " << c + 1;
    }
  }
}

// The warning for centres without masses, on standard error.
std::string withoutMasses(const std::string& weigh) {
  return "msd: warning: " + weigh +
         " every bead the same (the centre of geometry): the frames have no mass column and "
         "--masses gives none; give --masses TYPE=M,... or dump a mass column\n";
}

TEST(Molecules, EachCentreIsTheDirectSumOnRealFrames) {
  ScratchFolder folder;
  copyFrames(folder.path(), nullptr);
  struct Case {
    std::vector<std::string> options;
    bool weighted;
    const char* logLine;
  };
  const Case cases[] = {
      {{"--com", "--masses", "1=1,2=1.5,3=3"}, true,
       "displaced: the centres of 180 molecules; centre of mass (masses by type)\n"},
      {{"--com"}, false, "displaced: the centres of 180 molecules; centre of geometry (no masses)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logLine);
    std::vector<std::string> args = c.options;
    for (const char* w : {"--by-type", "t.", "com", "21", "240", "100"}) args.push_back(w);
    const auto r = runMsd(args, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string logged = c.logLine;
    logged += "Num of files to convert";
    EXPECT_NE(r.out.find(logged), std::string::npos) << r.out.substr(0, 300);
    const std::string table = readFile(folder.path() / "MSD_com");
    std::string header = "#time";
    for (int m = 1; m <= Molecules; ++m) header += " mol_" + std::to_string(m);
    EXPECT_EQ(table.substr(0, table.find('\n')), header + " mean");
    const auto want = directMsd(centres(c.weighted));
    expectClose(numbers(table), want, 2e-5);
    // By type: a molecule counts as the type of its lowest-id bead, so the
    // trimers (1 3 1) are type 1 and the solvent type 2.
    const auto types = numbers(readFile(folder.path() / "MSD_com.types"));
    ASSERT_EQ(types.size(), static_cast<std::size_t>(Frames));
    for (std::size_t L = 0; L < types.size(); ++L) {
      double trimers = 0, solvent = 0;
      for (int m = 0; m < Molecules; ++m) (m < 30 ? trimers : solvent) += want[L][static_cast<std::size_t>(m)];
      ASSERT_EQ(types[L].size(), 3u);
      EXPECT_NEAR(types[L][1], trimers / 30, 2e-5 * trimers / 30 + 1e-12) << "lag " << L;
      EXPECT_NEAR(types[L][2], solvent / 150, 2e-5 * solvent / 150 + 1e-12) << "lag " << L;
    }
  }
}

// Frames that carry each bead's mass in a column (after type), the mass of
// bead `badId` in frame 0 written as `bad`.
void copyFramesWithMasses(const fs::path& to, int badId = 0, const std::string& bad = "") {
  for (int k = 0; k < Frames; ++k) {
    std::istringstream in(readFile(Data / frameFile(k)));
    std::string out, line;
    for (int i = 0; i < 8 && std::getline(in, line); ++i) out += line + '\n';
    std::getline(in, line);
    out += "ITEM: ATOMS id mol type mass x y z ix iy iz\n";
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string id, mol, type, rest;
      fields >> id >> mol >> type;
      std::getline(fields, rest);
      std::ostringstream mass;
      mass << Mass.at(std::stoi(type));
      out += id + ' ' + mol + ' ' + type + ' ' +
             (k == 0 && std::stoi(id) == badId ? bad : mass.str()) + rest + '\n';
    }
    writeFile(to / frameFile(k), out);
  }
}

// A mass column gives the masses --masses would: the same bytes.
TEST(Molecules, AMassColumnGivesTheMasses) {
  ScratchFolder byType, column;
  copyFrames(byType.path(), nullptr);
  copyFramesWithMasses(column.path());
  for (const char* option : {"--com", "--remove-drift"}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {option};
    if (args[0] == "--remove-drift") args.push_back("type=2");
    for (const char* w : {"--by-type", "t.", "m", "21", "240", "100"}) args.push_back(w);
    const auto fromColumn = runMsd(args, column.path());
    ASSERT_EQ(fromColumn.status, 0) << fromColumn.err;
    EXPECT_NE(fromColumn.out.find("; centre of mass (masses from the mass column)\n"), std::string::npos);
    args.insert(args.begin(), {"--masses", "1=1,2=1.5,3=3"});
    const auto given = runMsd(args, byType.path());
    ASSERT_EQ(given.status, 0) << given.err;
    for (const char* file : {"MSD_m", "MSD_m.types"}) {
      EXPECT_EQ(readFile(column.path() / file), readFile(byType.path() / file)) << file;
    }
  }
}

// Centres without masses weigh every bead the same: standard error says so,
// under -q too, naming both ways of giving masses.
TEST(Molecules, CentresWithoutMassesAreWarnedOf) {
  ScratchFolder plain, column;
  copyFrames(plain.path(), nullptr);
  copyFramesWithMasses(column.path());
  struct Case {
    const fs::path* folder;
    std::vector<std::string> options;
    std::string weigh;  // empty: no warning
  };
  const Case cases[] = {
      {&plain.path(), {"--com"}, "--com weighs"},
      {&plain.path(), {"-q", "--com"}, "--com weighs"},
      {&plain.path(), {"--remove-drift", "type=2"}, "--remove-drift weighs"},
      {&plain.path(), {"-q", "--com", "--remove-drift", "all"}, "--com and --remove-drift weigh"},
      {&plain.path(), {"--com", "--masses", "1=1,2=1.5,3=3"}, ""},
      {&plain.path(), {"-q", "--remove-drift", "all", "--masses", "1=1,2=1.5,3=3"}, ""},
      {&column.path(), {"-q", "--com"}, ""},
      {&column.path(), {"--remove-drift", "all"}, ""},
      {&plain.path(), {"-q"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    SCOPED_TRACE(args.back());
    for (const char* w : {"t.", "w", "21", "240", "100"}) args.push_back(w);
    const auto r = runMsd(args, *c.folder);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.weigh.empty() ? "" : withoutMasses(c.weigh));
    EXPECT_EQ(r.out.empty(), args.front() == "-q");
  }
}

// With --com the columns are the molecules: D averages them, and the
// units of the interval are they; with only a mol column D averages the
// beads.
TEST(Molecules, TheFitOfCentresAveragesTheMolecules) {
  ScratchFolder folder;
  copyFrames(folder.path(), nullptr);
  for (const auto& [option, averages] : {std::pair{"--com", "molecules"}, std::pair{"-q", "beads"}}) {
    SCOPED_TRACE(option);
    const auto r = runMsd({option, "-q", "--fit", "t.", "f", "21", "240", "100"}, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = readFile(folder.path() / "MSD_f.json");
    EXPECT_NE(json.find("\"units\": \"molecules\""), std::string::npos) << json;
    EXPECT_NE(json.find(std::string("\"D_averages\": \"") + averages + "\""), std::string::npos) << json;
    EXPECT_TRUE(r.out.ends_with(", 180 molecules\n")) << r.out;
  }
}

// The drift of a group is its centre of mass's displacement since frame 0,
// taken from every bead: the trimers' beads (types 1 and 3), by mass.
TEST(Molecules, TheDriftOfAGroupIsItsCentresDisplacement) {
  ScratchFolder folder;
  copyFrames(folder.path(), nullptr);
  const auto r = runMsd({"--remove-drift", "type=1,3", "--masses", "1=1,2=1.5,3=3", "t.", "g", "21",
                         "240", "100"},
                        folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("displaced: every bead, less the drift of types 1,3; centre of mass (masses by type)\n"),
            std::string::npos);
  std::vector<std::vector<std::array<double, 3>>> series(Beads);
  for (int k = 0; k < Frames; ++k) {
    const std::vector<Bead> beads = readBeads(readFile(Data / frameFile(k)));
    std::array<double, 3> centre{};
    double mass = 0;
    for (const Bead& b : beads) {
      if (b.type == 2) continue;
      for (std::size_t a = 0; a < 3; ++a) centre[a] += Mass.at(b.type) * b.unwrapped[a];
      mass += Mass.at(b.type);
    }
    for (const Bead& b : beads) {
      std::array<double, 3> x{};
      for (std::size_t a = 0; a < 3; ++a) x[a] = b.unwrapped[a] - centre[a] / mass;
      series[static_cast<std::size_t>(b.id - 1)].push_back(x);
    }
  }
  expectClose(numbers(readFile(folder.path() / "MSD_g")), directMsd(series), 2e-5);
}

// A drift added to every bead of a real run: removing the drift of all
// beads (or of the solvent alone) gives the MSD of the run's own frames
// with the same removal.
TEST(Molecules, AnAddedDriftIsRemoved) {
  ScratchFolder plain, drifted;
  copyFrames(plain.path(), nullptr);
  copyFrames(drifted.path(), [](int k) { return std::array<double, 3>{0.35 * k, -0.2 * k, 0.05 * k * k}; });
  const auto table = [](const fs::path& folder, std::vector<std::string> options) {
    for (const char* w : {"t.", "d", "21", "240", "100"}) options.push_back(w);
    const auto r = runMsd(options, folder);
    EXPECT_EQ(r.status, 0) << r.err;
    return numbers(readFile(folder / "MSD_d"));
  };
  // Without the option the drift shows: the comparison below can fail.
  EXPECT_GT(table(drifted.path(), {}).back().back(), 10 * table(plain.path(), {}).back().back());
  const std::vector<std::vector<std::string>> cases = {
      {"--remove-drift", "all"},
      {"--remove-drift", "type=2", "--masses", "1=1,2=1.5,3=3"},
      {"--com", "--remove-drift", "all", "--masses", "1=1,2=1.5,3=3"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(options.back());
    const auto want = table(plain.path(), options);
    const auto got = table(drifted.path(), options);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < got.size(); ++r) {
      ASSERT_EQ(got[r].size(), want[r].size());
      for (std::size_t c = 1; c < got[r].size(); ++c) {
        ASSERT_NEAR(got[r][c], want[r][c], 2e-5 * want[r][c] + 1e-9) << "row " << r << ", column " << c;
      }
    }
  }
}

// The least --memory-limit, in KiB, that a run takes: it reads in blocks there.
int leastLimit(const fs::path& folder, const std::vector<std::string>& options) {
  int low = 1024, high = 64 * 1024;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    std::vector<std::string> args = options;
    args.push_back("--memory-limit=" + std::to_string(middle) + "K");
    for (const char* w : {"t.", "probe", "21", "240", "100"}) args.push_back(w);
    (runMsd(args, folder, {"MSD_THREADS=3"}).status == 0 ? high : low) = middle;
  }
  return high;
}

TEST(Molecules, EveryWayOfRunningGivesTheSameBytes) {
  ScratchFolder folder;
  copyFrames(folder.path(), nullptr);
  const std::vector<std::vector<std::string>> cases = {
      {"--com", "--masses", "1=1,2=1.5,3=3", "--fit", "--by-type", "--per-axis"},
      {"--remove-drift", "type=1,3", "--fit"},
      {"--com", "--remove-drift", "all", "--mean-only"},
      {"--com", "--method", "fft", "--log-lags", "8"},
      {"--com", "--remove-drift", "type=2", "--unwrap", "jumps"},
  };
  const char* suffixes[] = {"", ".json", ".types", ".axes"};
  for (const auto& options : cases) {
    SCOPED_TRACE(options[1]);
    const auto run = [&](std::vector<std::string> args, const char* name, const char* threads) {
      for (const char* w : {"t.", name, "21", "240", "100"}) args.push_back(w);
      const auto r = runMsd(args, folder.path(), {std::string("MSD_THREADS=") + threads, "MSD_TIMING=1"});
      EXPECT_EQ(r.status, 0) << r.err;
      return r;
    };
    const auto one = run(options, "one", "1");
    std::vector<std::string> limited = options;
    limited.push_back("--memory-limit=" + std::to_string(leastLimit(folder.path(), options)) + "K");
    for (const auto& [args, threads] : {std::pair{options, "7"}, std::pair{limited, "3"}}) {
      SCOPED_TRACE(::testing::Message() << args.back() << ", MSD_THREADS=" << threads);
      const auto other = run(args, "other", threads);
      if (args.back() != options.back()) {
        EXPECT_NE(other.err.find("bead blocks"), std::string::npos) << other.err;
      }
      EXPECT_EQ(other.out, one.out);
      for (const char* suffix : suffixes) {
        const fs::path a = folder.path() / (std::string("MSD_one") + suffix);
        if (!fs::exists(a)) continue;
        EXPECT_EQ(readFile(folder.path() / (std::string("MSD_other") + suffix)), readFile(a)) << suffix;
      }
    }
  }
}

// --unwrap jumps unwraps each bead before its molecule's centre or its
// group's drift is taken (a centre of wrapped beads jumps by a part of the
// box), so the positions as read give what their image counts give.
TEST(Molecules, UnwrappingByJumpsComesBeforeCentresAndDrift) {
  ScratchFolder folder;
  copyFrames(folder.path(), nullptr);
  const std::vector<std::vector<std::string>> cases = {
      {"--com"}, {"--remove-drift", "all"}, {"--com", "--remove-drift", "type=2"}};
  for (const auto& options : cases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const auto table = [&](std::vector<std::string> args, const char* name) {
      for (const char* w : {"t.", name, "21", "240", "100"}) args.push_back(w);
      const auto r = runMsd(args, folder.path(), {"MSD_THREADS=4"});
      EXPECT_EQ(r.status, 0) << r.err;
      return numbers(readFile(folder.path() / (std::string("MSD_") + name)));
    };
    std::vector<std::string> jumps = options;
    jumps.insert(jumps.begin(), {"--unwrap", "jumps"});
    auto images = table(options, "images");
    for (auto& row : images) row.erase(row.begin());  // the time
    expectClose(table(jumps, "jumps"), images, 2e-5);
  }
  // Frames 1000 steps apart, where beads move near half the box: the
  // image counts count the crossings, and without them the run is refused.
  ScratchFolder noCounts;
  for (int k = 0; k < Frames; k += 10) {
    std::istringstream in(readFile(Data / frameFile(k)));
    std::string text, line;
    for (int l = 0; std::getline(in, line); ++l) {
      if (l == 8) line = "ITEM: ATOMS id mol type x y z";
      if (l > 8) line = line.substr(0, line.rfind(' ', line.rfind(' ', line.rfind(' ') - 1) - 1));
      text += line + '\n';
    }
    writeFile(noCounts.path() / frameFile(k), text);
  }
  const auto far = [&](const fs::path& in, std::vector<std::string> args, const char* name) {
    for (const char* w : {"t.", name, "3", "240", "1000"}) args.push_back(w);
    return runMsd(args, in, {"MSD_THREADS=3"});
  };
  const auto images = far(folder.path(), {"--com"}, "far");
  ASSERT_EQ(images.status, 0) << images.err;
  const auto counted = far(folder.path(), {"--com", "--unwrap", "jumps"}, "farjumps");
  ASSERT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(readFile(folder.path() / "MSD_farjumps"), readFile(folder.path() / "MSD_far"));
  const auto refused = far(noCounts.path(), {"--com", "--unwrap", "jumps"}, "x");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("of the box along"), std::string::npos) << refused.err;
}

// The half-box bound holds for each bead, whatever it is displaced into.
TEST(Molecules, ABeadMovingNearHalfTheBoxIsRefusedUnderJumps) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--com"}, std::vector<std::string>{"--remove-drift", "all"}}) {
    SCOPED_TRACE(options.front());
    ScratchFolder folder;
    const auto frame = [](int step, double y) {
      return "ITEM: TIMESTEP\n" + std::to_string(step) +
             "\nITEM: NUMBER OF ATOMS\n2\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n0 10\n"
             "ITEM: ATOMS id mol type x y z\n1 1 1 0.5 0.5 0.5\n2 2 1 1 " +
             std::to_string(y) + " 1\n";
    };
    writeFile(folder.path() / "f.0", frame(0, 1));
    writeFile(folder.path() / "f.100", frame(100, 5.5));
    std::vector<std::string> args = {"--unwrap", "jumps"};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* w : {"f.", "o", "2", "2", "100"}) args.push_back(w);
    const auto r = runMsd(args, folder.path(), {"MSD_THREADS=2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              withoutMasses(options.front() == "--com" ? "--com weighs" : "--remove-drift weighs") +
              "msd: f.100: bead 2 moved 0.45 of the box along y since f.0 (--unwrap jumps takes at "
              "most 0.4): write frames more often, or dump ix iy iz\n");
    EXPECT_FALSE(fs::exists(folder.path() / "MSD_o"));
  }
}

// With --com the moments and the van Hove counts are over the molecules'
// centres: the mean square displacement is the table's mean, and every
// lag's displacements, one per molecule and origin, are counted once.
TEST(Molecules, MomentsAndVanHoveAreOverTheCentres) {
  ScratchFolder folder;
  copyFrames(folder.path(), nullptr);
  const auto r = runMsd({"--com", "--non-gaussian", "--fs-q", "0.5", "--van-hove", "3:100", "t.",
                         "c", "21", "240", "100"},
                        folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto msd = numbers(readFile(folder.path() / "MSD_c"));
  const auto ngp = numbers(readFile(folder.path() / "MSD_c.ngp"));
  const auto fs = numbers(readFile(folder.path() / "MSD_c.fsqt"));
  ASSERT_EQ(ngp.size(), msd.size());
  for (std::size_t L = 1; L < msd.size(); ++L) {
    EXPECT_NEAR(ngp[L][1], msd[L].back(), 1e-5 * msd[L].back()) << "lag " << L;
  }
  EXPECT_EQ(fs[0][1], 1.0);
  // density x width over the bins, and the fraction beyond RMAX: all of them.
  std::map<double, double> total;
  std::istringstream lines(readFile(folder.path() / "MSD_c.vanhove"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string field; fields >> field;) row.push_back(std::strtod(field.c_str(), nullptr));
    ASSERT_EQ(row.size(), 6u) << line;
    const double width = row[3] - row[2];  // inf beyond RMAX, where density is the fraction
    total[row[0]] += std::isfinite(width) ? row[5] * width : row[5];
  }
  ASSERT_FALSE(total.empty());
  for (const auto& [lag, sum] : total) EXPECT_NEAR(sum, 1.0, 1e-4) << "lag " << lag;
}

// The run's records with ix moved by 1024 for the given ids from frame 10
// on, as image counts kept in 10 bits wrap.
void copyFramesWithWrappedImages(const fs::path& to, const std::vector<int>& ids) {
  for (int k = 0; k < Frames; ++k) {
    std::string text = readFile(Data / frameFile(k));
    for (const int id : ids) {
      if (k < 10) break;
      std::size_t at = text.find('\n' + std::to_string(id) + ' ') + 1;
      for (int field = 0; field < 6; ++field) at = text.find(' ', at) + 1;
      const std::size_t end = text.find(' ', at);
      text.replace(at, end - at, std::to_string(std::stol(text.substr(at, end - at)) - 1024));
    }
    writeFile(to / frameFile(k), text);
  }
}

// A wrap in one bead of a molecule moves its centre by a share of 1024
// box lengths that the check across frames cannot tell from a move: its
// beads then lie that far apart. A wrap in every bead of a molecule at
// once moves the centre by all of it. Either is refused, naming the
// molecule, at any thread count and in bead blocks.
TEST(Molecules, ImageCountsThatWrapAreRefusedInMolecules) {
  struct Case {
    std::vector<int> ids;
    const char* message;
  };
  const Case cases[] = {
      {{2},
       "msd: frame 10 (step 1000): beads 1 and 2 of molecule 1 lie 1024 box lengths apart along x: "
       "image counts that wrap (10 bits, 511 to -512) give such jumps; dump xu yu zu instead\n"},
      {{13, 14, 15},
       "msd: t.1000: the centre of molecule 5 jumps 1024 box lengths along x from the previous "
       "frame: image counts that wrap (10 bits, 511 to -512) give such jumps; dump xu yu zu "
       "instead\n"},
      {{230},
       "msd: t.1000: the centre of molecule 170 jumps 1024 box lengths along x from the previous "
       "frame: image counts that wrap (10 bits, 511 to -512) give such jumps; dump xu yu zu "
       "instead\n"},
  };
  ScratchFolder clean;
  copyFrames(clean.path(), nullptr);
  const std::string blocks = "--memory-limit=" + std::to_string(leastLimit(clean.path(), {"--com"})) + "K";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.front());
    ScratchFolder folder;
    copyFramesWithWrappedImages(folder.path(), c.ids);
    for (const auto& [limit, threads] : {std::pair{"", "1"}, std::pair{"", "4"}, std::pair{blocks.c_str(), "3"}}) {
      std::vector<std::string> args = {"--com", "t.", "x", "21", "240", "100"};
      if (*limit) args.insert(args.begin(), limit);
      const auto r = runMsd(args, folder.path(), {std::string("MSD_THREADS=") + threads});
      EXPECT_EQ(r.status, 1) << limit << threads;
      EXPECT_EQ(r.err, withoutMasses("--com weighs") + c.message) << limit << threads;
      EXPECT_FALSE(fs::exists(folder.path() / "MSD_x"));
    }
  }
}

// Molecule ids need not run 1, 2, ...: a wrap names the molecule by its
// id, not its column. Beads 1 and 2 are molecule 40, beads 3 and 4
// molecule 7 (the first column); the given beads' ix drop by 1024 from
// frame 1 on.
TEST(Molecules, ImageCountsThatWrapNameTheMoleculeById) {
  struct Case {
    std::vector<int> ids;
    const char* message;
  };
  const Case cases[] = {
      {{1, 2},
       "msd: f.100: the centre of molecule 40 jumps 1024 box lengths along x from the previous "
       "frame: image counts that wrap (10 bits, 511 to -512) give such jumps; dump xu yu zu "
       "instead\n"},
      {{4},
       "msd: frame 1 (step 100): beads 3 and 4 of molecule 7 lie 1024 box lengths apart along x: "
       "image counts that wrap (10 bits, 511 to -512) give such jumps; dump xu yu zu instead\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchFolder folder;
    for (int k = 0; k < 3; ++k) {
      std::string text = "ITEM: TIMESTEP\n" + std::to_string(100 * k) +
                         "\nITEM: NUMBER OF ATOMS\n4\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n0 10\n"
                         "ITEM: ATOMS id mol type x y z ix iy iz\n";
      for (int id = 1; id <= 4; ++id) {
        const bool wrapped = k > 0 && std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
        char record[120];
        std::snprintf(record, sizeof record, "%d %d 1 %g %g 5 %d 0 0\n", id, id <= 2 ? 40 : 7,
                      1 + 0.5 * id + 0.1 * k, 1 + 2.0 * id, wrapped ? -1024 : 0);
        text += record;
      }
      writeFile(folder.path() / ("f." + std::to_string(100 * k)), text);
    }
    const auto r = runMsd({"--com", "f.", "x", "3", "4", "100"}, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, withoutMasses("--com weighs") + c.message);
    EXPECT_FALSE(fs::exists(folder.path() / "MSD_x"));
  }
}

TEST(Molecules, FramesThatCannotGiveMoleculesAreRefused) {
  ScratchFolder folder;
  copyFrames(folder.path(), nullptr);
  // Bead 5 without a molecule in frame 0; bead 7 moved to molecule 99 in
  // frame 3, the first bead to molecule 2 in frame 1, the last to molecule 5
  // in the last frame.
  const auto edited = [&](int k, int id, int mol) {
    std::string text = readFile(Data / frameFile(k));
    std::string from = std::to_string(id);
    from.insert(0, 1, '\n');
    from += ' ';
    const std::size_t at = text.find(from) + from.size();
    text.replace(at, text.find(' ', at) - at, std::to_string(mol));
    return text;
  };
  const fs::path bad0 = folder.path() / "zero", bad3 = folder.path() / "moved";
  const fs::path firstMoved = folder.path() / "first", lastMoved = folder.path() / "last";
  for (const fs::path& f : {bad0, bad3, firstMoved, lastMoved}) fs::create_directory(f);
  for (int k = 0; k < Frames; ++k) {
    writeFile(bad0 / frameFile(k), k == 0 ? edited(0, 5, 0) : readFile(Data / frameFile(k)));
    writeFile(bad3 / frameFile(k), k == 3 ? edited(3, 7, 99) : readFile(Data / frameFile(k)));
    writeFile(firstMoved / frameFile(k), k == 1 ? edited(1, 1, 2) : readFile(Data / frameFile(k)));
    writeFile(lastMoved / frameFile(k),
              k == Frames - 1 ? edited(k, Beads, 5) : readFile(Data / frameFile(k)));
  }
  ScratchFolder noMolecules, badMass;
  copyExampleFrames(noMolecules.path());
  copyFramesWithMasses(badMass.path(), 4, "0");
  struct Case {
    fs::path folder;
    std::vector<std::string> args;
    std::string message;
    int status = 1;
  };
  const Case cases[] = {
      {noMolecules.path(), {"--com", "traj.", "x", "51", "256", "100"},
       "msd: --com needs a mol column, and the frames have none\n"},
      {folder.path(), {"--com", "t.", "x", "21", "89", "100"},
       "msd: molecule 30 is only partly inside beads 1 to 89: bead 90 of frame 0 (step 0) is "
       "outside; --com needs whole molecules\n"},
      {bad0, {"--com", "t.", "x", "21", "240", "100"},
       "msd: frame 0 (step 0): bead 5 has mol 0; --com needs molecule ids of 1 or more\n"},
      {bad3, {"--com", "t.", "x", "21", "240", "100"},
       "msd: frame 3 (step 300): bead 7 is in molecule 99, in frame 0 in molecule 3; --com needs "
       "every bead to stay in its molecule\n"},
      {firstMoved, {"--com", "t.", "x", "21", "240", "100"},
       "msd: frame 1 (step 100): bead 1 is in molecule 2, in frame 0 in molecule 1; --com needs "
       "every bead to stay in its molecule\n"},
      {lastMoved, {"--com", "t.", "x", "21", "240", "100"},
       "msd: frame 20 (step 2000): bead 240 is in molecule 5, in frame 0 in molecule 180; --com "
       "needs every bead to stay in its molecule\n"},
      {folder.path(), {"--com", "--masses", "1=1,2=1.5", "t.", "x", "21", "240", "100"},
       "msd: --masses gives no mass for type 3 (bead 2 in frame 0)\n"},
      {folder.path(), {"--remove-drift", "type=4,5", "t.", "x", "21", "240", "100"},
       "msd: --remove-drift type=4,5: no bead of frame 0 in 1 to 240 has any of these types\n"},
      {badMass.path(), {"--com", "t.", "x", "21", "240", "100"},
       "msd: t.0:13: bead 4 has mass '0'; a mass must be a positive number\n"},
      {noMolecules.path(), {"--remove-drift", "traj.", "traj.", "x", "51", "256", "100"},
       "msd: --remove-drift must be all or type=T,... (types such as 1,3), got 'traj.'\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = runMsd(c.args, c.folder);
    EXPECT_EQ(r.status, c.status);
    // A molecule that changes is found while reading, after the warning.
    const bool read = c.folder == bad3 || c.folder == firstMoved || c.folder == lastMoved;
    EXPECT_EQ(r.err, (read ? withoutMasses("--com weighs") : "") + c.message);
    EXPECT_FALSE(fs::exists(c.folder / "MSD_x"));
  }
}

}  // namespace
