// Whole runs with --conductivity: the MSCD and its self part against the
// definitions summed here, the charges from each source, the refusals, a
// common walk, rigid ion pairs, and the same bytes in every way of running.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frame_builder.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

using Positions = std::vector<std::vector<std::array<double, 3>>>;  // [frame][bead]

struct Ion {
  int mol, type;
  double q;
};

std::string number(double x) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

// Frames t.0, t.1, ...: id mol type [q] [mass] xu yu zu in a box of 30,
// with ITEM: UNITS when units is not empty; a mass column when masses
// (per bead) are given.
void writeIons(const fs::path& folder, const std::vector<Ion>& ions, const Positions& r,
               bool qColumn, const std::string& units = "metal", const std::vector<double>& masses = {}) {
  msd::test::writeFrameSeries(folder / "t.", static_cast<std::int32_t>(r.size()), 1, [&](std::int32_t k) {
    msd::test::FrameHeaderText header;
    header.count = static_cast<std::int64_t>(ions.size());
    header.columns = std::string("id mol type") + (qColumn ? " q" : "") + (masses.empty() ? "" : " mass") +
                     " xu yu zu";
    header.bounds = "0 30\n0 30\n0 30\n";
    header.step = k;
    header.leading = units.empty() ? "" : "ITEM: UNITS\n" + units + "\n";
    std::string text = header.text();
    for (std::size_t i = 0; i < ions.size(); ++i) {
      text += std::to_string(i + 1) + ' ' + std::to_string(ions[i].mol) + ' ' + std::to_string(ions[i].type);
      if (qColumn) text += ' ' + number(ions[i].q);
      if (!masses.empty()) text += ' ' + number(masses[i]);
      for (const double x : r[static_cast<std::size_t>(k)][i]) text += ' ' + number(x);
      text += '\n';
    }
    return text;
  });
}

// The same frames as the engine's binary dump (revision 2, this machine's
// byte order, one chunk), with a q and a mass column; named t.0, t.1, ...,
// so found by their magic bytes.
void writeBinaryIons(const fs::path& folder, const std::vector<Ion>& ions, const Positions& r,
                     const std::vector<double>& masses, bool qColumn = true) {
  msd::test::writeFrameSeries(folder / "t.", static_cast<std::int32_t>(r.size()), 1, [&](std::int32_t k) {
    std::string bytes;
    const auto put = [&bytes](const auto& value) {
      bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const std::string magic = "DUMPCUSTOM", units = "metal",
                      columns = qColumn ? "id mol type q mass xu yu zu" : "id mol type mass xu yu zu";
    const int width = qColumn ? 8 : 7;
    put(-static_cast<std::int64_t>(magic.size()));
    bytes += magic;
    put(std::int32_t{1});  // byte order
    put(std::int32_t{2});  // revision
    put(std::int64_t{k});
    put(static_cast<std::int64_t>(ions.size()));
    put(std::int32_t{0});                                       // orthogonal
    for (int side = 0; side < 6; ++side) put(std::int32_t{0});  // periodic
    for (const double bound : {0.0, 30.0, 0.0, 30.0, 0.0, 30.0}) put(bound);
    put(std::int32_t{width});
    put(static_cast<std::int32_t>(units.size()));
    bytes += units;
    put(char{0});  // no time
    put(static_cast<std::int32_t>(columns.size()));
    bytes += columns;
    put(std::int32_t{1});
    put(static_cast<std::int32_t>(width * static_cast<int>(ions.size())));
    for (std::size_t i = 0; i < ions.size(); ++i) {
      for (const double v : {double(i + 1), double(ions[i].mol), double(ions[i].type)}) put(v);
      if (qColumn) put(ions[i].q);
      put(masses[i]);
      for (const double x : r[static_cast<std::size_t>(k)][i]) put(x);
    }
    return bytes;
  });
}

// Independent random walks, each bead with its own step size.
Positions walks(std::size_t beads, std::size_t frames, std::uint64_t seed,
                const std::function<double(std::size_t)>& step) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform(0, 30);
  Positions r(frames, std::vector<std::array<double, 3>>(beads));
  for (std::size_t i = 0; i < beads; ++i) {
    for (std::size_t a = 0; a < 3; ++a) r[0][i][a] = uniform(random);
  }
  for (std::size_t k = 1; k < frames; ++k) {
    for (std::size_t i = 0; i < beads; ++i) {
      for (std::size_t a = 0; a < 3; ++a) r[k][i][a] = r[k - 1][i][a] + step(i) * normal(random);
    }
  }
  return r;
}

// The all-origin MSD of one series of points over the first `axes` axes, [lag].
std::vector<double> allOriginMsd(const std::vector<std::array<double, 3>>& x, std::size_t axes = 3) {
  const std::size_t frames = x.size();
  std::vector<double> msd(frames, 0.0);
  for (std::size_t lag = 1; lag < frames; ++lag) {
    double sum = 0;
    for (std::size_t t = 0; t + lag < frames; ++t) {
      for (std::size_t a = 0; a < axes; ++a) sum += std::pow(x[t + lag][a] - x[t][a], 2);
    }
    msd[lag] = sum / static_cast<double>(frames - lag);
  }
  return msd;
}

// The MSCD and its self part from their definitions, over centres with
// their charges: M(t) = sum q r(t); self = sum q^2 MSD.
void definitions(const Positions& centres, const std::vector<double>& q, std::vector<double>& mscd,
                 std::vector<double>& self, std::size_t axes = 3) {
  const std::size_t frames = centres.size();
  std::vector<std::array<double, 3>> dipole(frames, std::array<double, 3>{});
  for (std::size_t k = 0; k < frames; ++k) {
    for (std::size_t i = 0; i < q.size(); ++i) {
      for (std::size_t a = 0; a < 3; ++a) dipole[k][a] += q[i] * centres[k][i][a];
    }
  }
  mscd = allOriginMsd(dipole, axes);
  self.assign(frames, 0.0);
  for (std::size_t i = 0; i < q.size(); ++i) {
    std::vector<std::array<double, 3>> path(frames);
    for (std::size_t k = 0; k < frames; ++k) path[k] = centres[k][i];
    const std::vector<double> msd = allOriginMsd(path, axes);
    for (std::size_t lag = 0; lag < frames; ++lag) self[lag] += q[i] * q[i] * msd[lag];
  }
}

// The rows of MSD_<name>.mscd after its header line.
std::vector<std::array<double, 3>> mscdRows(const fs::path& file, std::string& header) {
  std::istringstream in(readFile(file));
  std::getline(in, header);
  std::vector<std::array<double, 3>> rows;
  for (std::array<double, 3> row{}; in >> row[0] >> row[1] >> row[2];) rows.push_back(row);
  return rows;
}

std::vector<std::string> args(std::vector<std::string> options, const std::string& name, int frames,
                              int beads) {
  for (const std::string& w : {std::string("t."), name, std::to_string(frames), std::to_string(beads),
                               std::string("1")}) {
    options.push_back(w);
  }
  return options;
}

// 3 cations, 3 anions and a neutral bead; molecules of a pair each and the
// neutral bead alone.
const std::vector<Ion> SmallSalt = {{1, 1, 1.0}, {1, 2, -1.0}, {2, 1, 1.0},
                                    {2, 2, -1.0}, {3, 1, 1.0}, {3, 2, -1.0}, {4, 3, 0.0}};

TEST(Conductivity, EverySourceOfChargesGivesTheDefinitionsMscd) {
  constexpr int Frames = 12;
  const Positions r = walks(SmallSalt.size(), Frames, 11, [](std::size_t i) { return 0.3 + 0.1 * double(i); });
  // Per bead: the q column's charges, not those of the types.
  const std::vector<double> columnQ = {1.5, -1.0, 0.5, -2.0, 1.0, 0.25, -0.25};
  std::vector<Ion> columnIons = SmallSalt;
  for (std::size_t i = 0; i < columnIons.size(); ++i) columnIons[i].q = columnQ[i];
  const std::vector<double> typeQ = {1, -1, 1, -1, 1, -1, 0};
  // --com: each molecule's centre of geometry and its beads' summed charge.
  Positions centres(Frames, std::vector<std::array<double, 3>>(4));
  for (std::size_t k = 0; k < Frames; ++k) {
    for (std::size_t m = 0; m < 3; ++m) {
      for (std::size_t a = 0; a < 3; ++a) centres[k][m][a] = (r[k][2 * m][a] + r[k][2 * m + 1][a]) / 2;
    }
    centres[k][3] = r[k][6];
  }
  // --select: beads 2, 4, 6, 7 (types 2 and 3); and molecules 2 to 4 (beads
  // 3 to 7), their centres weighed by a mass column.
  const std::vector<double> mass = {1.0, 2.0, 0.5, 3.0, 1.5, 2.5, 4.0};
  Positions selected(Frames), weighed(Frames, std::vector<std::array<double, 3>>(3));
  for (std::size_t k = 0; k < Frames; ++k) {
    for (const std::size_t i : {1, 3, 5}) selected[k].push_back(r[k][i]);
    selected[k].push_back(r[k][6]);
    for (std::size_t m = 0; m < 2; ++m) {
      const std::size_t i = 2 + 2 * m;
      for (std::size_t a = 0; a < 3; ++a) {
        weighed[k][m][a] = (mass[i] * r[k][i][a] + mass[i + 1] * r[k][i + 1][a]) / (mass[i] + mass[i + 1]);
      }
    }
    weighed[k][2] = r[k][6];
  }
  struct Case {
    const char* name;
    bool qColumn;
    std::vector<std::string> options;
    const Positions* centres;
    std::vector<double> q;
    std::size_t axes = 3;
    int beads = 7;
    bool massColumn = false;
  };
  const std::vector<Case> cases = {
      {"q column", true, {}, &r, columnQ},
      {"--charges by type", false, {"--charges", "1=1,2=-1,3=0"}, &r, typeQ},
      {"the column wins", true, {"--charges", "1=5,2=5,3=5"}, &r, columnQ},
      {"--com sums each molecule's", true, {"--com"}, &centres, {0.5, -1.5, 1.25, -0.25}},
      {"--axes xy", true, {"--axes", "xy"}, &r, columnQ, 2},
      {"--select takes the selected beads' q", true, {"--select", "type=2,3"}, &selected,
       {columnQ[1], columnQ[3], columnQ[5], columnQ[6]}, 3, 4},
      {"--select --com: the selected beads' q and masses", true, {"--select", "mol=2-4", "--com"},
       &weighed, {-1.5, 1.25, -0.25}, 3, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeIons(folder.path(), c.qColumn ? columnIons : SmallSalt, r, c.qColumn, "metal",
              c.massColumn ? mass : std::vector<double>{});
    std::vector<std::string> options = c.options;
    options.insert(options.begin(), {"-q", "--conductivity", "300"});
    const auto run = runMsd(args(options, "c", Frames, c.beads), folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<double> mscd, self;
    definitions(*c.centres, c.q, mscd, self, c.axes);
    std::string header;
    const auto rows = mscdRows(folder.path() / "MSD_c.mscd", header);
    EXPECT_EQ(header, "#time mscd mscd_self");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Frames));
    for (std::size_t lag = 0; lag < rows.size(); ++lag) {
      EXPECT_NEAR(rows[lag][0], 0.01 * double(lag), 1e-12);  // the default time step
      EXPECT_NEAR(rows[lag][1], mscd[lag], 5e-6 * mscd[lag]) << "lag " << lag;
      EXPECT_NEAR(rows[lag][2], self[lag], 5e-6 * self[lag]) << "lag " << lag;
    }
    // Charges that do not sum to zero are warned of; these do except the column's.
    double net = 0;
    for (const double q : c.q) net += q;
    EXPECT_EQ(run.err.find("charges sum to") != std::string::npos, std::fabs(net) > 1e-12) << run.err;
  }
}

// The engine's binary dump gives its q and mass columns and its units as
// the text dump of the same frames does: the same bytes in every output
// and message, without --charges, --masses or --units; and a charge that
// is not finite names its record.
TEST(Conductivity, ABinaryDumpGivesTheTextDumpsChargesMassesAndUnits) {
  constexpr int Frames = 12;
  const Positions r = walks(SmallSalt.size(), Frames, 13, [](std::size_t i) { return 0.2 + 0.05 * double(i); });
  std::vector<Ion> ions = SmallSalt;
  const std::vector<double> q = {1.5, -1.0, 0.5, -2.0, 1.0, 0.25, -0.25};
  for (std::size_t i = 0; i < ions.size(); ++i) ions[i].q = q[i];
  const std::vector<double> mass = {1.0, 2.0, 0.5, 3.0, 1.5, 2.5, 4.0};
  ScratchFolder text, binary;
  writeIons(text.path(), ions, r, true, "metal", mass);
  writeBinaryIons(binary.path(), ions, r, mass);
  // Without a q column both take --charges by type.
  ScratchFolder textNoQ, binaryNoQ;
  writeIons(textNoQ.path(), ions, r, false, "metal", mass);
  writeBinaryIons(binaryNoQ.path(), ions, r, mass, false);
  struct Case {
    std::vector<std::string> options;
    int beads;
    bool qColumn = true;
  };
  const std::vector<Case> cases = {
      {{}, 7},
      {{"--com"}, 7},
      {{"--onsager"}, 7},
      {{"--select", "type=2,3"}, 4},
      {{"--select", "mol=2-4", "--com"}, 5},
      {{"--charges", "1=1,2=-1,3=0.5"}, 7, false},
      {{"--charges", "2=-1,3=0.5", "--select", "type=2,3"}, 4, false},
  };
  for (const auto& [options, beads, qColumn] : cases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> o = options;
    o.insert(o.begin(), {"--conductivity", "300"});
    const ScratchFolder& textFolder = qColumn ? text : textNoQ;
    const ScratchFolder& binaryFolder = qColumn ? binary : binaryNoQ;
    const auto want = runMsd(args(o, "c", Frames, beads), textFolder.path());
    const auto got = runMsd(args(o, "c", Frames, beads), binaryFolder.path());
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(got.status, 0) << got.err;
    // Under --select the text's echo counts the selected records, the binary's the frame's.
    const std::regex count("Ntot [0-9]+\n");
    EXPECT_EQ(std::regex_replace(got.out, count, "Ntot\n"), std::regex_replace(want.out, count, "Ntot\n"));
    EXPECT_NE(got.out.find("\nsigma = "), std::string::npos) << got.out;
    EXPECT_EQ(got.err, want.err);
    for (const char* suffix : {"", ".mscd", ".json", ".onsager"}) {
      const fs::path file = std::string("MSD_c") + suffix;
      ASSERT_EQ(fs::exists(binaryFolder.path() / file), fs::exists(textFolder.path() / file)) << file;
      if (fs::exists(textFolder.path() / file)) {
        EXPECT_EQ(readFile(binaryFolder.path() / file), readFile(textFolder.path() / file)) << file;
      }
      fs::remove(binaryFolder.path() / file);
      fs::remove(textFolder.path() / file);
    }
  }
  ions[2].q = std::numeric_limits<double>::quiet_NaN();
  ScratchFolder bad;
  writeBinaryIons(bad.path(), ions, r, mass);
  const auto refused = runMsd(args({"--conductivity", "300"}, "c", Frames, 7), bad.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "msd: t.0: binary dump: record 3: bead 3 has charge nan; a charge (q) must be a finite number\n");
  EXPECT_FALSE(fs::exists(bad.path() / "MSD_c"));
}

TEST(Conductivity, ReportsSigmaInTheJsonAndOnTheConsole) {
  constexpr int Frames = 40;
  const Positions r = walks(SmallSalt.size(), Frames, 5, [](std::size_t) { return 0.2; });
  ScratchFolder folder;
  writeIons(folder.path(), SmallSalt, r, true);
  const auto run = runMsd(args({"-q", "--conductivity", "300"}, "c", Frames, 7), folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(readFile(folder.path() / "MSD_c.json"));
  ASSERT_TRUE(json.contains("D"));
  const auto& c = json.at("conductivity");
  std::set<std::string> keys;
  for (const auto& [key, value] : c.items()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"sigma_EH", "sigma_EH_ci95", "sigma_NE", "sigma_NE_ci95",
                                         "haven_ratio", "haven_ratio_ci95", "unit", "temperature",
                                         "volume", "method"}));
  EXPECT_EQ(c.at("unit"), "S/m");
  EXPECT_EQ(c.at("temperature"), 300.0);
  EXPECT_EQ(c.at("volume"), 27000.0);
  EXPECT_EQ(c.at("method"), "blocks");
  // The fit's own keys are laid out as in a run without --conductivity
  // (the last one before another key gains a comma).
  {
    const auto fit = runMsd(args({"-q", "--fit"}, "f", Frames, 7), folder.path());
    ASSERT_EQ(fit.status, 0) << fit.err;
    const auto lines = [](const std::string& text) {
      std::set<std::string> out;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == ',') line.pop_back();
        out.insert(line);
      }
      return out;
    };
    const std::set<std::string> with = lines(readFile(folder.path() / "MSD_c.json"));
    for (const std::string& line : lines(readFile(folder.path() / "MSD_f.json"))) {
      EXPECT_EQ(with.count(line), 1u) << line;
    }
  }
  const double eh = c.at("sigma_EH"), ne = c.at("sigma_NE");
  EXPECT_DOUBLE_EQ(c.at("haven_ratio").get<double>(), ne / eh);
  // sigma_NE from the self part's least-squares slope over the fit window
  // (10% to 90% of the largest lag), in S/m: e^2 / (6 V kB T) x slope.
  std::vector<double> mscd, self;
  std::vector<double> q;
  for (const Ion& ion : SmallSalt) q.push_back(ion.q);
  definitions(r, q, mscd, self);
  double st = 0, s = 0, tt = 0, t = 0, n = 0;
  for (int lag = 4; lag <= 35; ++lag) {
    st += lag * self[static_cast<std::size_t>(lag)];
    s += self[static_cast<std::size_t>(lag)];
    tt += double(lag) * lag;
    t += lag;
    n += 1;
  }
  // Per ps: a frame is the default time step, 0.01 ps.
  const double slope = (st - s * t / n) / (tt - t * t / n) / 0.01;
  const double e = 1.602176634e-19, kB = 1.380649e-23;
  const double perSlope = e * e / (6 * 27000e-30 * kB * 300) * 1e-20 / 1e-12;
  EXPECT_NEAR(ne, perSlope * slope, 1e-9 * ne);
  // With the outputs' times in fs (or ns) the slopes are per fs, and sigma
  // is still in S/m.
  for (const char* unit : {"fs", "ns"}) {
    const auto scaled =
        runMsd(args({"-q", "--conductivity", "300", "--time-unit", unit}, "u", Frames, 7), folder.path());
    ASSERT_EQ(scaled.status, 0) << scaled.err;
    const auto uj = nlohmann::json::parse(readFile(folder.path() / "MSD_u.json"));
    const auto& u = uj.at("conductivity");
    EXPECT_NEAR(u.at("sigma_EH").get<double>(), eh, 1e-12 * std::abs(eh)) << unit;
    EXPECT_NEAR(u.at("sigma_NE").get<double>(), ne, 1e-12 * ne) << unit;
  }
  // One line after D's: an interval not symmetric about its value names its method.
  const std::string line = run.out.substr(run.out.find("\nsigma = ") + 1);
  EXPECT_NE(line.find("S/m (95% "), std::string::npos) << line;
  EXPECT_NE(line.find(", blocks), Nernst-Einstein "), std::string::npos) << line;
  EXPECT_NE(line.find(" S/m, Haven ratio "), std::string::npos) << line;
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(Conductivity, BadInputIsRefusedAndTheEarlierTableKept) {
  constexpr int Frames = 12;
  const Positions r = walks(SmallSalt.size(), Frames, 3, [](std::size_t) { return 0.2; });
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool qColumn;
    std::string units;
    int status;
    std::string message;
    std::string badQ = "";
    bool cutFrame0 = false;  // t.0 ends inside its header: the read's own report, not the charges'
  };
  const std::vector<Case> cases = {
      {"no charges", {"--conductivity", "300"}, false, "metal", 2, "--conductivity needs charges"},
      {"no charges under --select", {"--conductivity", "300", "--select", "type=1,2,3"}, false, "metal", 2,
       "--conductivity needs charges"},
      {"zero temperature", {"--conductivity", "0"}, true, "metal", 2, "--conductivity needs a positive temperature"},
      {"no number", {"--conductivity", "warm"}, true, "metal", 2, "--conductivity needs a positive temperature"},
      {"no unit style", {"--conductivity", "300"}, true, "", 2, "--conductivity needs the unit style"},
      {"a type no bead has", {"--conductivity", "300", "--charges", "1=1,2=-1,3=0,4=2"}, false, "metal", 2,
       "--charges gives a charge for type 4"},
      {"a type without a charge", {"--conductivity", "300", "--charges", "1=1,2=-1"}, false, "metal", 2,
       "--charges gives no charge for type 3"},
      {"charges alone", {"--charges", "1=1,2=-1,3=0"}, false, "metal", 2, "it needs --conductivity"},
      {"a charge not a number", {"--conductivity", "300", "--charges", "1=1,2=x"}, false, "metal", 2,
       "--charges: the charge of type 2"},
      {"a q not a number", {"--conductivity", "300"}, true, "metal", 1, "has charge 'plus'", "plus"},
      {"frame 0 cut short", {"--conductivity", "300"}, true, "metal", 1, "t.0:", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    writeIons(folder.path(), SmallSalt, r, c.qColumn, c.units);
    if (!c.badQ.empty()) {
      std::string text = readFile(folder.path() / "t.0");
      const std::size_t at = text.find("\n3 2 1 1 ");
      ASSERT_NE(at, std::string::npos);
      text.replace(at + 7, 1, c.badQ);
      writeFile(folder.path() / "t.0", text);
    }
    if (c.cutFrame0) {
      const std::string text = readFile(folder.path() / "t.0");
      writeFile(folder.path() / "t.0", text.substr(0, text.find("ITEM: BOX")));
    }
    writeFile(folder.path() / "MSD_c", "earlier\n");
    const auto run = runMsd(args(c.options, "c", Frames, 7), folder.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(readFile(folder.path() / "MSD_c"), "earlier\n");
    for (const char* suffix : {".mscd", ".json", ".err"}) {
      EXPECT_FALSE(fs::exists(folder.path() / (std::string("MSD_c") + suffix))) << suffix;
    }
  }
}

// Walks of their own plus one walk common to every ion, 100 times wider:
// in a neutral system the dipole does not see it.
TEST(Conductivity, AWalkCommonToEveryIonLeavesTheMscd) {
  constexpr int Frames = 30;
  const Positions own = walks(SmallSalt.size(), Frames, 21, [](std::size_t) { return 0.1; });
  const Positions common = walks(1, Frames, 22, [](std::size_t) { return 10.0; });
  Positions moved = own;
  for (std::size_t k = 0; k < Frames; ++k) {
    for (auto& bead : moved[k]) {
      for (std::size_t a = 0; a < 3; ++a) bead[a] += common[k][0][a] - common[0][0][a];
    }
  }
  std::vector<std::vector<std::array<double, 3>>> rows;
  std::vector<double> sigma;
  for (const Positions* r : {&own, static_cast<const Positions*>(&moved)}) {
    ScratchFolder folder;
    writeIons(folder.path(), SmallSalt, *r, true);
    const auto run = runMsd(args({"-q", "--conductivity", "300"}, "c", Frames, 7), folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::string header;
    rows.push_back(mscdRows(folder.path() / "MSD_c.mscd", header));
    sigma.push_back(nlohmann::json::parse(readFile(folder.path() / "MSD_c.json"))["conductivity"]["sigma_EH"]);
  }
  ASSERT_EQ(rows[0].size(), rows[1].size());
  for (std::size_t lag = 1; lag < rows[0].size(); ++lag) {
    EXPECT_NEAR(rows[1][lag][1], rows[0][lag][1], 2e-6 * rows[0][lag][1]) << "lag " << lag;
    // The self part does move with it.
    EXPECT_GT(rows[1][lag][2], 100 * rows[0][lag][2]) << "lag " << lag;
  }
  EXPECT_NEAR(sigma[1], sigma[0], 1e-6 * std::fabs(sigma[0]));
}

// Each cation and its anion half a length apart, moving as one: no
// current, while each ion diffuses.
TEST(Conductivity, RigidPairsConductNothingWhileTheirIonsDiffuse) {
  constexpr int Frames = 100, Pairs = 8;
  const Positions pairs = walks(Pairs, Frames, 31, [](std::size_t) { return 0.3; });
  Positions r(Frames, std::vector<std::array<double, 3>>(2 * Pairs));
  std::vector<Ion> ions;
  for (int p = 0; p < Pairs; ++p) {
    ions.push_back({p + 1, 1, 1.0});
    ions.push_back({p + 1, 2, -1.0});
    for (std::size_t k = 0; k < Frames; ++k) {
      r[k][2 * std::size_t(p)] = pairs[k][std::size_t(p)];
      r[k][2 * std::size_t(p) + 1] = pairs[k][std::size_t(p)];
      r[k][2 * std::size_t(p) + 1][0] += 0.5;
    }
  }
  ScratchFolder folder;
  writeIons(folder.path(), ions, r, true);
  const auto run = runMsd(args({"-q", "--conductivity", "300"}, "c", Frames, 2 * Pairs), folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto c = nlohmann::json::parse(readFile(folder.path() / "MSD_c.json"))["conductivity"];
  ASSERT_TRUE(c["sigma_EH_ci95"].is_array()) << c;
  EXPECT_LE(c["sigma_EH_ci95"][0].get<double>(), 0.0) << c;
  EXPECT_GE(c["sigma_EH_ci95"][1].get<double>(), 0.0) << c;
  ASSERT_TRUE(c["sigma_NE_ci95"].is_array()) << c;
  EXPECT_GT(c["sigma_NE_ci95"][0].get<double>(), 0.0) << c;
  EXPECT_GT(c["sigma_NE"].get<double>(), 1e6 * std::fabs(c["sigma_EH"].get<double>())) << c;
}

// --onsager: each species' P_i = sum of its r less N_i times the centre of
// mass of every bead, and <dP_i . dP_j> per lag, against their definitions;
// sum z_i z_j L^ij is sigma_EH and sum z_i^2 L_self^ii sigma_NE.
TEST(Conductivity, OnsagerCrossDisplacementsAddUpToSigma) {
  constexpr int Frames = 30;
  const Positions r = walks(SmallSalt.size(), Frames, 51, [](std::size_t i) { return 0.2 + 0.05 * double(i); });
  ScratchFolder folder;
  writeIons(folder.path(), SmallSalt, r, true);
  const auto run = runMsd(args({"-q", "--conductivity", "300", "--onsager", "--masses", "1=1,2=3,3=7"}, "c",
                               Frames, 7),
                          folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<double> mass = {1, 3, 1, 3, 1, 3, 7};
  const std::vector<int> species = {0, 1, 0, 1, 0, 1, 2};
  std::vector<std::vector<std::array<double, 3>>> P(3, std::vector<std::array<double, 3>>(Frames));
  for (std::size_t k = 0; k < Frames; ++k) {
    std::array<double, 3> centre{};
    for (std::size_t i = 0; i < mass.size(); ++i) {
      for (std::size_t a = 0; a < 3; ++a) centre[a] += mass[i] * r[k][i][a] / 19;
    }
    for (std::size_t i = 0; i < mass.size(); ++i) {
      for (std::size_t a = 0; a < 3; ++a) P[std::size_t(species[i])][k][a] += r[k][i][a] - centre[a];
    }
  }
  std::istringstream table(readFile(folder.path() / "MSD_c.onsager"));
  std::string header;
  std::getline(table, header);
  EXPECT_EQ(header, "#time 1_1 1_2 1_3 2_2 2_3 3_3");
  for (std::size_t lag = 0; lag < Frames; ++lag) {
    double time = 0;
    table >> time;
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = i; j < 3; ++j) {
        double want = 0, got = 0;
        for (std::size_t t = 0; t + lag < Frames; ++t) {
          for (std::size_t a = 0; a < 3; ++a) {
            want += (P[i][t + lag][a] - P[i][t][a]) * (P[j][t + lag][a] - P[j][t][a]);
          }
        }
        want /= double(Frames - lag);
        table >> got;
        EXPECT_NEAR(got, want, 5e-6 * std::fabs(want) + 1e-9) << "lag " << lag << ", " << i + 1 << "_" << j + 1;
      }
    }
  }
  const auto json = nlohmann::json::parse(readFile(folder.path() / "MSD_c.json"));
  const auto& o = json.at("onsager");
  const double z[] = {1, -1, 0};
  double sum = 0, self = 0, t = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      const std::string name = std::to_string(std::min(i, j) + 1) + "_" + std::to_string(std::max(i, j) + 1);
      const auto& pair = o.at(name);
      std::set<std::string> keys;
      for (const auto& [key, value] : pair.items()) keys.insert(key);
      EXPECT_EQ(keys, (std::set<std::string>{"L", "L_ci95", "L_self", "L_distinct"})) << name;
      EXPECT_DOUBLE_EQ(pair.at("L_self").get<double>() + pair.at("L_distinct").get<double>(),
                       pair.at("L").get<double>());
      // The blocks' interval stands about L, as wide on either side.
      const auto& ci = pair.at("L_ci95");
      ASSERT_TRUE(ci.is_array() && ci.size() == 2) << name;
      const double L = pair.at("L"), low = ci[0], high = ci[1];
      EXPECT_LT(low, high) << name;
      EXPECT_NEAR(high - L, L - low, 1e-9 * (high - low)) << name;
      sum += z[i] * z[j] * pair.at("L").get<double>();
      if (i == j) self += z[i] * z[i] * pair.at("L_self").get<double>();
    }
    t += o.at("transference").at(std::to_string(i + 1)).get<double>();
  }
  const double eh = json.at("conductivity").at("sigma_EH"), ne = json.at("conductivity").at("sigma_NE");
  EXPECT_NEAR(sum, eh, 1e-12 * std::fabs(eh));
  EXPECT_NEAR(self, ne, 1e-12 * std::fabs(ne));
  EXPECT_NEAR(t, 1.0, 1e-12);
  EXPECT_EQ(o.at("unit"), "S/m");

  // Refused: without a temperature, over a subset of the frames' beads.
  // Without the masses of every type, the first bead without one is named.
  for (const auto& [options, beads, status, message] :
       {std::tuple{std::vector<std::string>{"--onsager"}, 7, 2, "--onsager takes the temperature of --conductivity"},
        std::tuple{std::vector<std::string>{"--conductivity", "300", "--onsager", "--select", "type=1,2"}, 6, 2,
                   "it cannot go with --select"},
        std::tuple{std::vector<std::string>{"--conductivity", "300", "--onsager"}, 6, 2,
                   "Nbeads 6 is below frame 0's 7 atoms"},
        std::tuple{std::vector<std::string>{"--conductivity", "300", "--onsager", "--masses", "1=1,2=3"}, 7, 1,
                   "--masses gives no mass for type 3 (bead 7 in frame 0)"}}) {
    SCOPED_TRACE(message);
    const auto refused = runMsd(args(options, "r", Frames, beads), folder.path());
    EXPECT_EQ(refused.status, status) << refused.err;
    EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(folder.path() / "MSD_r.onsager"));
  }
}

// The least --memory-limit, in KiB, that a run takes: it reads in blocks there.
int leastLimit(const fs::path& folder, const std::vector<std::string>& options, int frames, int beads) {
  int low = 1024, high = 64 * 1024;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    std::vector<std::string> o = options;
    o.push_back("--memory-limit=" + std::to_string(middle) + "K");
    (runMsd(args(o, "probe", frames, beads), folder, {"MSD_THREADS=3"}).status == 0 ? high : low) = middle;
  }
  return high;
}

TEST(Conductivity, EveryWayOfRunningGivesTheSameBytes) {
  constexpr int Frames = 40, Beads = 200;
  std::vector<Ion> ions;
  // Molecules of two beads whose charges mostly do not cancel.
  for (int i = 0; i < Beads; ++i) ions.push_back({i / 2 + 1, i % 3 + 1, 1.5 * (i % 3 - 1)});
  const Positions r = walks(Beads, Frames, 41, [](std::size_t i) { return 0.1 + 0.001 * double(i); });
  ScratchFolder folder;
  writeIons(folder.path(), ions, r, true);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--conductivity", "300"},
        std::vector<std::string>{"--conductivity", "300", "--onsager", "--com", "--fit-method", "gls"}}) {
    SCOPED_TRACE(options.back());
    const auto run = [&](std::vector<std::string> o, const char* name, const char* threads) {
      const auto result = runMsd(args(o, name, Frames, Beads), folder.path(),
                                 {std::string("MSD_THREADS=") + threads, "MSD_TIMING=1"});
      EXPECT_EQ(result.status, 0) << result.err;
      return result;
    };
    const auto one = run(options, "one", "1");
    std::vector<std::string> limited = options;
    limited.push_back("--memory-limit=" + std::to_string(leastLimit(folder.path(), options, Frames, Beads)) + "K");
    for (const auto& [o, threads] : {std::pair{options, "7"}, std::pair{limited, "3"}}) {
      SCOPED_TRACE(::testing::Message() << o.back() << ", MSD_THREADS=" << threads);
      const auto other = run(o, "other", threads);
      if (o.back() != options.back()) {
        EXPECT_NE(other.err.find("bead blocks"), std::string::npos) << other.err;
      }
      EXPECT_EQ(other.out, one.out);
      for (const char* suffix : {".mscd", ".json", ".onsager"}) {
        if (!fs::exists(folder.path() / (std::string("MSD_one") + suffix))) continue;
        EXPECT_EQ(readFile(folder.path() / (std::string("MSD_other") + suffix)),
                  readFile(folder.path() / (std::string("MSD_one") + suffix)))
            << suffix;
      }
    }
  }
}

}  // namespace
