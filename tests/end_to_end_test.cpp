// Whole runs of the msd executable: console log, table, status, stray files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::listFolder;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Example = fs::path(MSD_EXAMPLES) / "lj-liquid";

void copyFrames(const fs::path& to) {
  for (const auto& entry : fs::directory_iterator(Example)) {
    if (entry.path().filename().string().rfind("traj.", 0) == 0) {
      fs::copy_file(entry.path(), to / entry.path().filename());
    }
  }
}

TEST(EndToEnd, RealTrajectoryMatchesGoldenConsoleAndTable) {
  ScratchFolder folder;
  copyFrames(folder.path());
  const auto run = runMsd({"traj.", "lj", "51", "256", "100"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, readFile(Example / "expected-console.txt"));
  EXPECT_EQ(readFile(folder.path() / "MSD_lj"), readFile(Example / "expected-MSD_lj"));
}

}  // namespace
