// Threaded runs log and fail exactly as serial runs do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

constexpr int Frames = 12;

std::string frameText(int k) {
  std::vector<msd::test::RecordText> records;
  for (int id = 3; id >= 1; --id) {
    records.push_back({.id = id, .position = {0.25 * k * id, 0.5, -0.125 * id}, .image = {{k % 3 - 1, 0, 1}}});
  }
  return msd::test::frameText({.step = k * 100}, records);
}

void writeSeries(const fs::path& folder) {
  msd::test::writeFrameSeries(folder / "traj.", Frames, 100, frameText);
}

struct Outcome {
  msd::testing::ProcessResult run;
  std::string table;
};

Outcome runWith(const fs::path& folder, const std::string& threads) {
  Outcome o;
  o.run = runMsd({"traj.", "out", std::to_string(Frames), "3", "100"}, folder,
                 {"MSD_THREADS=" + threads});
  o.table = fs::exists(folder / "MSD_out") ? readFile(folder / "MSD_out") : "<none>";
  return o;
}

// Every thread count gives the serial run's status, log, message and table.
void expectLikeSerial(const fs::path& folder) {
  const Outcome serial = runWith(folder, "1");
  for (const char* threads : {"2", "3", "8"}) {
    SCOPED_TRACE(std::string("MSD_THREADS=") + threads);
    for (int repeat = 0; repeat < 3; ++repeat) {
      const Outcome threaded = runWith(folder, threads);
      EXPECT_EQ(threaded.run.status, serial.run.status);
      EXPECT_EQ(threaded.run.out, serial.run.out);
      EXPECT_EQ(threaded.run.err, serial.run.err);
      EXPECT_EQ(threaded.table, serial.table);
    }
  }
}

TEST(ThreadedRun, CompleteRunMatchesSerial) {
  ScratchFolder folder;
  writeSeries(folder.path());
  expectLikeSerial(folder.path());
  EXPECT_EQ(runWith(folder.path(), "1").run.status, 0);
}

TEST(ThreadedRun, MalformedFrameInTheMiddleStopsWhereSerialStops) {
  ScratchFolder folder;
  writeSeries(folder.path());
  // Frame 5 is rejected; frame 8, later in the series, is bad too, but a
  // serial run never gets to it and neither may a threaded one show it.
  std::string bad = frameText(5);
  bad.replace(bad.find(" 0.5 "), 5, " abc ");
  writeFile(folder.path() / "traj.500", bad);
  std::string count = frameText(8);
  count.replace(count.find("\n3\n"), 3, "\n4\n");
  writeFile(folder.path() / "traj.800", count);
  const Outcome serial = runWith(folder.path(), "1");
  EXPECT_EQ(serial.run.status, 1);
  EXPECT_NE(serial.run.err.find("traj.500:"), std::string::npos) << serial.run.err;
  EXPECT_TRUE(serial.run.out.ends_with("\ntraj.500\n")) << serial.run.out;
  expectLikeSerial(folder.path());
}

TEST(ThreadedRun, MissingFrameStopsWhereSerialStops) {
  ScratchFolder folder;
  writeSeries(folder.path());
  fs::remove(folder.path() / "traj.700");
  writeFile(folder.path() / "traj.900", "not a frame\n");
  const Outcome serial = runWith(folder.path(), "1");
  EXPECT_EQ(serial.run.status, 1);
  EXPECT_TRUE(serial.run.out.ends_with("traj.700\nfile traj.700 is not there\n")) << serial.run.out;
  expectLikeSerial(folder.path());
}

TEST(ThreadedRun, BadThreadCountIsAUsageError) {
  ScratchFolder folder;
  writeSeries(folder.path());
  for (const char* bad : {"0", "two", "-3", ""}) {
    const Outcome o = runWith(folder.path(), bad);
    EXPECT_EQ(o.run.status, 2) << bad;
    EXPECT_EQ(o.run.out, "") << bad;
    EXPECT_EQ(o.run.err, std::string("msd: MSD_THREADS must be a positive integer of at most 4096, got '") +
                             bad + "'\n");
  }
}

}  // namespace
