// Whole runs of --non-gaussian, --fs-q and --van-hove: the outputs against
// sums the test makes itself from the positions it wrote, closed forms of
// walkers with known laws, and the same bytes at any thread count and in
// bead blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_format.h"
#include "common/splitmix64.h"
#include "frame_builder.h"
#include "run_process.h"
#include "svg_picture.h"

namespace fs = std::filesystem;
using msd::testing::expectCurve;
using msd::testing::Picture;
using msd::testing::readFile;
using msd::testing::readPicture;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;

namespace {

// Positions [frame][bead][axis] and each bead's type.
struct Walkers {
  std::vector<std::vector<std::array<double, 3>>> at;
  std::vector<int> type;
  int frames() const { return static_cast<int>(at.size()); }
  int beads() const { return static_cast<int>(type.size()); }
};

// Gaussian steps, bead i's of standard deviation sigma(i) per axis.
Walkers gaussianWalkers(int frames, int beads, std::uint64_t seed,
                        const std::function<double(int)>& sigma) {
  msd::SplitMix64 random{seed};
  Walkers w;
  for (int i = 0; i < beads; ++i) w.type.push_back(1 + i % 2);
  std::vector<std::array<double, 3>> now(static_cast<std::size_t>(beads), {0, 0, 0});
  for (int k = 0; k < frames; ++k) {
    w.at.push_back(now);
    for (int i = 0; i < beads; ++i) {
      for (double& x : now[static_cast<std::size_t>(i)]) {
        const double u = random.uniformOpen(), v = random.uniform();
        x += sigma(i) * std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
      }
    }
  }
  return w;
}

// The frames with unwrapped positions printed so that they read back as
// the same doubles.
void writeWalkers(const fs::path& prefix, const Walkers& w) {
  msd::test::writeFrameSeries(prefix, w.frames(), 100, [&](std::int32_t k) {
    std::vector<msd::test::RecordText> records;
    for (int i = 0; i < w.beads(); ++i) {
      records.push_back({.id = i + 1,
                         .type = w.type[static_cast<std::size_t>(i)],
                         .position = w.at[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)],
                         .image = std::nullopt});
    }
    return msd::test::frameText(
        {.columns = "id type xu yu zu", .bounds = msd::test::BoxOf10, .step = 100 * std::int64_t{k}},
        records);
  });
}

double squared(const Walkers& w, int i, int j, int L) {
  const auto& a = w.at[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
  const auto& b = w.at[static_cast<std::size_t>(j + L)][static_cast<std::size_t>(i)];
  const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return dx * dx + dy * dy + dz * dz;
}

// d2 over the axes named, in x, y, z order.
double squaredOver(const std::string& axes, const Walkers& w, int i, int j, int L) {
  const auto& a = w.at[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
  const auto& b = w.at[static_cast<std::size_t>(j + L)][static_cast<std::size_t>(i)];
  double d2 = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    if (axes.find(static_cast<char>('x' + k)) != std::string::npos) d2 += (b[k] - a[k]) * (b[k] - a[k]);
  }
  return d2;
}

// Mean over the beads `of` and all origins of f(d2), each bead's origins
// summed in order, then the beads in order.
double directMean(const Walkers& w, int L, const std::function<double(double)>& f,
                  const std::function<bool(int)>& of = [](int) { return true; },
                  const std::string& axes = "xyz") {
  double total = 0;
  int beads = 0;
  for (int i = 0; i < w.beads(); ++i) {
    if (!of(i)) continue;
    double sum = 0;
    for (int j = 0; j + L < w.frames(); ++j) sum += f(squaredOver(axes, w, i, j, L));
    total += sum;
    ++beads;
  }
  return total / (w.frames() - L) / beads;
}

// alpha2 = d r4 / ((d + 2) r2^2) - 1 over d axes.
std::string ngpRow(const std::string& lead, double time, double r2, double r4, int d = 3) {
  std::string row = lead;
  msd::appendReal(row, time);
  for (const double v : {r2, r4, r2 == 0 ? NAN : d * r4 / ((d + 2) * (r2 * r2)) - 1}) {
    row += ' ';
    msd::appendReal(row, v);
  }
  return row + '\n';
}

std::vector<std::vector<double>> numbers(const std::string& table) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cells(line);
    std::vector<double> row;
    std::string cell;
    while (cells >> cell) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  return rows;
}

// The least --memory-limit, in bytes, that `run` takes: the beads then go
// in bead blocks (of one bead in the smallest series).
std::string leastLimit(const std::function<msd::testing::ProcessResult(const std::string&)>& run) {
  std::int64_t low = 8 << 20, high = 64 << 20;  // fails at low, runs at high
  while (high - low > 1) {
    const std::int64_t middle = (low + high) / 2;
    const auto probe = run(std::to_string(middle));
    EXPECT_TRUE(probe.status == 0 || probe.status == 1) << probe.err;
    (probe.status == 0 ? high : low) = middle;
  }
  return std::to_string(high);
}

const std::vector<std::string> Outputs = {"MSD_w.ngp", "MSD_w.ngp.types", "MSD_w.fsqt",
                                          "MSD_w.fsqt.types", "MSD_w.vanhove"};

TEST(Moments, OutputsAreTheDirectSumsAtEveryThreadCountAndInBeadBlocks) {
  // 70 beads: more than a round of scratch columns on one thread.
  constexpr int Frames = 30, Beads = 70;
  ScratchFolder folder;
  const Walkers w = gaussianWalkers(Frames, Beads, 11, [](int i) { return 0.2 + 0.05 * i; });
  writeWalkers(folder.path() / "w.", w);
  const std::vector<std::string> options = {"--non-gaussian", "--by-type", "--fs-q", "0.7,2.5",
                                            "--van-hove", "1.5:12", "--van-hove-lags", "29,1,5"};
  const auto run = [&](const std::vector<std::string>& extra, const std::string& threads) {
    std::vector<std::string> args = options;
    args.insert(args.end(), extra.begin(), extra.end());
    for (const char* a : {"w.", "w", "30", "70", "100"}) args.emplace_back(a);
    return runMsd(args, folder.path(), {"MSD_THREADS=" + threads, "MSD_TIMING=1"});
  };
  const auto first = run({}, "1");
  ASSERT_EQ(first.status, 0) << first.err;

  // The non-Gaussian table, all beads and per type, and F_s(q, t).
  std::string ngp = "#time r2 r4 alpha2\n", ngpTypes = "#type time r2 r4 alpha2\n";
  std::string fsqt = "#time q_0.7 q_2.5\n", fsqtTypes = "#type time q_0.7 q_2.5\n";
  const auto square = [](double d2) { return d2 * d2; };
  const auto identity = [](double d2) { return d2; };
  const auto wave = [](double q) {
    return [q](double d2) {
      const double x = q * std::sqrt(d2);
      return x == 0 ? 1.0 : std::sin(x) / x;
    };
  };
  for (int L = 0; L < Frames; ++L) {
    ngp += ngpRow("", L, directMean(w, L, identity), directMean(w, L, square));
    fsqt += msd::realText(L) + ' ' + msd::realText(directMean(w, L, wave(0.7))) + ' ' +
            msd::realText(directMean(w, L, wave(2.5))) + '\n';
  }
  for (const int type : {1, 2}) {
    const auto of = [&](int i) { return w.type[static_cast<std::size_t>(i)] == type; };
    for (int L = 0; L < Frames; ++L) {
      ngpTypes += ngpRow(std::to_string(type) + ' ', L, directMean(w, L, identity, of),
                         directMean(w, L, square, of));
      fsqtTypes += std::to_string(type) + ' ' + msd::realText(L) + ' ' +
                   msd::realText(directMean(w, L, wave(0.7), of)) + ' ' +
                   msd::realText(directMean(w, L, wave(2.5), of)) + '\n';
    }
  }
  EXPECT_EQ(readFile(folder.path() / "MSD_w.ngp"), ngp);
  EXPECT_EQ(readFile(folder.path() / "MSD_w.ngp.types"), ngpTypes);
  EXPECT_EQ(readFile(folder.path() / "MSD_w.fsqt"), fsqt);
  EXPECT_EQ(readFile(folder.path() / "MSD_w.fsqt.types"), fsqtTypes);

  // The histograms: a value on an edge goes to the bin above it.
  const auto rows = numbers(readFile(folder.path() / "MSD_w.vanhove"));
  ASSERT_EQ(rows.size(), 3u * 13u);
  std::size_t row = 0;
  for (const int L : {1, 5, 29}) {
    std::vector<double> counts(13, 0);
    for (int i = 0; i < Beads; ++i) {
      for (int j = 0; j + L < Frames; ++j) {
        const double r = std::sqrt(squared(w, i, j, L));
        int bin = 0;
        while (bin < 12 && r >= (bin + 1 < 12 ? 1.5 * (bin + 1) / 12 : 1.5)) ++bin;
        ++counts[static_cast<std::size_t>(bin)];
      }
    }
    const double all = Beads * (Frames - L);
    for (int k = 0; k <= 12; ++k, ++row) {
      SCOPED_TRACE(::testing::Message() << "lag " << L << " bin " << k);
      const auto& cells = rows[row];
      ASSERT_EQ(cells.size(), 6u);
      EXPECT_EQ(cells[0], L);
      EXPECT_EQ(cells[2], k < 12 ? 1.5 * k / 12 : 1.5);
      EXPECT_EQ(cells[3], k < 12 ? 1.5 * (k + 1) / 12 : INFINITY);
      EXPECT_EQ(cells[4], counts[static_cast<std::size_t>(k)]);
      const double expected = k < 12 ? counts[static_cast<std::size_t>(k)] / (all * (1.5 / 12))
                                     : counts[12] / all;
      EXPECT_NEAR(cells[5], expected, 5e-6 * expected);
    }
  }

  std::map<std::string, std::string> bytes;
  for (const std::string& name : Outputs) bytes[name] = readFile(folder.path() / name);
  const std::string table = readFile(folder.path() / "MSD_w");
  const auto least = [&](const std::string& threads) {
    return leastLimit([&](const std::string& limit) { return run({"--memory-limit", limit}, threads); });
  };
  for (const auto& [extra, threads] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "4"}, {{"--memory-limit", least("3")}, "3"}, {{"--memory-limit", least("1")}, "1"}}) {
    for (const std::string& name : Outputs) fs::remove(folder.path() / name);
    const auto again = run(extra, threads);
    ASSERT_EQ(again.status, 0) << again.err;
    if (!extra.empty()) {
      EXPECT_NE(again.err.find("bead blocks"), std::string::npos) << again.err;
    }
    for (const std::string& name : Outputs) {
      EXPECT_EQ(readFile(folder.path() / name), bytes[name]) << name << " MSD_THREADS=" << threads;
    }
    EXPECT_EQ(readFile(folder.path() / "MSD_w"), table);
  }
  // Without types the sums keep only scratch columns, a round at a time.
  for (const std::string threads : {"1", "2"}) {
    std::vector<std::string> args = options;
    args.erase(std::find(args.begin(), args.end(), "--by-type"));
    for (const char* a : {"--mean-only", "w.", "w", "30", "70", "100"}) args.emplace_back(a);
    const auto again = runMsd(args, folder.path(), {"MSD_THREADS=" + threads});
    ASSERT_EQ(again.status, 0) << again.err;
    for (const std::string name : {"MSD_w.ngp", "MSD_w.fsqt", "MSD_w.vanhove"}) {
      EXPECT_EQ(readFile(folder.path() / name), bytes[name]) << name << " MSD_THREADS=" << threads;
    }
  }
}

// A sum that shows its order: bead 1's d2 at lag 1 is 8000040000000000,
// seven more beads add 0.5 each. Added in bead order each 0.5 is lost to
// rounding and the mean r2 is 1e+15 exactly (a printed tie, rounded to
// even); in any other order they count and it prints 1.00001e+15. In one
// pass and in bead blocks of one bead.
TEST(Moments, BeadSumsRunInBeadOrder) {
  ScratchFolder folder;
  std::vector<msd::test::RecordText> first, second;
  for (int i = 1; i <= 8; ++i) {
    first.push_back({.id = i, .image = std::nullopt});
    second.push_back({.id = i,
                      .position = i == 1 ? std::array<double, 3>{89442880, 105088, 13184}
                                         : std::array<double, 3>{0.5, 0.5, 0},
                      .image = std::nullopt});
  }
  const msd::test::FrameHeaderText header{.columns = "id type xu yu zu", .bounds = msd::test::BoxOf10};
  msd::testing::writeFile(folder.path() / "tie.0", msd::test::frameText(header, first));
  msd::testing::writeFile(folder.path() / "tie.100", msd::test::frameText(header, second));
  const auto run = [&](const std::string& limit) {
    std::vector<std::string> args = {"--non-gaussian", "tie.", "n", "2", "8", "100"};
    if (!limit.empty()) args.insert(args.begin(), {"--mean-only", "--memory-limit", limit});
    return runMsd(args, folder.path(), {"MSD_THREADS=2", "MSD_TIMING=1"});
  };
  for (const std::string& limit : {std::string(), leastLimit(run)}) {
    const auto r = run(limit);
    ASSERT_EQ(r.status, 0) << r.err;
    if (!limit.empty()) {
      EXPECT_NE(r.err.find("bead blocks"), std::string::npos) << r.err;
    }
    const std::string ngp = readFile(folder.path() / "MSD_n.ngp");
    EXPECT_EQ(ngp.substr(ngp.find("\n1 ") + 1, 8), "1 1e+15 ") << ngp;
  }
}

// Brownian walkers: alpha2 is 0 within its sampling error at every lag.
// Half the beads 2x faster than the rest: a lag's displacement is then a
// mixture of two Gaussians of variances s and 4s per axis, and
// alpha2 = (s1 - s2)^2 / (s1 + s2)^2 = 9/25 at every lag.
TEST(Moments, NonGaussianParameterOfWalkersWithKnownLaws) {
  constexpr int Frames = 40, Beads = 2000;
  struct Case {
    const char* name;
    std::function<double(int)> sigma;
    double alpha2;
  };
  const Case cases[] = {{"brownian", [](int) { return 0.3; }, 0},
                        {"mixture", [](int i) { return i % 2 == 0 ? 0.3 : 0.6; }, 9.0 / 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const Walkers w = gaussianWalkers(Frames, Beads, 5, c.sigma);
    writeWalkers(folder.path() / "w.", w);
    const auto r = runMsd({"--mean-only", "--non-gaussian", "w.", "w", "40", "2000", "100"}, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = numbers(readFile(folder.path() / "MSD_w.ngp"));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(Frames));
    EXPECT_TRUE(std::isnan(rows[0][3]));
    for (int L = 1; L < Frames; ++L) {
      // About 1.8 / sqrt(n) for n independent Gaussian displacements (less
      // for the mixture's); the windows that do not overlap are independent.
      const double independent = static_cast<double>(Beads) * (Frames / L);
      EXPECT_NEAR(rows[static_cast<std::size_t>(L)][3], c.alpha2, 4 * 1.8 / std::sqrt(independent))
          << "lag " << L;
    }
  }
}

// Over chosen axes d2 sums only those and alpha2 takes their count d: a
// mixture of speeds, whose alpha2 is far from 0, against the direct sums.
TEST(Moments, NonGaussianOverChosenAxesTakesTheirCount) {
  constexpr int Frames = 12, Beads = 9;
  ScratchFolder folder;
  const Walkers w = gaussianWalkers(Frames, Beads, 17, [](int i) { return 0.1 + 0.15 * i; });
  writeWalkers(folder.path() / "w.", w);
  for (const std::string axes : {"xy", "z", "xz"}) {
    SCOPED_TRACE(axes);
    const int d = static_cast<int>(axes.size());
    const auto r = runMsd({"--non-gaussian", "--by-type", "--axes", axes, "w.", "w", "12", "9", "100"},
                          folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto square = [](double d2) { return d2 * d2; };
    const auto identity = [](double d2) { return d2; };
    const auto all = [](int) { return true; };
    std::string ngp = "#time r2 r4 alpha2\n", ngpTypes = "#type time r2 r4 alpha2\n";
    for (int L = 0; L < Frames; ++L) {
      ngp += ngpRow("", L, directMean(w, L, identity, all, axes), directMean(w, L, square, all, axes), d);
    }
    for (const int type : {1, 2}) {
      const auto of = [&](int i) { return w.type[static_cast<std::size_t>(i)] == type; };
      for (int L = 0; L < Frames; ++L) {
        ngpTypes += ngpRow(std::to_string(type) + ' ', L, directMean(w, L, identity, of, axes),
                           directMean(w, L, square, of, axes), d);
      }
    }
    EXPECT_EQ(readFile(folder.path() / "MSD_w.ngp"), ngp);
    EXPECT_EQ(readFile(folder.path() / "MSD_w.ngp.types"), ngpTypes);
  }
}

// density x width over the bins is the fraction of the lag's
// displacements below RMAX, and the counts with the row beyond are all.
TEST(Moments, VanHoveDensityIntegratesToTheFractionBelowRmax) {
  constexpr int Frames = 20, Beads = 300;
  ScratchFolder folder;
  writeWalkers(folder.path() / "w.", gaussianWalkers(Frames, Beads, 9, [](int) { return 0.4; }));
  const auto r = runMsd({"--van-hove", "2:40", "--plot", "w.", "w", "20", "300", "100"}, folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = numbers(readFile(folder.path() / "MSD_w.vanhove"));
  std::map<int, std::vector<std::vector<double>>> byLag;
  for (const auto& row : rows) byLag[static_cast<int>(row[0])].push_back(row);
  // The default: about 10 log-spaced lags from 1 to the largest.
  ASSERT_GE(byLag.size(), 8u);
  EXPECT_EQ(byLag.begin()->first, 1);
  EXPECT_EQ(byLag.rbegin()->first, Frames - 1);
  for (const auto& [L, bins] : byLag) {
    ASSERT_EQ(bins.size(), 41u);
    const double all = Beads * (Frames - L);
    double counted = 0, integral = 0;
    for (std::size_t k = 0; k < 40; ++k) {
      counted += bins[k][4];
      integral += bins[k][5] * 0.05;
    }
    EXPECT_EQ(counted + bins[40][4], all) << "lag " << L;
    EXPECT_NEAR(integral, counted / all, 1e-5) << "lag " << L;
    EXPECT_NEAR(bins[40][5], bins[40][4] / all, 1e-6) << "lag " << L;
    if (L == Frames - 1) {
      EXPECT_GT(bins[40][4], 0) << "some displacements reach beyond RMAX";
    }
  }
}

// The pictures parse in a real renderer, each with its curves.
TEST(Moments, PicturesRender) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "rsvg-convert (Debian package librsvg2-bin) is not installed";
  }
  ScratchFolder folder;
  writeWalkers(folder.path() / "w.",
               gaussianWalkers(30, 200, 3, [](int i) { return i % 2 == 0 ? 0.3 : 0.6; }));
  const auto r = runMsd({"--plot", "--non-gaussian", "--van-hove", "3:30", "w.", "w", "30", "200", "100"},
                        folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"MSD_w.ngp.svg", "MSD_w.vanhove.svg"}) {
    const std::string svg = readFile(folder.path() / name);
    EXPECT_NE(svg.find("<polyline"), std::string::npos) << name;
    const std::string command = "rsvg-convert --background-color=white -o '" +
                                (folder.path() / (std::string(name) + ".png")).string() + "' '" +
                                (folder.path() / name).string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
  }
  // One curve per lag of the van Hove picture, each named in the legend.
  const std::string svg = readFile(folder.path() / "MSD_w.vanhove.svg");
  std::size_t curves = 0;
  for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++curves;
  EXPECT_EQ(curves, numbers(readFile(folder.path() / "MSD_w.vanhove")).size() / 31);
  EXPECT_NE(svg.find("t = 29 (lag 29)"), std::string::npos);
}

// Every moments picture is sized and lettered as the MSD plot, names the
// frames' units on its axes, draws per type what has per-type values (one
// alpha2 curve and one F_s line style a type), and draws each curve on its
// table's values; each renders.
TEST(Moments, PicturesAreLabelledInTheFramesUnitsWithCurvesOnTheirTables) {
  const bool render = std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
  ScratchFolder folder;
  // Types of 40 and 80 beads, the second faster.
  Walkers w = gaussianWalkers(24, 120, 5, [](int i) { return i % 3 == 0 ? 0.2 : 0.5; });
  for (int i = 0; i < w.beads(); ++i) w.type[static_cast<std::size_t>(i)] = i % 3 == 0 ? 1 : 2;
  writeWalkers(folder.path() / "w.", w);
  for (int k = 0; k < w.frames(); ++k) {
    const fs::path file = folder.path() / ("w." + std::to_string(100 * k));
    msd::testing::writeFile(file, "ITEM: UNITS\nreal\n" + readFile(file));
  }
  const auto r = runMsd({"--plot", "--by-type", "--non-gaussian", "--fs-q", "1,3", "--van-hove", "3:30",
                         "--van-hove-lags", "1,5,20", "--timestep", "2", "--time-unit", "ps", "w.", "w",
                         "24", "120", "100"},
                        folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  struct Shown {
    const char* file;
    std::vector<std::string> texts;  // each a whole text element's content
  };
  const Shown shown[] = {
      {"MSD_w.ngp.svg",
       {"MSD_w: non-Gaussian parameter of 120 beads (2 types)", "time t (ps)",
        "alpha2(t) = d&lt;Δr⁴&gt;/((d+2)&lt;Δr²&gt;²) − 1, over xyz", "all 120 beads",
        "type 1 (40 beads)", "type 2 (80 beads)"}},
      {"MSD_w.fsqt.svg",
       {"MSD_w: self intermediate scattering function of 120 beads (2 types)", "time t (ps)",
        "F_s(q, t), over xyz", "q = 1 (1/Å)", "q = 3 (1/Å)", "all 120 beads", "type 2 (80 beads)"}},
      {"MSD_w.vanhove.svg",
       {"MSD_w: self van Hove function of 120 beads (2 types)", "|Δr| over xyz (Å)",
        "4πr² G_s(r, t) (1/Å)", "t = 0.2 ps (lag 1)", "t = 4 ps (lag 20)"}},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.file);
    const std::string svg = readFile(folder.path() / s.file);
    EXPECT_NE(svg.find("width=\"1000.00\" height=\"700.00\""), std::string::npos);
    EXPECT_NE(svg.find("font-size=\"20.00\">"), std::string::npos);  // the ticks' and axes' text
    EXPECT_NE(svg.find("font-size=\"24.00\">MSD_w: "), std::string::npos);  // the title's
    EXPECT_NE(svg.find("font-size=\"18.00\">"), std::string::npos);  // the legend's
    for (const std::string& text : s.texts) EXPECT_NE(svg.find(">" + text + "</text>"), std::string::npos) << text;
    msd::testing::expectTicksOnTheFrame(readPicture(folder.path() / s.file));
    if (render) {
      const fs::path png = folder.path() / (std::string(s.file) + ".png");
      const std::string command =
          "rsvg-convert --background-color=white -o '" + png.string() + "' '" + (folder.path() / s.file).string() + "' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
  }

  // alpha2: all beads, then type 1 and type 2, from the tables.
  const Picture ngp = readPicture(folder.path() / "MSD_w.ngp.svg");
  ASSERT_EQ(ngp.curves.size(), 3u);
  const auto all = numbers(readFile(folder.path() / "MSD_w.ngp"));
  const auto typed = numbers(readFile(folder.path() / "MSD_w.ngp.types"));
  const auto alphaOf = [](const std::vector<std::vector<double>>& rows, int lead, int type) {
    std::vector<std::array<double, 2>> points;
    for (const auto& row : rows) {
      if (lead == 0 || row[0] == type) points.push_back({row[std::size_t(lead)], row[std::size_t(lead) + 3]});
    }
    return points;
  };
  expectCurve(ngp, 0, alphaOf(all, 0, 0));
  expectCurve(ngp, 1, alphaOf(typed, 1, 1));
  expectCurve(ngp, 2, alphaOf(typed, 1, 2));
  // The types differ: the picture shows what the mean hides.
  EXPECT_NE(ngp.curves[1].back()[1], ngp.curves[2].back()[1]);

  // F_s: all beads' q = 1 and q = 3, then each type's.
  const Picture fs = readPicture(folder.path() / "MSD_w.fsqt.svg");
  ASSERT_EQ(fs.curves.size(), 6u);
  const auto fsAll = numbers(readFile(folder.path() / "MSD_w.fsqt"));
  const auto fsTyped = numbers(readFile(folder.path() / "MSD_w.fsqt.types"));
  for (std::size_t q = 0; q < 2; ++q) {
    std::vector<std::array<double, 2>> a, t1, t2;
    for (const auto& row : fsAll) a.push_back({row[0], row[1 + q]});
    for (const auto& row : fsTyped) (row[0] == 1 ? t1 : t2).push_back({row[1], row[2 + q]});
    expectCurve(fs, q, a);
    expectCurve(fs, 2 + q, t1);
    expectCurve(fs, 4 + q, t2);
  }
  EXPECT_NE(fs.svg.find("stroke-dasharray=\"8 5\""), std::string::npos);  // type 1's style

  // van Hove: a curve per lag, at the bins' centres.
  const Picture vh = readPicture(folder.path() / "MSD_w.vanhove.svg");
  ASSERT_EQ(vh.curves.size(), 3u);
  std::map<int, std::vector<std::array<double, 2>>> byLag;
  for (const auto& row : numbers(readFile(folder.path() / "MSD_w.vanhove"))) {
    if (std::isfinite(row[3])) byLag[static_cast<int>(row[0])].push_back({(row[2] + row[3]) / 2, row[5]});
  }
  std::size_t c = 0;
  for (const auto& [L, points] : byLag) expectCurve(vh, c++, points);
}

}  // namespace
