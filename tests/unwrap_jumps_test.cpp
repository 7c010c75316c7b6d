// --unwrap jumps: positions without image counts unwrapped by the
// displacements between frames, on runs of a real engine (tests/data/layouts)
// and on small frames that show the half-box bound.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "frame_builder.h"
#include "msd_tables.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::table;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Layouts = fs::path(MSD_TEST_DATA) / "layouts";

using Table = std::vector<std::vector<double>>;

// The largest relative difference of the bead and mean columns (the time
// column left out), where want is not 0.
double worstDifference(const Table& got, const Table& want) {
  EXPECT_EQ(got.size(), want.size());
  double worst = 0;
  for (std::size_t r = 0; r < std::min(got.size(), want.size()); ++r) {
    EXPECT_EQ(got[r].size(), want[r].size()) << "row " << r;
    for (std::size_t c = 1; c < std::min(got[r].size(), want[r].size()); ++c) {
      const double scale = std::max(std::fabs(want[r][c]), 1e-300);
      worst = std::max(worst, std::fabs(got[r][c] - want[r][c]) / scale);
    }
  }
  return worst;
}

struct RunResult {
  msd::testing::ProcessResult process;
  Table msd;
};

RunResult run(std::vector<std::string> args, const fs::path& folder) {
  RunResult r{runMsd(args, folder), {}};
  if (r.process.status == 0) r.msd = table(readFile(folder / "MSD_out"));
  return r;
}

// The displacement scheme computed here from the frames' text, id type x y z
// (with ix iy iz where the ATOMS line names them) in an orthogonal box, and
// each bead's MSD from it: the MSD table's bead columns, with the mean last.
// With image counts, d = w(k+1) - w(k) + L (i(k+1) - i(k)) in the later
// frame's box; without, the minimum image of d.
Table schemeMsd(const fs::path& prefix, int frames, int beads, int DeltaT) {
  std::vector<std::vector<std::array<double, 3>>> u(static_cast<std::size_t>(frames));
  std::vector<std::array<double, 3>> previous(static_cast<std::size_t>(beads));
  std::vector<std::array<long, 3>> previousImages(static_cast<std::size_t>(beads));
  for (int k = 0; k < frames; ++k) {
    std::ifstream in(prefix.string() + std::to_string(k * DeltaT));
    std::string line;
    for (int l = 0; l < 5; ++l) std::getline(in, line);
    double L[3];
    for (double& length : L) {
      double lo, hi;
      in >> lo >> hi;
      length = hi - lo;
    }
    std::getline(in, line);
    std::getline(in, line);  // ITEM: ATOMS
    const bool counted = line.find(" ix iy iz") != std::string::npos;
    std::vector<std::array<double, 3>> w(static_cast<std::size_t>(beads));
    std::vector<std::array<long, 3>> images(static_cast<std::size_t>(beads));
    for (long id, type; in >> id >> type;) {
      std::array<double, 3> p;
      std::array<long, 3> n{};
      in >> p[0] >> p[1] >> p[2];
      if (counted) in >> n[0] >> n[1] >> n[2];
      if (id <= beads) {
        w[static_cast<std::size_t>(id - 1)] = p;
        images[static_cast<std::size_t>(id - 1)] = n;
      }
    }
    u[static_cast<std::size_t>(k)] = w;
    for (std::size_t i = 0; k > 0 && i < w.size(); ++i) {
      for (int a = 0; a < 3; ++a) {
        const double d = w[i][a] - previous[i][a];
        const double crossed = static_cast<double>(images[i][a] - previousImages[i][a]);
        u[static_cast<std::size_t>(k)][i][a] =
            counted ? u[static_cast<std::size_t>(k - 1)][i][a] + (d + L[a] * crossed)
                    : u[static_cast<std::size_t>(k - 1)][i][a] + d - L[a] * std::floor(d / L[a] + 0.5);
      }
    }
    previous = w;
    previousImages = images;
  }
  Table rows(static_cast<std::size_t>(frames));
  for (int lag = 0; lag < frames; ++lag) {
    double mean = 0;
    for (int i = 0; i < beads; ++i) {
      double sum = 0;
      for (int t = 0; t + lag < frames; ++t) {
        for (int a = 0; a < 3; ++a) {
          const double d = u[static_cast<std::size_t>(t + lag)][static_cast<std::size_t>(i)][a] -
                           u[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)][a];
          sum += d * d;
        }
      }
      rows[static_cast<std::size_t>(lag)].push_back(sum / (frames - lag));
      mean += sum / (frames - lag);
    }
    rows[static_cast<std::size_t>(lag)].insert(rows[static_cast<std::size_t>(lag)].begin(), 0.0);
    rows[static_cast<std::size_t>(lag)].push_back(mean / beads);
  }
  return rows;
}

// The table prints six significant digits.
constexpr double PrintPrecision = 2e-5;

// Under a constant box, the jumps give the unwrapped frames' MSD: x y z
// alone, and xs ys zs in a tilted box (its image counts left unread).
TEST(UnwrapJumps, WrappedFramesGiveTheUnwrappedFramesMsd) {
  const std::pair<const char*, const char*> cases[] = {
      {"mixture/wrapped-only/t.", "mixture/unwrapped/t."},
      {"mixture/atom/t.", "mixture/unwrapped/t."},
      {"tilted/atom/t.", "tilted/unwrapped/t."},
      {"tilted/images/t.", "tilted/unwrapped/t."},
  };
  for (const auto& [wrapped, unwrapped] : cases) {
    SCOPED_TRACE(wrapped);
    ScratchFolder a, b;
    const RunResult got = run({"--unwrap", "jumps", (Layouts / wrapped).string(), "out", "21", "256", "100"},
                        a.path());
    const RunResult want = run({(Layouts / unwrapped).string(), "out", "21", "256", "100"}, b.path());
    ASSERT_EQ(got.process.status, 0) << got.process.err;
    ASSERT_EQ(want.process.status, 0) << want.process.err;
    EXPECT_EQ(got.process.err, "");
    ASSERT_EQ(got.msd.size(), 21u);
    EXPECT_GT(want.msd[20].back(), 1.0);  // the beads cross the box
    EXPECT_LT(worstDifference(got.msd, want.msd), 2e-4);  // what the dumps print
  }
}

// The box-change warnings, by what helps.
const std::string FluctuatingCounts =
    "the box changes between frames: positions unwrapped with image counts carry its "
    "fluctuations into the MSD; --unwrap jumps removes that bias";
const std::string FluctuatingUnwrapped =
    "the box changes between frames: the engine's unwrapped columns (xu yu zu) carry its "
    "fluctuations into the MSD, and --unwrap jumps keeps them as they are; to remove that bias, "
    "dump x y z ix iy iz (or wrapped x y z) and give --unwrap jumps";
const std::string Deforms =
    "the box deforms between frames (its tilt alone, or steadily, as fix deform makes it), which "
    "biases neither way of unwrapping: ";
const std::string CountsWay = "place each image with the box of its frame, following the deformation";
const std::string JumpsWay =
    "adds each move in the box of the frame it ends in, keeping the flow at the height the bead was "
    "wrapped at";
const std::string Choose = "; choose the one your analysis needs";
const std::string DeformedCounts =
    Deforms + "image counts, used here, " + CountsWay + "; --unwrap jumps instead " + JumpsWay + Choose;
const std::string DeformedUnwrapped = Deforms +
                                      "the engine's unwrapped columns (xu yu zu), used here as they "
                                      "are, " +
                                      CountsWay + "; --unwrap jumps on x y z ix iy iz instead " +
                                      JumpsWay + Choose;
const std::string DeformedJumps = Deforms + "--unwrap jumps, used here, " + JumpsWay +
                                  "; image counts (x y z ix iy iz without --unwrap jumps) instead " +
                                  CountsWay + Choose;

// One bead in boxes from 0 to L per axis with tilts xy xz yz, frame by
// frame, dumped in three layouts with and without --unwrap jumps: the
// warning names what helps for the layout and how the box changes.
TEST(UnwrapJumps, BoxChangeWarningGivesTheAdviceThatHelps) {
  struct Box {
    double L, xy;
  };
  const std::vector<Box> fixed{{10, 0}, {10, 0}, {10, 0}};
  const std::vector<Box> barostat{{10, 0}, {10.2, 0}, {10.1, 0}};
  const std::vector<Box> stretched{{10, 0}, {10.1, 0}, {10.2, 0}};
  const std::vector<Box> wobbling{{10, 0}, {10.1, 0}, {10.2001, 0}};
  const std::vector<Box> growing{{10, 0}, {11, 0}, {12.1, 0}};  // by a constant factor
  const std::vector<Box> sheared{{10, 0}, {10, 0.5}, {10, 1}};
  const std::vector<Box> flipped{{10, 0}, {10, 4.5}, {10, -4.5}};  // past half the box, flipped
  const std::vector<Box> shearedNpt{{10, 0}, {10.2, 0.5}, {10.1, 1}};
  const std::vector<Box> twoFrames{{10, 0}, {10.1, 0}};
  const char* counts = "id type x y z ix iy iz";
  const char* unwrapped = "id type xu yu zu";
  const char* wrapped = "id type x y z";
  struct Case {
    const char* columns;
    const std::vector<Box>* boxes;
    bool jumps;
    const std::string* warning;  // null: none
  };
  const Case cases[] = {
      {counts, &fixed, false, nullptr},
      {counts, &fixed, true, nullptr},
      {unwrapped, &fixed, false, nullptr},
      {counts, &barostat, false, &FluctuatingCounts},
      {counts, &barostat, true, nullptr},
      {wrapped, &barostat, true, nullptr},
      {unwrapped, &barostat, false, &FluctuatingUnwrapped},
      {unwrapped, &barostat, true, &FluctuatingUnwrapped},
      {counts, &wobbling, false, &FluctuatingCounts},
      {counts, &shearedNpt, false, &FluctuatingCounts},
      // Two frames cannot show a steady change.
      {counts, &twoFrames, false, &FluctuatingCounts},
      {counts, &stretched, false, &DeformedCounts},
      {counts, &stretched, true, &DeformedJumps},
      {wrapped, &growing, true, &DeformedJumps},
      {unwrapped, &stretched, true, &DeformedUnwrapped},
      {counts, &sheared, false, &DeformedCounts},
      {unwrapped, &sheared, false, &DeformedUnwrapped},
      {counts, &flipped, true, &DeformedJumps},
      {wrapped, &sheared, true, &DeformedJumps},
  };
  for (const Case& c : cases) {
    std::string boxes;
    for (const Box& b : *c.boxes) boxes += std::to_string(b.L) + "/" + std::to_string(b.xy) + " ";
    SCOPED_TRACE(std::string(c.columns) + (c.jumps ? " jumps " : " ") + boxes);
    ScratchFolder folder;
    const bool images = std::string(c.columns).find("ix") != std::string::npos;
    const auto frames = static_cast<std::int32_t>(c.boxes->size());
    msd::test::writeFrameSeries(folder.path() / "f.", frames, 100, [&](std::int32_t k) {
      const Box& b = (*c.boxes)[static_cast<std::size_t>(k)];
      const bool tilted = c.boxes == &sheared || c.boxes == &flipped || c.boxes == &shearedNpt;
      // The engine's bounding box of a tilted one: xlo - min(0, xy) to xhi + max(0, xy).
      const std::string L = std::to_string(b.L);
      const std::string bounds =
          tilted ? std::to_string(std::min(0.0, b.xy)) + " " + std::to_string(b.L + std::max(0.0, b.xy)) +
                       " " + std::to_string(b.xy) + "\n0 " + L + " 0\n0 " + L + " 0\n"
                 : "0 " + L + "\n0 " + L + "\n0 " + L + "\n";
      msd::test::FrameHeaderText header{.columns = c.columns,
                                        .box = tilted ? "xy xz yz pp pp pp" : "pp pp pp",
                                        .bounds = bounds,
                                        .step = 100 * k};
      msd::test::RecordText bead{.position = {1 + 0.1 * k, 2, 3}};
      if (!images) bead.image = std::nullopt;
      return msd::test::frameText(header, {bead});
    });
    std::vector<std::string> args{"f.", "o", std::to_string(frames), "1", "100"};
    if (c.jumps) args.insert(args.begin(), {"--unwrap", "jumps"});
    const auto r = runMsd(args, folder.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.warning ? "msd: " + *c.warning + "\n" : "");
    // Kept under -q, which quiets only the log.
    args.insert(args.begin(), "-q");
    EXPECT_EQ(runMsd(args, folder.path()).err, c.warning ? "msd: " + *c.warning + "\n" : "");
  }
}

// Under a barostat the box shrinks: the jumps give the displacement
// scheme's MSD, from x y z alone and from frames with image counts alike
// (to the bit, while no bead moves half a box), and the image counts' MSD
// differs from it, with the warning. Frames 500 steps apart move beads
// past the bound: only the image counts' changes unwrap them.
TEST(UnwrapJumps, ChangingBoxGivesTheDisplacementSchemeAndWarnsWithout) {
  const fs::path npt = Layouts / "npt";
  const Table scheme = schemeMsd(npt / "wrapped-only" / "t.", 21, 256, 50);
  ASSERT_LT(worstDifference(schemeMsd(npt / "images" / "t.", 21, 256, 50), scheme), 1e-12);
  std::string bytes;
  for (const char* folder : {"wrapped-only/t.", "images/t."}) {
    SCOPED_TRACE(folder);
    ScratchFolder scratch;
    const RunResult got =
        run({"--unwrap", "jumps", (npt / folder).string(), "out", "21", "256", "50"}, scratch.path());
    ASSERT_EQ(got.process.status, 0) << got.process.err;
    EXPECT_EQ(got.process.err, "");
    EXPECT_LT(worstDifference(got.msd, scheme), PrintPrecision);
    const std::string table = readFile(scratch.path() / "MSD_out");
    if (!bytes.empty()) {
      EXPECT_EQ(table, bytes);
    }
    bytes = table;
  }
  {
    ScratchFolder scratch;
    const RunResult sparse = run(
        {"--unwrap", "jumps", (npt / "images/t.").string(), "out", "3", "256", "500"}, scratch.path());
    ASSERT_EQ(sparse.process.status, 0) << sparse.process.err;
    EXPECT_EQ(sparse.process.err, "");
    EXPECT_LT(worstDifference(sparse.msd, schemeMsd(npt / "images" / "t.", 3, 256, 500)),
              PrintPrecision);
    const RunResult refused = run(
        {"--unwrap", "jumps", (npt / "wrapped-only/t.").string(), "out", "3", "256", "500"},
        scratch.path());
    EXPECT_EQ(refused.process.status, 1);
    EXPECT_NE(refused.process.err.find("of the box along"), std::string::npos) << refused.process.err;
  }
  // The engine's xu yu zu are kept as they are under --unwrap jumps: the
  // bias stays, and so does the warning, with the advice that helps.
  const std::pair<std::vector<std::string>, std::string> biased[] = {
      {{"images/t."}, FluctuatingCounts},
      {{"unwrapped/t."}, FluctuatingUnwrapped},
      {{"--unwrap", "jumps", "unwrapped/t."}, FluctuatingUnwrapped},
  };
  for (auto [args, warning] : biased) {
    SCOPED_TRACE(args.back());
    args.back() = (npt / args.back()).string();
    for (const char* a : {"out", "21", "256", "50"}) args.push_back(a);
    ScratchFolder scratch;
    const RunResult images = run(args, scratch.path());
    ASSERT_EQ(images.process.status, 0) << images.process.err;
    EXPECT_EQ(images.process.err, "msd: " + warning + "\n");
    const double jumps = scheme[20].back(), counted = images.msd[20].back();
    EXPECT_GT(std::fabs(jumps - counted) / counted, 0.05) << jumps << " " << counted;
  }
  // A constant box gives no warning.
  ScratchFolder scratch;
  const RunResult constant =
      run({(Layouts / "mixture/standard/t.").string(), "out", "21", "256", "100"}, scratch.path());
  EXPECT_EQ(constant.process.err, "");
}

// Bead 2 moves along y between frames 0 and 1 of a box 10 long (tilted:
// yz = 3, so a move along z shifts y too; or xz = 4.5, so it shifts x);
// within the bound it is unwrapped across the boundary, at the bound it is
// refused with the frames named.
TEST(UnwrapJumps, MovesNearHalfTheBoxAreRefused) {
  struct Case {
    const char* columns;
    const char* box;
    const char* bounds;
    std::array<double, 3> from, to;
    const char* message;  // empty: accepted, with a squared displacement of `moved`
    double moved;
  };
  const char* tilted = "0 10 0\n0 13 0\n0 10 3\n";
  const char* tiltedXz = "0 14.5 0\n0 10 4.5\n0 10 0\n";
  const Case cases[] = {
      {"id type x y z", "pp pp pp", msd::test::BoxOf10.c_str(), {1, 9.5, 1}, {1, 0.5, 1}, "", 1.0},
      {"id type x y z", "pp pp pp", msd::test::BoxOf10.c_str(), {1, 8.0, 1}, {1, 1.9, 1}, "", 3.9 * 3.9},
      {"id type x y z", "pp pp pp", msd::test::BoxOf10.c_str(), {1, 8.0, 1}, {1, 2.0, 1},
       "msd: f.100: bead 2 moved 0.40 of the box along y since f.0 (--unwrap jumps takes at most "
       "0.4): write frames more often, or dump ix iy iz\n", 0},
      // Image counts count the crossings: the same move is taken as it is.
      {"id type x y z ix iy iz", "pp pp pp", msd::test::BoxOf10.c_str(), {1, 1, 1}, {1, 1, 5.5},
       "", 4.5 * 4.5},
      // Across the top in z of the tilted box: the wrap takes yz = 3 off y.
      {"id type x y z", "xy xz yz pp pp pp", tilted, {1, 5, 9.5}, {1, 2.5, 0.5}, "", 1.0 + 0.25},
      // Fractional y is (dy - yz sz) / Ly = (-6 + 2.7) / 10: no wrap in y,
      // though dy alone is more than half Ly.
      {"id type x y z", "xy xz yz pp pp pp", tilted, {1, 8, 9.5}, {1, 2, 0.5}, "", 9.0 + 1.0},
      {"id type xs ys zs", "xy xz yz pp pp pp", tilted, {0.1, 0.5, 0.95}, {0.1, 0.8, 0.05}, "",
       // s moves by (0, 0.3, 0.1): (0, 0.3 Ly + 0.1 yz, 0.1 Lz)
       3.3 * 3.3 + 1.0},
      {"id type x y z", "xy xz yz pp pp pp", tilted, {1, 1, 1}, {1, 5.5, 1},
       "msd: f.100: bead 2 moved 0.45 of the box along y since f.0 (--unwrap jumps takes at most "
       "0.4): write frames more often, or dump ix iy iz\n", 0},
      // Across the top in z: d = (-4.5, 0, -9), fractional x
      // (-4.5 - xz sz) / Lx = -0.045, and the wrap takes xz off x too.
      {"id type x y z", "xy xz yz pp pp pp", tiltedXz, {5, 5, 9.5}, {0.5, 5, 0.5}, "", 1.0},
      // Across the bottom with a move of 1 along x: d = (5.5, 0, 9), fractional
      // x (5.5 - 4.05) / 10, though dx alone is more than half Lx.
      {"id type x y z", "xy xz yz pp pp pp", tiltedXz, {1, 5, 0.5}, {6.5, 5, 9.5}, "", 1.0 + 1.0},
      // Fractional x (4.6 - 4.5 * 0.04) / 10 = 0.442.
      {"id type x y z", "xy xz yz pp pp pp", tiltedXz, {1, 5, 5}, {5.6, 5, 5.4},
       "msd: f.100: bead 2 moved 0.44 of the box along x since f.0 (--unwrap jumps takes at most "
       "0.4): write frames more often, or dump ix iy iz\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.columns) + " " + c.box + " to " + std::to_string(c.to[0]) + " " +
                 std::to_string(c.to[1]));
    ScratchFolder folder;
    msd::test::FrameHeaderText header{.columns = c.columns, .box = c.box, .bounds = c.bounds};
    const bool images = std::string(c.columns).find("ix") != std::string::npos;
    const auto frame = [&](std::array<double, 3> p) {
      msd::test::RecordText first{.position = {0.5, 0.5, 0.5}}, second{.id = 2, .position = p};
      if (!images) first.image = second.image = std::nullopt;
      return msd::test::frameText(header, {first, second});
    };
    writeFile(folder.path() / "f.0", frame(c.from));
    header.step = 100;
    writeFile(folder.path() / "f.100", frame(c.to));
    const auto r = runMsd({"--unwrap", "jumps", "f.", "o", "2", "2", "100"}, folder.path());
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.status, *c.message ? 1 : 0);
    EXPECT_EQ(fs::exists(folder.path() / "MSD_o"), !*c.message);
    if (*c.message) continue;
    const Table t = table(readFile(folder.path() / "MSD_o"));
    ASSERT_EQ(t.size(), 2u);
    ASSERT_EQ(t[1].size(), 4u);
    EXPECT_NEAR(t[1][2], c.moved, 1e-5 * c.moved);
    EXPECT_EQ(t[1][1], 0.0);
  }
}

// With image counts in both frames their change counts the crossings, so a
// move of any length is taken as it is: d = w(k+1) - w(k) + H di, in the
// later frame's box (here Lx = Ly = Lz = 10; tilted xy = 1, xz = 0.5,
// yz = 3). Bead 2 moves; bead 1 stays, its counts unchanged.
TEST(UnwrapJumps, ImageCountsCountEveryCrossing) {
  struct Case {
    const char* label;
    const char* columns;  // of frame 1; frame 0 has "id type x y z ix iy iz"
    const char* box;
    const char* bounds;
    std::array<double, 3> from, to;
    std::array<std::int64_t, 3> fromImage, toImage;
    double moved;  // the squared displacement of bead 2
  };
  const char* tilted = "0 11.5 1\n0 13 0.5\n0 10 3\n";
  const char* box10 = msd::test::BoxOf10.c_str();
  const Case cases[] = {
      // 0.7 of the box along y: the minimum image would take -0.3.
      {"0.7 box", "id type x y z ix iy iz", "pp pp pp", box10, {1, 8, 1}, {1, 5, 1}, {0, 0, 0},
       {0, 1, 0}, 7.0 * 7.0},
      // 3.7 boxes along x, -2.4 along z.
      {"boxes", "id type x y z ix iy iz", "pp pp pp", box10, {1, 1, 5}, {8, 1, 1}, {0, 0, 0},
       {3, 0, -2}, 37.0 * 37.0 + 24.0 * 24.0},
      // A named layout, columns in any order, counts from a nonzero start.
      {"named", "iz vx x ix id y type z iy", "pp pp pp", box10, {1, 8, 1}, {1, 5, 1}, {4, -7, 2},
       {4, -6, 2}, 7.0 * 7.0},
      // H di = (10 - 2 + 0.5, -20 + 3, 10) added to (1, 2, 3).
      {"tilted", "id type x y z ix iy iz", "xy xz yz pp pp pp", tilted, {1, 1, 1}, {2, 3, 4},
       {0, 0, 0}, {1, -2, 1}, 9.5 * 9.5 + 15.0 * 15.0 + 13.0 * 13.0},
      // Scaled: s moves by (0.1, 0.2, 0.3), (1.35, 2.9, 3) in the box.
      {"scaled", "id type xs ys zs ix iy iz", "xy xz yz pp pp pp", tilted, {0.1, 0.1, 0.1},
       {0.2, 0.3, 0.4}, {0, 0, 0}, {1, -2, 1}, 9.85 * 9.85 + 14.1 * 14.1 + 13.0 * 13.0},
      // Frame 1 without counts: the minimum image, 8 to 1 a move of +3.
      {"one frame without", "id type x y z", "pp pp pp", box10, {1, 8, 1}, {1, 1, 1}, {0, 0, 0},
       {0, 5, 0}, 3.0 * 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    const bool scaled = std::string(c.columns).find("xs") != std::string::npos;
    msd::test::FrameHeaderText header{.columns = scaled ? "id type xs ys zs ix iy iz"
                                                        : "id type x y z ix iy iz",
                                      .box = c.box, .bounds = c.bounds};
    const msd::test::RecordText still{.position = {0.5, 0.5, 0.5}, .image = {{2, -1, 0}}};
    writeFile(folder.path() / "f.0",
              msd::test::frameText(header, {still, {.id = 2, .position = c.from, .image = c.fromImage}}));
    header.step = 100;
    header.columns = c.columns;
    header.count = 2;
    std::string later = header.text();
    const std::string named = c.columns;
    for (const auto& [id, p, n] :
         {std::tuple{1, still.position, *still.image}, std::tuple{2, c.to, c.toImage}}) {
      msd::test::RecordText record{.id = id, .position = p, .image = n};
      if (named.find("ix") == std::string::npos) record.image = std::nullopt;
      if (named == "iz vx x ix id y type z iy") {
        later += std::to_string(n[2]) + " 0.25 " + std::to_string(p[0]) + " " + std::to_string(n[0]) +
                 " " + std::to_string(id) + " " + std::to_string(p[1]) + " 1 " +
                 std::to_string(p[2]) + " " + std::to_string(n[1]) + "\n";
      } else {
        later += record.text();
      }
    }
    writeFile(folder.path() / "f.100", later);
    const auto r = runMsd({"--unwrap", "jumps", "f.", "o", "2", "2", "100"}, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Table t = table(readFile(folder.path() / "MSD_o"));
    ASSERT_EQ(t.size(), 2u);
    ASSERT_EQ(t[1].size(), 4u);
    EXPECT_EQ(t[1][1], 0.0);
    EXPECT_NEAR(t[1][2], c.moved, 1e-5 * c.moved);
  }
}

// Image counts that cannot count crossings stop the run, naming the frame:
// counts that are not 32-bit whole numbers, and counts that wrap (10 bits).
TEST(UnwrapJumps, ImageCountsThatCannotCountAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.5 0 0", "msd: f.100:11: image counts of bead 2 are not whole numbers within 32 bits\n"},
      {"0 3000000000 0",
       "msd: f.100:11: image counts of bead 2 are not whole numbers within 32 bits\n"},
      {"0 0 -512",
       "msd: f.100: bead 2 jumps 1023 box lengths along z from the previous frame: image counts "
       "that wrap (10 bits, 511 to -512) give such jumps; dump xu yu zu instead\n"},
  };
  for (const auto& [images, message] : cases) {
    SCOPED_TRACE(images);
    ScratchFolder folder;
    msd::test::FrameHeaderText header{.bounds = msd::test::BoxOf10};
    const msd::test::RecordText still{.position = {0.5, 0.5, 0.5}};
    const msd::test::RecordText bead{.id = 2, .position = {1, 1, 9.5}, .image = {{0, 0, 511}}};
    writeFile(folder.path() / "f.0", msd::test::frameText(header, {still, bead}));
    header.step = 100;
    header.count = 2;
    writeFile(folder.path() / "f.100",
              header.text() + still.text() + "2 1 1 1 0.5 " + images + "\n");
    const auto r = runMsd({"--unwrap", "jumps", "f.", "o", "2", "2", "100"}, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
    EXPECT_FALSE(fs::exists(folder.path() / "MSD_o"));
  }
}

// Frames of a real run 1000 steps apart: beads move past the bound, which
// x y z alone cannot take; the image counts of the text and binary dumps
// (a constant box) give the image counts' own MSD, the same bytes from both.
TEST(UnwrapJumps, RealFramesFarApartUnwrapByTheirImageCounts) {
  const fs::path formats = fs::path(MSD_TEST_DATA) / "formats";
  ScratchFolder folder;
  const RunResult counted = run({(formats / "text" / "t.").string(), "out", "2", "256", "1000"},
                                folder.path());
  ASSERT_EQ(counted.process.status, 0) << counted.process.err;
  std::string bytes;
  for (const std::string& datain : {(formats / "text" / "t.").string(),
                                   (formats / "binary" / "t.*.bin").string()}) {
    SCOPED_TRACE(datain);
    const RunResult got = run({"--unwrap", "jumps", datain, "out", "2", "256", "1000"}, folder.path());
    ASSERT_EQ(got.process.status, 0) << got.process.err;
    EXPECT_EQ(got.process.err, "");
    EXPECT_LT(worstDifference(got.msd, counted.msd), 1e-12);
    EXPECT_GT(got.msd[1].back(), 1.0);
    const std::string table = readFile(folder.path() / "MSD_out");
    if (!bytes.empty()) {
      EXPECT_EQ(table, bytes);
    }
    bytes = table;
  }
  // Without the counts, the same frames are refused.
  for (const int k : {0, 1000}) {
    std::ifstream in(formats / "text" / ("t." + std::to_string(k)));
    std::string out, line;
    for (int l = 1; std::getline(in, line); ++l) {
      if (l == 9) line = "ITEM: ATOMS id type x y z";
      if (l > 9) line = line.substr(0, line.rfind(' ', line.rfind(' ', line.rfind(' ') - 1) - 1));
      out += line + "\n";
    }
    writeFile(folder.path() / ("w." + std::to_string(k)), out);
  }
  const RunResult refused = run({"--unwrap", "jumps", "w.", "out", "2", "256", "1000"}, folder.path());
  EXPECT_EQ(refused.process.status, 1);
  EXPECT_NE(refused.process.err.find("of the box along"), std::string::npos) << refused.process.err;
}

// The jumps depend on each bead's own cells only: any thread count and any
// split into bead blocks give the same bytes, with image counts too.
TEST(UnwrapJumps, ThreadsAndBeadBlocksGiveTheSameBytes) {
  for (const char* layout : {"wrapped-only", "images"}) {
    SCOPED_TRACE(layout);
    const std::string datain = (Layouts / "npt" / layout / "t.").string();
    const std::string frames = "21", DeltaT = "50";
    ScratchFolder folder;
    const auto at = [&](const std::vector<std::string>& extra, const char* threads) {
      std::vector<std::string> args = {"--unwrap", "jumps"};
      args.insert(args.end(), extra.begin(), extra.end());
      for (const std::string& w : {datain, std::string("out"), frames, std::string("256"), DeltaT}) {
        args.push_back(w);
      }
      const auto r = runMsd(args, folder.path(),
                            {std::string("MSD_THREADS=") + threads, "MSD_TIMING=1"});
      EXPECT_EQ(r.status, 0) << r.err;
      return r;
    };
    at({}, "1");
    const std::string serial = readFile(folder.path() / "MSD_out");
    for (const char* threads : {"2", "7"}) {
      at({}, threads);
      EXPECT_EQ(readFile(folder.path() / "MSD_out"), serial) << threads;
    }
    // The least limit the run takes reads the frames once per few beads.
    int low = 1024, high = 64 * 1024;
    while (high - low > 1) {
      const int middle = (low + high) / 2;
      const auto r = runMsd({"--unwrap", "jumps", "--memory-limit=" + std::to_string(middle) + "K",
                             datain, "probe", frames, "256", DeltaT},
                            folder.path(), {"MSD_THREADS=3"});
      (r.status == 0 ? high : low) = middle;
    }
    for (const int extra : {0, 5}) {
      const auto r = at({"--memory-limit=" + std::to_string(high + extra) + "K"}, "3");
      EXPECT_NE(r.err.find(" bead blocks"), std::string::npos) << r.err;
      EXPECT_EQ(readFile(folder.path() / "MSD_out"), serial) << high + extra;
    }
  }
}

// Of several moves past the bound the first in frame order, then axis,
// then bead is named, whatever the thread count, and with --remove-drift
// (each frame unwrapped whole, in chunks of beads) too. 1100 beads reach
// past one chunk of either.
TEST(UnwrapJumps, TheFirstLargeJumpIsNamed) {
  struct Move {
    int frame, bead;
    int axis;  // moved by 4.5, 0.45 of the box
  };
  struct Case {
    std::vector<Move> moves;  // a bead keeps its move in the frames after
    int frame, bead;
    char axis;
  };
  constexpr int Beads = 1100;
  const Case cases[] = {
      {{{1, 1, 1}, {1, 2, 0}}, 1, 2, 'x'},
      {{{1, 1, 1}, {1, 2, 1}}, 1, 1, 'y'},
      {{{1, 5, 1}, {1, 5, 0}}, 1, 5, 'x'},
      {{{1, 1, 1}, {1, 1030, 0}}, 1, 1030, 'x'},
      {{{1, 1, 2}, {1, 1030, 2}}, 1, 1, 'z'},
      {{{2, 1, 0}, {1, 1030, 2}}, 1, 1030, 'z'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bead) + c.axis);
    ScratchFolder folder;
    msd::test::writeFrameSeries(folder.path() / "f.", 3, 100, [&](std::int32_t k) {
      std::vector<msd::test::RecordText> records;
      for (int id = 1; id <= Beads; ++id) {
        msd::test::RecordText r{.id = id, .position = {1 + 0.5 * (id % 7), 1 + 0.5 * (id % 5),
                                                       1 + 0.5 * (id % 3)},
                                .image = std::nullopt};
        for (const Move& m : c.moves) {
          if (m.bead == id && m.frame <= k) r.position[static_cast<std::size_t>(m.axis)] += 4.5;
        }
        records.push_back(r);
      }
      return msd::test::frameText({.columns = "id type x y z", .bounds = msd::test::BoxOf10,
                                   .step = 100 * k},
                                  records);
    });
    const std::string message = "msd: f." + std::to_string(100 * c.frame) + ": bead " +
                                std::to_string(c.bead) + " moved 0.45 of the box along " + c.axis +
                                " since f." + std::to_string(100 * (c.frame - 1)) +
                                " (--unwrap jumps takes at most 0.4): write frames more often, or "
                                "dump ix iy iz\n";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--remove-drift", "all"}}) {
      for (const char* threads : {"1", "3"}) {
        std::vector<std::string> args = {"--unwrap", "jumps"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"f.", "o", "3", std::to_string(Beads), "100"});
        const auto r = runMsd(args, folder.path(), {std::string("MSD_THREADS=") + threads});
        EXPECT_EQ(r.status, 1) << options.size() << " " << threads;
        // A drift without masses is warned of before the frames are read.
        const std::string unweighed =
            options.empty() ? ""
                            : "msd: warning: --remove-drift weighs every bead the same (the centre of "
                              "geometry): the frames have no mass column and --masses gives none; give "
                              "--masses TYPE=M,... or dump a mass column\n";
        EXPECT_EQ(r.err, unweighed + message) << options.size() << " " << threads;
        EXPECT_FALSE(fs::exists(folder.path() / "MSD_o"));
      }
    }
  }
}

// Unwrapped columns are taken as they are beside ix iy iz, whose changes
// count no crossings (nor are they echoed as read); x y z beside the same
// counts take them. Bead 2 moves 2 along z while its iz goes up by 1.
TEST(UnwrapJumps, UnwrappedColumnsCountNoCrossings) {
  struct Case {
    const char* columns;
    const char* still;  // bead 1's fields after id and type
    const char* from;   // bead 2's, frames 0 and 1
    const char* to;
    const char* echo;  // the log's columns line
    double moved;      // bead 2's squared displacement
  };
  const Case cases[] = {
      {"id type xu yu zu ix iy iz", "0.5 0.5 0.5 0 0 0", "1 1 1 0 0 0", "1 1 3 0 0 1",
       "columns id type xu yu zu\n", 2.0 * 2.0},
      {"id type xsu ysu zsu ix iy iz", "0.05 0.05 0.05 0 0 0", "0.1 0.1 0.1 0 0 0",
       "0.1 0.1 0.3 0 0 1", "columns id type xsu ysu zsu\n", 2.0 * 2.0},
      {"id type ix iy iz x y z", "0 0 0 0.5 0.5 0.5", "0 0 0 1 1 1", "0 0 1 1 1 3",
       "columns id type x y z ix iy iz\n", 12.0 * 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    ScratchFolder folder;
    for (const int k : {0, 1}) {
      const msd::test::FrameHeaderText header{.count = 2, .columns = c.columns,
                                              .bounds = msd::test::BoxOf10, .step = 100 * k};
      writeFile(folder.path() / ("f." + std::to_string(100 * k)),
                header.text() + "1 1 " + c.still + "\n2 1 " + (k == 0 ? c.from : c.to) + "\n");
    }
    const auto r = runMsd({"--unwrap", "jumps", "f.", "o", "2", "2", "100"}, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::size_t echoes = 0;
    for (std::size_t at = r.out.find(c.echo); at != std::string::npos;
         at = r.out.find(c.echo, at + 1)) {
      ++echoes;
    }
    EXPECT_EQ(echoes, 2u) << r.out;
    const Table t = table(readFile(folder.path() / "MSD_o"));
    ASSERT_EQ(t.size(), 2u);
    ASSERT_EQ(t[1].size(), 4u);
    EXPECT_EQ(t[1][1], 0.0);
    EXPECT_NEAR(t[1][2], c.moved, 1e-9 * c.moved);
  }
}

}  // namespace
