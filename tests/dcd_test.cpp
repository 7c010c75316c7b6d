// DCD files written by OpenMM's DCD writer from the engine's frames of
// tests/data/formats (dcd/write_dcd.py) against the engine's text dump of
// them; and a damaged file per defect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "msd_tables.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::table;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Formats = fs::path(MSD_TEST_DATA) / "formats";

// Single-precision positions (about 7 digits of values up to 20) give the
// MSD of the text's doubles to this, relative, at every lag and bead.
constexpr double SinglePrecision = 2e-5;

TEST(Dcd, EachByteOrderAndJumpsGiveTheTextDumpsMsdToSinglePrecision) {
  ScratchFolder reference;
  ASSERT_EQ(runMsd({(Formats / "text" / "t.").string(), "out", "11", "256", "100"},
                   reference.path())
                .status,
            0);
  const auto want = table(readFile(reference.path() / "MSD_out"));
  const std::vector<std::string> cases[] = {
      {(Formats / "dcd" / "unwrapped.dcd").string()},
      {(Formats / "dcd" / "unwrapped-big-endian.dcd").string()},
      {"--unwrap", "jumps", (Formats / "dcd" / "wrapped.dcd").string()},
      {"--format", "dcd", "--unwrap", "jumps", (Formats / "dcd" / "wrapped.dcd").string()},
  };
  std::string littleEndian;
  for (std::vector<std::string> args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    for (const char* a : {"out", "11", "256", "100"}) args.emplace_back(a);
    ScratchFolder folder;
    const auto r = runMsd(args, folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("dcd frame 10\n"), std::string::npos);
    EXPECT_NE(r.out.find("xy 1.34368 xz -0.671838 yz 1.00776\n"), std::string::npos) << r.out;
    const std::string bytes = readFile(folder.path() / "MSD_out");
    if (littleEndian.empty()) littleEndian = bytes;
    if (args[0].ends_with("big-endian.dcd")) {
      EXPECT_EQ(bytes, littleEndian);
    }
    const auto got = table(bytes);
    ASSERT_EQ(got.size(), want.size());
    double worst = 0;
    for (std::size_t lag = 1; lag < want.size(); ++lag) {
      ASSERT_EQ(got[lag].size(), want[lag].size());
      for (std::size_t c = 1; c < want[lag].size(); ++c) {
        worst = std::max(worst, std::fabs(got[lag][c] - want[lag][c]) / want[lag][c]);
      }
    }
    EXPECT_LT(worst, SinglePrecision);
    RecordProperty("worst relative difference " + args[0], std::to_string(worst));
  }
  // Wrapped positions without --unwrap are taken as they are: not the MSD.
  ScratchFolder folder;
  ASSERT_EQ(runMsd({(Formats / "dcd" / "wrapped.dcd").string(), "out", "11", "256", "100"},
                   folder.path())
                .status,
            0);
  EXPECT_NE(table(readFile(folder.path() / "MSD_out"))[10].back(), want[10].back());
}

// Offsets in unwrapped.dcd: the header is 276 bytes (84 + 164 + 4 and
// their counts), a frame 3 x (8 + 1024) + 56.
constexpr std::size_t Header = 276, Frame = 3152;

template <typename T>
void put(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(Dcd, DamagedFilesAndStepsItDoesNotHoldAreRefused) {
  const std::string file = readFile(Formats / "dcd" / "unwrapped.dcd");
  ASSERT_EQ(file.size(), Header + 11 * Frame);
  struct Case {
    const char* defect;
    std::function<void(std::string&)> damage;
    std::vector<std::string> options;
    std::string message;  // after "msd: f.dcd"
  };
  const Case cases[] = {
      {"cut in the last frame", [](std::string& b) { b.resize(Header + 10 * Frame + 100); }, {},
       ": DCD: holds 10 frames of 3152 bytes; the run needs frame 10"},
      {"coordinate record count", [](std::string& b) { put<std::int32_t>(b, Header + 3 * Frame + 56, 1000); },
       {}, " frame 3: DCD: the coordinates record's byte counts are not 1024"},
      {"position not finite",
       [](std::string& b) { put(b, Header + 2 * Frame + 56 + 4 + 4 * 7, std::numeric_limits<float>::quiet_NaN()); },
       {}, " frame 2: DCD: the position of bead 8 is not finite"},
      {"header counts disagree", [](std::string& b) { put<std::int32_t>(b, 88, 80); }, {},
       ": DCD: the header record's byte counts disagree"},
      {"no unit cell", [](std::string& b) { put<std::int32_t>(b, 48, 0); }, {},
       " frame 0: DCD: no unit cell: the box is needed"},
      {"fixed atoms", [](std::string& b) { put<std::int32_t>(b, 40, 5); }, {},
       ": DCD: fixed atoms are not read"},
      {"a first step it does not hold", [](std::string&) {}, {"--first-step", "150"},
       ": DCD: no frame of step 150 (frames from step 0, every 100)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defect);
    ScratchFolder folder;
    std::string bytes = file;
    c.damage(bytes);
    writeFile(folder.path() / "f.dcd", bytes);
    writeFile(folder.path() / "MSD_out", "earlier\n");
    std::vector<std::string> args = c.options;
    for (const char* a : {"f.dcd", "out", "11", "256", "100"}) args.emplace_back(a);
    const auto r = runMsd(args, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "msd: f.dcd" + c.message + "\n");
    EXPECT_EQ(readFile(folder.path() / "MSD_out"), "earlier\n");
  }
  ScratchFolder folder;
  writeFile(folder.path() / "f.dcd", file);
  const auto r = runMsd({"f.dcd", "out", "5", "256", "150"}, folder.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "msd: f.dcd: DCD: frames are 100 steps apart, which does not divide DeltaT 150\n");
  // Every other frame: DeltaT 200.
  const auto every = runMsd({"f.dcd", "out", "6", "256", "200"}, folder.path());
  EXPECT_EQ(every.status, 0) << every.err;
  EXPECT_NE(every.out.find("f.dcd frame 10\n"), std::string::npos);
}

// --first-step S is a step, placed by the header's first step (ISTART)
// and steps between frames (NSAVC, 100): the run starts at the file's
// frame (S - ISTART) / 100, whose text dump frame is of step 100 times it.
TEST(Dcd, FirstStepIsCountedInStepsFromTheHeadersFirstStep) {
  const std::string file = readFile(Formats / "dcd" / "unwrapped.dcd");
  struct Case {
    std::int32_t firstStep;  // ISTART
    std::vector<std::string> run;  // --first-step S Tmax DeltaT
    std::vector<std::string> text;  // the same frames of the text dump
    const char* last;               // the last frame read
  };
  const Case cases[] = {
      {0, {"300", "5", "100"}, {"300", "5", "100"}, "f.dcd frame 7\n"},
      {500, {"800", "3", "200"}, {"300", "3", "200"}, "f.dcd frame 7\n"},
      {500, {"500", "4", "300"}, {"0", "4", "300"}, "f.dcd frame 9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ISTART " + std::to_string(c.firstStep) + " " + ::testing::PrintToString(c.run));
    ScratchFolder folder, reference;
    std::string bytes = file;
    put<std::int32_t>(bytes, 12, c.firstStep);
    writeFile(folder.path() / "f.dcd", bytes);
    const auto r = runMsd({"--first-step", c.run[0], "f.dcd", "out", c.run[1], "256", c.run[2]},
                          folder.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.last), std::string::npos) << r.out;
    const auto want = runMsd({"--first-step", c.text[0], (Formats / "text" / "t.").string(), "out",
                              c.text[1], "256", c.text[2]},
                             reference.path());
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_LT(msd::testing::worstRelative(readFile(folder.path() / "MSD_out"),
                                          readFile(reference.path() / "MSD_out")),
              SinglePrecision);
  }
}

// A barostat's box, frame 1's a and frame 2's changed: under --unwrap jumps
// the file's positions are unwrapped by their moves, which keep no bias of
// the box, so only the run that takes them as they are is warned, once.
TEST(Dcd, ABoxThatChangesIsWarnedOfUnlessJumpsUnwrapIt) {
  std::string bytes = readFile(Formats / "dcd" / "wrapped.dcd");
  for (const auto& [frame, factor] : {std::pair{1, 1.02}, std::pair{2, 1.01}}) {
    const std::size_t a = Header + static_cast<std::size_t>(frame) * Frame + 4;
    double length;
    std::memcpy(&length, bytes.data() + a, sizeof length);
    put(bytes, a, length * factor);
  }
  ScratchFolder folder;
  writeFile(folder.path() / "f.dcd", bytes);
  const auto taken = runMsd({"f.dcd", "out", "3", "256", "100"}, folder.path());
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_TRUE(taken.err.starts_with("msd: the box changes between frames: ")) << taken.err;
  const auto jumps = runMsd({"--unwrap", "jumps", "f.dcd", "out", "3", "256", "100"}, folder.path());
  EXPECT_EQ(jumps.status, 0) << jumps.err;
  EXPECT_EQ(jumps.err, "");
  // Read in bead blocks, a pass each, it is told once.
  const auto limited = [&](int kib) {
    return runMsd({"-q", "--memory-limit=" + std::to_string(kib) + "K", "f.dcd", "out", "11", "256", "100"},
                  folder.path(), {"MSD_THREADS=1", "MSD_TIMING=1"});
  };
  int low = 1024, high = 64 * 1024;  // fails at low, works at high
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    (limited(middle).status == 0 ? high : low) = middle;
  }
  const auto blocks = limited(high);
  ASSERT_EQ(blocks.status, 0) << blocks.err;
  EXPECT_NE(blocks.err.find(" bead blocks"), std::string::npos) << blocks.err;
  const std::string warning = taken.err.substr(0, taken.err.find('\n') + 1);
  const auto first = blocks.err.find(warning);
  EXPECT_NE(first, std::string::npos) << blocks.err;
  EXPECT_EQ(blocks.err.find(warning, first + 1), std::string::npos) << blocks.err;
}

}  // namespace
