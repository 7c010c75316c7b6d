// The layouts one engine wrote for one run: each must give the MSD of the
// run's unwrapped/ frames, bead by bead and lag by lag.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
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

// Runs msd on `datain` (relative to the layouts folder) in a scratch folder.
msd::testing::ProcessResult runOn(const std::string& datain, const fs::path& folder) {
  return runMsd({(Layouts / datain).string(), "out", "21", "256", "100"}, folder);
}

struct LayoutCase {
  const char* datain;     // frames, from tests/data/layouts
  const char* reference;  // the same run's unwrapped frames
  const char* error;      // empty: must match the reference
};

// One row per source of frames; a new source adds its row.
const LayoutCase Cases[] = {
    {"mixture/standard/t.", "mixture/unwrapped/t.", ""},
    {"mixture/atom/t.", "mixture/unwrapped/t.", ""},
    {"mixture/scaled-unwrapped/t.", "mixture/unwrapped/t.", ""},
    {"mixture/reordered/t.", "mixture/unwrapped/t.", ""},
    {"tilted/images/t.", "tilted/unwrapped/t.", ""},
    {"tilted/atom/t.", "tilted/unwrapped/t.", ""},
    {"mixture/wrapped-only/t.", "", ":9: no image counts (ix iy iz) for the wrapped positions x y z; "
                                    "dump xu yu zu or add ix iy iz, or give --unwrap jumps\n"},
};

TEST(Layouts, EveryLayoutGivesTheMsdOfItsUnwrappedFrames) {
  for (const LayoutCase& c : Cases) {
    SCOPED_TRACE(c.datain);
    ScratchFolder folder;
    const auto run = runOn(c.datain, folder.path());
    if (*c.error) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "msd: " + (Layouts / c.datain).string() + "0" + c.error);
      EXPECT_FALSE(fs::exists(folder.path() / "MSD_out"));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    ScratchFolder referenceFolder;
    ASSERT_EQ(runOn(c.reference, referenceFolder.path()).status, 0);
    const auto got = table(readFile(folder.path() / "MSD_out"));
    const auto want = table(readFile(referenceFolder.path() / "MSD_out"));
    ASSERT_EQ(got.size(), 21u);
    ASSERT_EQ(want.size(), 21u);
    double worst = 0;
    for (std::size_t lag = 0; lag < want.size(); ++lag) {
      ASSERT_EQ(got[lag].size(), 258u);  // time, 256 beads, mean
      for (std::size_t b = 0; b < want[lag].size(); ++b) {
        const double difference = std::fabs(got[lag][b] - want[lag][b]);
        EXPECT_LE(difference, 2e-4 * std::fabs(want[lag][b]) + 1e-12)
            << "lag " << lag << " column " << b;
        if (want[lag][b] != 0) worst = std::max(worst, difference / std::fabs(want[lag][b]));
      }
    }
    EXPECT_GT(want[20][1], 0.01);  // the beads do move
    RecordProperty(std::string("worst relative difference ") + c.datain, std::to_string(worst));
  }
}

// Image counts kept in 10 bits jump from 511 to -512 when a bead crosses
// once more: refused, never analysed. A count that really goes from 511 to
// 512 is read as it is.
TEST(Layouts, ImageCountsThatWrapAreRefused) {
  struct Case {
    std::int64_t second;  // bead 2's image count along y in frame 1
    const char* columns;
    const char* message;
  };
  const Case cases[] = {
      {-512, "id type x y z ix iy iz",
       "msd: f.100: bead 2 jumps 1024 box lengths along y from the previous frame: image counts "
       "that wrap (10 bits, 511 to -512) give such jumps; dump xu yu zu instead\n"},
      {-512, "id type xs ys zs ix iy iz",
       "msd: f.100: bead 2 jumps 1024 box lengths along y from the previous frame: image counts "
       "that wrap (10 bits, 511 to -512) give such jumps; dump xu yu zu instead\n"},
      {512, "id type x y z ix iy iz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.columns) + " " + std::to_string(c.second));
    ScratchFolder folder;
    msd::test::FrameHeaderText header{.columns = c.columns, .bounds = msd::test::BoxOf10};
    const bool scaled = std::string(c.columns).find("xs") != std::string::npos;
    // Bead 2 near the top of y in frame 0, near the bottom in frame 1.
    const auto frame = [&](double y, std::int64_t iy) {
      return msd::test::frameText(header, {{.position = {1, 1, 1}},
                                           {.id = 2, .position = {1, y, 1}, .image = {{0, iy, 0}}}});
    };
    writeFile(folder.path() / "f.0", frame(scaled ? 0.95 : 9.5, 511));
    header.step = 100;
    writeFile(folder.path() / "f.100", frame(scaled ? 0.05 : 0.5, c.second));
    const auto run = runMsd({"f.", "o", "2", "2", "100"}, folder.path());
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.status, *c.message ? 1 : 0);
    EXPECT_EQ(fs::exists(folder.path() / "MSD_o"), !*c.message);
  }
}

}  // namespace
