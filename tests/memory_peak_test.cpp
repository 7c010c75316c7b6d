// A run's peak resident memory against its --memory-limit, in one bead
// block and in several, for several thread counts: the plan must count
// every buffer that grows with the beads, the frames or the workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/splitmix64.h"
#include "frame_builder.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::ProcessResult;
using msd::testing::readFile;
using msd::testing::ScratchFolder;

namespace {

// A seeded walk of `beads` beads over `frames` frames, written as unwrapped
// positions of 4 significant digits: short records. With images: as
// positions in the box with their image counts.
void writeWalk(const fs::path& prefix, int frames, int beads, bool images = false) {
  msd::SplitMix64 random{99};
  const auto next = [&random] { return random.uniform(); };
  std::vector<double> x(static_cast<std::size_t>(beads) * 3);
  for (double& v : x) v = next() * 1000;
  msd::test::writeFrameSeries(prefix, frames, 100, [&](std::int32_t k) {
    std::string text = msd::test::FrameHeaderText{.count = beads,
                                                  .columns = images ? "id type x y z ix iy iz"
                                                                    : "id type xu yu zu",
                                                  .bounds = "0 1000\n0 1000\n0 1000\n",
                                                  .step = 100 * k}
                           .text();
    for (int n = 0; n < beads; ++n) {
      double* p = &x[static_cast<std::size_t>(n) * 3];
      for (int a = 0; a < 3; ++a) p[a] += next() - 0.5;
      char line[96];
      int length = 0;
      if (images) {
        double w[3];
        int i[3];
        for (int a = 0; a < 3; ++a) {
          i[a] = static_cast<int>(std::floor(p[a] / 1000));
          w[a] = p[a] - 1000.0 * i[a];
        }
        length = std::snprintf(line, sizeof line, "%d 1 %.4g %.4g %.4g %d %d %d\n", n + 1, w[0],
                               w[1], w[2], i[0], i[1], i[2]);
      } else {
        length = std::snprintf(line, sizeof line, "%d 1 %.4g %.4g %.4g\n", n + 1, p[0], p[1], p[2]);
      }
      text.append(line, static_cast<std::size_t>(length));
    }
    return text;
  });
}

struct PeakRun {
  ProcessResult result;
  long peakKiB = 0;
};

PeakRun runMeasured(const std::vector<std::string>& args, const fs::path& cwd,
                    const std::vector<std::string>& environment) {
  ProcessResult run = msd::testing::runMsdMeasured(args, cwd, environment);
  const long peak = run.peakKiB;
  return PeakRun{std::move(run), peak};
}

// The bead blocks a run used, from its timing line (1 when it read the
// frames once).
int blocksOf(const ProcessResult& r) {
  const auto at = r.err.find("read+compute in ");
  return at == std::string::npos ? 1 : std::atoi(r.err.c_str() + at + 16);
}

// Why a run's peak cannot be measured here, or nothing.
std::string noPeak() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MSD_TEST_EMULATED)
  return "the sanitizers' shadow memory or the emulator is in the peak";
#endif
  return msd::testing::peakUnmeasurable();
}

struct Series {
  int frames, beads;
  bool images = false;  // wrapped, with image counts, read with --unwrap jumps
};

// Runs at limits from the least the plan takes (its own message says it) up
// to just below the peak of the run in one block: peak, table and log.
void checkPeaks(const Series& series, const std::vector<const char*>& threadCounts,
                const std::vector<long>& aboveLeastMiB, const std::vector<long>& belowFullMiB) {
  ScratchFolder folder;
  writeWalk(folder.path() / "w.", series.frames, series.beads, series.images);
  const auto run = [&](const std::string& limit, const std::string& threads) {
    std::vector<std::string> args;
    if (!limit.empty()) args = {"--memory-limit", limit};
    if (series.images) args.insert(args.begin(), {"--unwrap", "jumps"});
    for (const std::string& a : {std::string("w."), std::string("t"), std::to_string(series.frames),
                                 std::to_string(series.beads), std::string("100")}) {
      args.push_back(a);
    }
    return runMeasured(args, folder.path(), {"MSD_THREADS=" + threads, "MSD_TIMING=1"});
  };
  for (const char* threads : threadCounts) {
    SCOPED_TRACE(::testing::Message() << series.frames << " frames x " << series.beads
                                      << " beads, MSD_THREADS=" << threads);
    const auto [full, fullPeakKiB] = run("", threads);
    ASSERT_EQ(full.status, 0) << full.err;
    ASSERT_EQ(blocksOf(full), 1) << full.err;
    const std::string table = readFile(folder.path() / "MSD_t");
    const ProcessResult tiny = run("1M", threads).result;
    ASSERT_EQ(tiny.status, 1);
    const auto at = tiny.err.find("need at least ");
    ASSERT_NE(at, std::string::npos) << tiny.err;
    const long least = std::atol(tiny.err.c_str() + at + 14);

    std::vector<long> limits;  // MiB
    for (const long above : aboveLeastMiB) limits.push_back(least + above);
    for (const long below : belowFullMiB) limits.push_back(fullPeakKiB / 1024 - below);
    for (const long limit : limits) {
      const auto [r, peakKiB] = run(std::to_string(limit) + "M", threads);
      ASSERT_EQ(r.status, 0) << limit << "M: " << r.err;
      EXPECT_EQ(r.out, full.out);
      EXPECT_EQ(readFile(folder.path() / "MSD_t"), table) << limit << "M";
      EXPECT_LE(peakKiB, limit * 1024) << limit << "M, " << blocksOf(r) << " bead blocks";
    }
  }
}

// Frame text and full rows that are large beside the positions: small
// blocks just above the least limit, where rows counted once instead of
// once per worker would overrun it.
TEST(MemoryPeak, BeadBlocksStayWithinTheLimit) {
  if (const std::string why = noPeak(); !why.empty()) GTEST_SKIP() << why;
  checkPeaks({40, 60000}, {"3", "12"}, {1, 3, 6}, {});
}

// Many lags and short records: the table's rows being formatted outweigh
// the frame texts, so a plan that leaves them out takes one block below
// the one-block peak.
TEST(MemoryPeak, OneBlockOnlyWhenItsRowsFit) {
  if (const std::string why = noPeak(); !why.empty()) GTEST_SKIP() << why;
  checkPeaks({24, 80000}, {"1", "3"}, {}, {2, 6});
}

// --unwrap jumps keeps each position's image counts beside it: in blocks
// near the least limit and in one block just below its peak, a plan that
// left them out would overrun.
TEST(MemoryPeak, ImageCountsKeptForJumpsAreCounted) {
  if (const std::string why = noPeak(); !why.empty()) GTEST_SKIP() << why;
  checkPeaks({40, 60000, true}, {"3"}, {1, 6}, {2});
}

}  // namespace
