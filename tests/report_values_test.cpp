// Whole runs on small fixtures whose MSD is known in closed form: the D
// line's value and half-width to their digits, alpha per type in the
// summary, the plot's axes and fit line, and the FFT's clamp at zero.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/splitmix64.h"
#include "frame_builder.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;

namespace {

using Position = std::array<double, 3>;

// Every fixture has 20 frames, DeltaT 100 at the default step: lag L is at
// time L, and the default fit window 1.9 to 17.1 holds lags 2 to 17.
constexpr std::int32_t Frames = 20;
constexpr std::int32_t FirstFitLag = 2, LastFitLag = 17;

struct Fixture {
  std::vector<std::int64_t> types;                            // of bead i
  std::function<Position(std::size_t i, std::int32_t k)> at;  // bead i in frame k
};

// Sylvester's Hadamard matrix of order 32: over rows 0 to 31, two
// different columns' products average to 0.
double hadamard(std::size_t row, std::size_t column) {
  return std::popcount(row & column) % 2 ? -1.0 : 1.0;
}

// Bead i < 32 steps by ±s along x, column j + 1 giving step j, so that the
// 32 beads' mean MSD is exactly s² L. With a rattle h it also sits at 0 or
// h along y, column k + 1 giving frame k, which adds h²/2 from lag 1 on.
Position walker(std::size_t i, std::int32_t k, double s, double h = 0) {
  double x = 50 * s;
  for (std::int32_t j = 0; j < k; ++j) x += s * hadamard(i, std::size_t(j) + 1);
  return {x, 1 + h * (1 + hadamard(i, std::size_t(k) + 1)) / 2, 1};
}

void write(const fs::path& prefix, const Fixture& f) {
  msd::test::writeFrameSeries(prefix, Frames, 100, [&](std::int32_t k) {
    std::vector<msd::test::RecordText> records;
    for (std::size_t i = 0; i < f.types.size(); ++i) {
      records.push_back({.id = std::int64_t(i) + 1, .type = f.types[i], .position = f.at(i, k)});
    }
    return msd::test::frameText({.bounds = "0 100000\n0 100000\n0 100000\n", .step = 100 * k}, records);
  });
}

std::vector<std::string> runArgs(std::vector<std::string> options, const Fixture& f,
                                 const std::string& name) {
  options.insert(options.end(), {"f.", name, std::to_string(Frames), std::to_string(f.types.size()), "100"});
  return options;
}

double lsSlope(const std::vector<double>& x, const std::vector<double>& y) {
  double mx = 0, my = 0;
  for (std::size_t j = 0; j < x.size(); ++j) mx += x[j] / double(x.size()), my += y[j] / double(y.size());
  double sxy = 0, sxx = 0;
  for (std::size_t j = 0; j < x.size(); ++j) sxy += (x[j] - mx) * (y[j] - my), sxx += (x[j] - mx) * (x[j] - mx);
  return sxy / sxx;
}

// The fit over all beads as its definition has it, by brute force from
// the positions: each bead's MSD over every origin, its least-squares
// slope over the window, D their mean / 6 with the t interval, and alpha
// the log-log slope of the mean MSD over the window's lags of MSD > 0.
struct Fit {
  double D, half, alpha;
};

Fit reference(const Fixture& f, double tQuantile) {
  const std::size_t beads = f.types.size();
  std::vector<double> times, slopes, mean(std::size_t{LastFitLag} + 1, 0.0);
  for (std::int32_t L = FirstFitLag; L <= LastFitLag; ++L) times.push_back(L);
  for (std::size_t i = 0; i < beads; ++i) {
    std::vector<double> msd;
    for (std::int32_t L = FirstFitLag; L <= LastFitLag; ++L) {
      double sum = 0;
      for (std::int32_t k = 0; k + L < Frames; ++k) {
        const Position a = f.at(i, k), b = f.at(i, k + L);
        for (int d = 0; d < 3; ++d) sum += (b[d] - a[d]) * (b[d] - a[d]);
      }
      msd.push_back(sum / (Frames - L));
      mean[std::size_t(L)] += msd.back() / double(beads);
    }
    slopes.push_back(lsSlope(times, msd));
  }
  double D = 0, squares = 0;
  for (const double s : slopes) D += s / double(beads);
  for (const double s : slopes) squares += (s - D) * (s - D);
  std::vector<double> logT, logM;
  for (std::int32_t L = FirstFitLag; L <= LastFitLag; ++L) {
    if (mean[std::size_t(L)] > 0) logT.push_back(std::log(L)), logM.push_back(std::log(mean[std::size_t(L)]));
  }
  return {D / 6, tQuantile * std::sqrt(squares / double(beads - 1) / double(beads)) / 6,
          lsSlope(logT, logM)};
}

// A number as printed: its significant digits and the place of its last.
struct Printed {
  double value;
  int digits;
  int lastPlace;
  bool exponent;
};

Printed printed(const std::string& text) {
  const auto e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  const auto point = mantissa.find('.');
  const int decimals = point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
  std::string digits;
  for (const char c : mantissa) {
    if (std::isdigit(static_cast<unsigned char>(c)) && (c != '0' || !digits.empty())) digits += c;
  }
  return {std::stod(text), int(digits.size()),
          (e == std::string::npos ? 0 : std::stoi(text.substr(e + 1))) - decimals,
          e != std::string::npos};
}

// "X ± Y": Y is the half-width to two significant digits and X is D to the
// same place (at least one digit, at most 17), in fixed decimals down to
// the fifth and in exponent form past it; a zero half-width is "± 0". A
// width of rounding alone no reference can repeat: it need only be tiny.
void expectRounded(const std::string& x, const std::string& y, double D, double half,
                   bool roundingWidth) {
  SCOPED_TRACE("D = " + x + " ± " + y);
  const Printed d = printed(x), h = printed(y);
  if (half == 0) {
    EXPECT_EQ(y, "0");
    EXPECT_NEAR(d.value, D, 5e-6 * std::fabs(D));
    return;
  }
  EXPECT_EQ(h.digits, 2);
  if (roundingWidth) {
    EXPECT_LT(h.value, 1e-12 * std::fabs(D));
  } else {
    EXPECT_LE(std::fabs(h.value - half), 0.5000001 * std::pow(10.0, h.lastPlace));
  }
  const bool fixed = h.lastPlace >= -5 && h.lastPlace <= 0 &&
                     std::floor(std::log10(std::fabs(D))) - h.lastPlace < 17;
  EXPECT_EQ(h.exponent, !fixed);
  EXPECT_EQ(d.exponent, !fixed);
  EXPECT_LE(d.digits, 17);
  if (d.digits < 17 && std::fabs(D) >= std::pow(10.0, h.lastPlace)) {
    EXPECT_EQ(d.lastPlace, h.lastPlace);
  }
  EXPECT_LE(std::fabs(d.value - D), 0.5000001 * std::pow(10.0, d.lastPlace) + 1e-15 * std::fabs(D));
}

// One kind of bead of a fixture, with its closed-form fit.
struct TypeFit {
  std::int64_t type;
  double D, alpha;
};

struct ReportCase {
  const char* name;
  Fixture fixture;
  double tQuantile;  // t(0.975, beads - 1)
  std::vector<TypeFit> types;
  bool roundingWidth = false;  // the slopes differ by rounding alone
};

// 32 walkers of type 1 (steps s) and 4 beads of type 2 moving at s, 2s,
// 3s, 4s: MSD s² t and m² s² t², whose least-squares slope over lags 2 to
// 17 is 19 m² s².
ReportCase walkersAndRunners(const char* name, double s) {
  std::vector<std::int64_t> types(32, 1);
  types.insert(types.end(), {2, 2, 2, 2});
  return {name,
          {types,
           [s](std::size_t i, std::int32_t k) {
             return i < 32 ? walker(i, k, s) : Position{1, 1 + s * double(i - 31) * k, 1};
           }},
          2.0301079282503429,
          {{1, s * s / 6, 1.0}, {2, 7.5 * s * s * 19 / 6, 2.0}}};
}

// Four beads moving at s (1 + i / 64): MSD m² s² t², slope 19 m² s², and
// an interval narrow beside D.
ReportCase runners(const char* name, double s) {
  return {name,
          {std::vector<std::int64_t>(4, 1),
           [s](std::size_t i, std::int32_t k) { return Position{1, 1 + s * (1 + double(i) / 64) * k, 1}; }},
          3.1824463052837086,
          {{1, (1 + 3.0 / 64 + 14.0 / 4 / 4096) * s * s * 19 / 6, 2.0}}};
}

// Beads that alternate between two places a apart: MSD a² at odd lags and
// 0 at even ones, whose slope over lags 2 to 17 is a² / 85; the log-log
// slope leaves out the zeros.
ReportCase alternating(const char* name, std::size_t beads, double a, double spread) {
  return {name,
          {std::vector<std::int64_t>(beads, 1),
           [=](std::size_t i, std::int32_t k) {
             return Position{1.1 + spread * double(i) + (k % 2 ? a : 0), 2, 3};
           }},
          beads == 4 ? 3.1824463052837086 : 12.706204736174694,
          {{1, a * a / 85 / 6, 0.0}},
          spread != 0};
}

TEST(ReportValues, DLineAndSummaryMatchTheFitTheirFixtureGives) {
  const ReportCase cases[] = {
      walkersAndRunners("fixed", 0.25),
      walkersAndRunners("small", 0.25 / 256),  // places past the fifth decimal
      walkersAndRunners("large", 0.25 * 256),  // places above the units
      runners("narrow", 0.25),
      runners("narrow and small", 0.25 / 1024),
      // Beads of different places: the slopes differ by rounding alone.
      alternating("rounding", 4, 0.3, 0.37),
      // The same places: the same slopes, no width at all.
      alternating("identical", 2, 0.5, 0),
  };
  const std::regex line(R"(D = (\S+) ± (\S+) length²/time \(95%\), window 2 to 17, alpha (\S+), (\d+) beads\n)");
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    write(folder.path() / "f.", c.fixture);
    const auto run = runMsd(runArgs({"--fit"}, c.fixture, "f"), folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Fit want = reference(c.fixture, c.tQuantile);
    const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(last, m, line)) << last;
    expectRounded(m[1], m[2], want.D, want.half, c.roundingWidth);
    EXPECT_NEAR(std::atof(m[3].str().c_str()), want.alpha, 0.005 + 1e-9) << "alpha " << m[3];
    EXPECT_NE(m[3], "undefined");
    EXPECT_EQ(std::stoul(m[4]), c.fixture.types.size());

    const auto j = nlohmann::json::parse(readFile(folder.path() / "MSD_f.json"));
    EXPECT_NEAR(j["D"].get<double>(), want.D, 1e-12 * std::fabs(want.D));
    ASSERT_TRUE(j["alpha"].is_number()) << j["alpha"];
    EXPECT_NEAR(j["alpha"].get<double>(), want.alpha, 1e-9);
    ASSERT_EQ(j["by_type"].size(), c.types.size());
    for (const TypeFit& t : c.types) {
      SCOPED_TRACE(t.type);
      const auto& of = j["by_type"][std::to_string(t.type)];
      ASSERT_TRUE(of["alpha"].is_number()) << of;
      EXPECT_NEAR(of["alpha"].get<double>(), t.alpha, 1e-9);
      EXPECT_NEAR(of["D"].get<double>(), t.D, 1e-12 * t.D);
    }
  }
}

// The time of lag L: DeltaT 100 steps of `timestep`.
double timeOf(std::int32_t L, double timestep) { return static_cast<double>(100 * L) * timestep; }

// The walkers' mean MSD is s² L + h²/2 exactly over the window, so every
// weighing of its lags gives the slope s² / (2 d dt) per time, frames dt
// apart; the GLS residuals vanish, so its quality Q is above 0.999 and
// warned of. Over x alone the rattle drops out.
TEST(ReportValues, GlsOfAnExactLineIsItsSlopeOverTimeAndWarnsOfItsQuality) {
  constexpr double S = 0.25, H = 1, Z = 1.959963984540054;
  struct Case {
    const char* timestep;
    const char* axes;
    int dims;
  };
  const Case cases[] = {{"0.01", "xyz", 3}, {"0.005", "xyz", 3}, {"0.03", "xy", 2}, {"0.005", "x", 1}};
  const Fixture f{std::vector<std::int64_t>(32, 1),
                  [](std::size_t i, std::int32_t k) { return walker(i, k, S, H); }};
  ScratchFolder folder;
  write(folder.path() / "f.", f);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "--timestep " << c.timestep << " --axes " << c.axes);
    const auto run = runMsd(
        runArgs({"--fit-method", "gls", "--timestep", c.timestep, "--axes", c.axes}, f, "f"), folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = nlohmann::json::parse(readFile(folder.path() / "MSD_f.json"));
    const double dt = timeOf(1, std::stod(c.timestep)), want = S * S / (2 * c.dims * dt);
    EXPECT_EQ(j["fit_from"].get<double>(), timeOf(FirstFitLag, std::stod(c.timestep)));
    EXPECT_EQ(j["fit_to"].get<double>(), timeOf(LastFitLag, std::stod(c.timestep)));
    const double D = j["D"];
    EXPECT_NEAR(D, want, 1e-9 * want);
    EXPECT_NEAR(j["by_type"]["1"]["D"].get<double>(), want, 1e-9 * want);
    ASSERT_TRUE(j["D_ci95"].is_array()) << j.dump();
    const double zk = Z * j["D_stderr"].get<double>() / D;
    ASSERT_LT(zk, 1);
    EXPECT_NEAR(j["D_ci95"][0].get<double>(), D / (1 + zk), 1e-12 * D);
    EXPECT_NEAR(j["D_ci95"][1].get<double>(), D / (1 - zk), 1e-12 * D);
    EXPECT_GT(j["quality"].get<double>(), 0.999);
    EXPECT_NE(run.err.find("msd: warning: the GLS fit's quality factor Q 1 is above 0.999: the residuals "
                           "are smaller than diffusion gives"),
              std::string::npos)
        << run.err;
  }
}

// --fit-method blocks against the blocks' fit as its definition has it,
// from the positions: 5 blocks of 12 frames, each block's mean MSD over
// its own origins fitted over the times of lags from the run's window's
// first (the first whose time reaches FROM, at least 2) to 9, D the
// blocks' mean / 2d, its standard error, and the t interval (4 degrees
// of freedom) on the blocks' cube roots, cubed back.
TEST(ReportValues, BlocksFitOverTheTimesOfTheirLags) {
  constexpr std::int32_t Count = 60, Beads = 6, PerBlock = 12, LastLag = 9;
  constexpr double T4 = 2.7764451051977987;  // t(0.975, 4)
  std::vector<std::vector<Position>> at(Count, std::vector<Position>(Beads));
  msd::SplitMix64 random{29};
  for (std::int32_t k = 0; k < Count; ++k) {
    for (std::size_t i = 0; i < Beads; ++i) {
      for (std::size_t a = 0; a < 3; ++a) {
        const double step = random.uniform();
        at[std::size_t(k)][i][a] = k == 0 ? 10 * step : at[std::size_t(k) - 1][i][a] + step - 0.5;
      }
    }
  }
  ScratchFolder folder;
  msd::test::writeFrameSeries(folder.path() / "b.", Count, 100, [&](std::int32_t k) {
    std::vector<msd::test::RecordText> records;
    for (std::size_t i = 0; i < Beads; ++i) {
      records.push_back({.id = std::int64_t(i) + 1, .position = at[std::size_t(k)][i], .image = std::nullopt});
    }
    return msd::test::frameText(
        {.columns = "id type xu yu zu", .bounds = msd::test::BoxOf10, .step = 100 * k}, records);
  });
  struct Case {
    const char* timestep;
    std::vector<std::string> window;  // --fit-window, or the default 10% to 90%
    std::string axes;
  };
  const Case cases[] = {
      {"0.005", {}, "xyz"},                          // from 2.95: lag 6
      {"0.005", {"--fit-window", "2.2:20"}, "xyz"},  // lag 5
      {"0.03", {"--fit-window", "0.5:100"}, "xy"},   // lag 1, below the blocks' 10%: lag 2
      {"0.01", {"--fit-window", "3.5:40"}, "xz"},    // lag 4
  };
  for (const Case& c : cases) {
    const double timestep = std::stod(c.timestep);
    const double from = c.window.empty() ? 0.1 * timeOf(Count - 1, timestep) : std::stod(c.window[1]);
    std::int32_t first = 0;
    while (timeOf(first, timestep) < from) ++first;
    first = std::max(first, 2);
    SCOPED_TRACE(::testing::Message() << "timestep " << c.timestep << " axes " << c.axes << " lags " << first
                                      << " to " << LastLag);
    const auto on = [&](std::size_t a) { return c.axes.find(char('x' + a)) != std::string::npos; };
    const double dims = double(c.axes.size());
    std::vector<double> d;
    for (std::int32_t b = 0; b < 5; ++b) {
      std::vector<double> x, y;
      for (std::int32_t L = first; L <= LastLag; ++L) {
        double mean = 0;
        for (std::size_t i = 0; i < Beads; ++i) {
          double sum = 0;
          for (std::int32_t k = b * PerBlock; k + L < (b + 1) * PerBlock; ++k) {
            for (std::size_t a = 0; a < 3; ++a) {
              const double dx = at[std::size_t(k + L)][i][a] - at[std::size_t(k)][i][a];
              if (on(a)) sum += dx * dx;
            }
          }
          mean += sum / (PerBlock - L) / Beads;
        }
        x.push_back(timeOf(L, timestep));
        y.push_back(mean);
      }
      d.push_back(lsSlope(x, y) / (2 * dims));
    }
    double D = 0, root = 0;
    for (const double v : d) D += v / 5, root += std::cbrt(v) / 5;
    double squares = 0, rootSquares = 0;
    for (const double v : d) {
      squares += (v - D) * (v - D);
      rootSquares += (std::cbrt(v) - root) * (std::cbrt(v) - root);
    }
    const double half = T4 * std::sqrt(rootSquares / 4 / 5);

    auto options = c.window;
    options.insert(options.end(), {"--fit-method", "blocks", "--timestep", c.timestep, "--axes", c.axes, "b.",
                                   "b", std::to_string(Count), std::to_string(Beads), "100"});
    const auto run = runMsd(options, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = nlohmann::json::parse(readFile(folder.path() / "MSD_b.json"));
    EXPECT_EQ(j["fit_lags"], nlohmann::json::array({first, LastLag}));
    EXPECT_EQ(j["fit_from"].get<double>(), timeOf(first, timestep));
    EXPECT_EQ(j["fit_to"].get<double>(), timeOf(LastLag, timestep));
    EXPECT_NEAR(j["D"].get<double>(), D, 1e-9 * D);
    EXPECT_NEAR(j["D_stderr"].get<double>(), std::sqrt(squares / 4 / 5), 1e-9 * D);
    ASSERT_TRUE(j["D_ci95"].is_array()) << j.dump();
    EXPECT_NEAR(j["D_ci95"][0].get<double>(), std::pow(root - half, 3), 1e-9 * D);
    EXPECT_NEAR(j["D_ci95"][1].get<double>(), std::pow(root + half, 3), 1e-9 * D);
  }
}

// Beads that barely move off their place: the FFT's rounding leaves tiny
// negative sums at the even lags, which a squared distance cannot have.
TEST(ReportValues, FftTableHasNoNegativeMsd) {
  const ReportCase c = alternating("rounding", 4, 0.3, 0.37);
  ScratchFolder folder;
  write(folder.path() / "f.", c.fixture);
  const auto run = runMsd(runArgs({"--method", "fft"}, c.fixture, "f"), folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream table(readFile(folder.path() / "MSD_f"));
  int cells = 0;
  for (std::string cell; table >> cell; ++cells) EXPECT_GE(std::stod(cell), 0.0) << cell;
  EXPECT_EQ(cells, Frames * 6);
}

// The points of the first polyline whose attributes hold `marker`, as
// pairs of pixels.
std::vector<std::array<double, 2>> polyline(const std::string& svg, const std::string& marker) {
  const std::string key = "<polyline points=\"";
  for (auto at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
    const auto from = at + key.size(), to = svg.find('"', from);
    if (svg.substr(to, svg.find("/>", to) - to).find(marker) == std::string::npos) continue;
    std::istringstream text(svg.substr(from, to - from));
    std::vector<std::array<double, 2>> points;
    for (std::string point; text >> point;) {
      points.push_back({std::stod(point), std::stod(point.substr(point.find(',') + 1))});
    }
    return points;
  }
  return {};
}

// pixel = offset + scale log10(v), fitted to pairs; the worst miss in pixels.
struct Axis {
  double offset, scale, worst;
  double at(double v) const { return offset + scale * std::log10(v); }
  double value(double pixel) const { return std::pow(10.0, (pixel - offset) / scale); }
};

Axis axisOf(const std::vector<double>& values, const std::vector<double>& pixels) {
  std::vector<double> logs;
  for (const double v : values) logs.push_back(std::log10(v));
  Axis a{0, lsSlope(logs, pixels), 0};
  for (std::size_t j = 0; j < logs.size(); ++j) a.offset += (pixels[j] - a.scale * logs[j]) / double(logs.size());
  for (std::size_t j = 0; j < logs.size(); ++j) a.worst = std::max(a.worst, std::fabs(a.at(values[j]) - pixels[j]));
  return a;
}

// The plot of walkers that rattle, mean MSD 0.25 t + 0.5, alone and beside
// beads that never move, under a name an XML text must escape.
TEST(ReportValues, PlotIsOnItsAxesAndTheFitLineOnItsMean) {
  struct Case {
    std::string name;
    std::size_t still;        // beads of type 2 that never move
    double slope, intercept;  // of the mean over all beads
  };
  const Case cases[] = {{"walk", 0, 0.25, 0.5}, {"a<b&c", 8, 0.2, 0.4}};
  const bool render = std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int64_t> types(32, 1);
    types.resize(32 + c.still, 2);
    const Fixture f{types, [](std::size_t i, std::int32_t k) {
                      return i < 32 ? walker(i, k, 0.5, 1) : Position{3, 3, 3};
                    }};
    ScratchFolder folder;
    write(folder.path() / "f.", f);
    const auto run = runMsd(runArgs({"--fit", "--plot"}, f, c.name), folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path file = folder.path() / ("MSD_" + c.name + ".svg");
    const std::string svg = readFile(file);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    if (render) {
      const std::string command = "rsvg-convert -o '" + (folder.path() / "plot.png").string() + "' '" +
                                  file.string() + "' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << "rsvg-convert rejected the SVG";
    }

    // The walkers' curve, at lags 1 to 19: time to the right, MSD up (the
    // SVG's y grows downwards), each point where its axes put it.
    const auto curve = polyline(svg, "stroke=\"#1f77b4\"");
    ASSERT_EQ(curve.size(), std::size_t{Frames - 1});
    std::vector<double> t, msd, px, py;
    for (std::int32_t L = 1; L < Frames; ++L) {
      t.push_back(L);
      msd.push_back(0.25 * L + 0.5);
      px.push_back(curve[std::size_t(L) - 1][0]);
      py.push_back(curve[std::size_t(L) - 1][1]);
    }
    const Axis x = axisOf(t, px), y = axisOf(msd, py);
    EXPECT_GT(x.scale, 0);
    EXPECT_LT(y.scale, 0);
    EXPECT_LT(x.worst, 0.01);
    EXPECT_LT(y.worst, 0.01);

    // The dashed fit line runs over the window, on the mean MSD's line.
    const auto fit = polyline(svg, "stroke-dasharray=\"8 5\"");
    ASSERT_GE(fit.size(), 2u);
    EXPECT_NEAR(fit.front()[0], x.at(FirstFitLag), 0.01);
    EXPECT_NEAR(fit.back()[0], x.at(LastFitLag), 0.01);
    for (const auto& p : fit) {
      EXPECT_NEAR(p[1], y.at(c.slope * x.value(p[0]) + c.intercept), 0.02) << p[0] << "," << p[1];
    }
  }
}

}  // namespace
