// Whole runs on every frame source: one-file dumps, gzip and zstd frames,
// '*' names and --first-step, on real frames, and their failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io_faults/io_faults.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::listFolder;
using msd::testing::preloadIoFaults;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Example = msd::testing::exampleFolder();
const fs::path Mixture = fs::path(MSD_TEST_DATA) / "layouts" / "mixture";

const std::string Banner =
    "Write argv[1]: datain; argv[2] = dataout; argv[3]=Tmax; argv[4]:Nbeads; argv[5]=DeltaT\n"
    "Num of files to convert:Number of beads:DeltaT:";

void shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The example's frames as one dump, frames 0 to 50 in step order.
std::string exampleDump() {
  std::string dump;
  for (int step = 0; step <= 5000; step += 100) dump += readFile(Example / ("traj." + std::to_string(step)));
  return dump;
}

// The golden console with each frame name replaced by rename(step).
std::string goldenConsoleNamed(const std::function<std::string(int)>& rename) {
  const std::string golden = readFile(Example / "expected-console.txt");
  std::string out;
  // A frame name is a whole line "traj." + digits.
  std::size_t at = 0;
  for (std::size_t p = golden.find("traj."); p != std::string::npos; p = golden.find("traj.", p + 1)) {
    std::size_t end = p + 5;
    while (end < golden.size() && golden[end] >= '0' && golden[end] <= '9') ++end;
    const bool lineStart = p == 0 || golden[p - 1] == '\n' || golden[p - 1] == ':';
    if (!lineStart || end == p + 5 || end == golden.size() || golden[end] != '\n') continue;
    out.append(golden, at, p - at);
    out += rename(std::stoi(golden.substr(p + 5, end - p - 5))) + "\n";
    at = end + 1;
  }
  out.append(golden, at, std::string::npos);
  return out;
}

TEST(FrameSources, OneFileAndCompressedDumpsGiveTheGoldenTable) {
  ScratchFolder folder;
  const fs::path& f = folder.path();
  writeFile(f / "all.dump", exampleDump());
  shell("cd '" + f.string() + "' && gzip -c all.dump > all.gz && zstd -q -c all.dump > all.zst");
  const std::string golden = readFile(Example / "expected-MSD_lj");
  for (const std::string dump : {"all.dump", "all.gz", "all.zst"}) {
    SCOPED_TRACE(dump);
    const auto run = runMsd({dump, "lj", "51", "256", "100"}, f);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, goldenConsoleNamed([&](int step) {
                return dump + " frame " + std::to_string(step / 100);
              }));
    EXPECT_EQ(readFile(f / "MSD_lj"), golden);
  }
}

TEST(FrameSources, ZstdFramesAndStarNamesGiveTheGoldenTable) {
  ScratchFolder folder;
  const fs::path& f = folder.path();
  shell("cd '" + Example.string() + "' && for t in traj.*; do zstd -q -c $t > '" + f.string() +
        "'/$t.zst; done");
  const auto run = runMsd({"traj.*.zst", "lj", "51", "256", "100"}, f);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, goldenConsoleNamed([](int step) { return "traj." + std::to_string(step) + ".zst"; }));
  EXPECT_EQ(readFile(f / "MSD_lj"), readFile(Example / "expected-MSD_lj"));
}

// A continued run: the example's frames renamed p.5000, p.5100, ...
TEST(FrameSources, FirstStepReadsASeriesThatStartsLater) {
  ScratchFolder folder;
  const fs::path& f = folder.path();
  for (int step = 0; step <= 5000; step += 100) {
    fs::copy_file(Example / ("traj." + std::to_string(step)), f / ("p." + std::to_string(5000 + step)));
  }
  const auto run = runMsd({"--first-step", "5000", "p.", "lj", "51", "256", "100"}, f);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, goldenConsoleNamed([](int step) { return "p." + std::to_string(5000 + step); }));
  EXPECT_EQ(readFile(f / "MSD_lj"), readFile(Example / "expected-MSD_lj"));

  // In one file, frames 10 to 50 from step 1000 on: as the files from step 1000.
  writeFile(f / "all.dump", exampleDump());
  for (const auto& c : {std::vector<std::string>{"all.dump", "one"}, {"p.", "files"}}) {
    const std::string first = c[0] == "p." ? "6000" : "1000";
    const auto part = runMsd({"--first-step", first, c[0], c[1], "41", "256", "100"}, f);
    EXPECT_EQ(part.status, 0) << part.err;
  }
  EXPECT_EQ(readFile(f / "MSD_one"), readFile(f / "MSD_files"));
  const auto log = runMsd({"--first-step=1000", "all.dump", "one", "2", "256", "100"}, f).out;
  EXPECT_NE(log.find("DeltaT:all.dump frame 10\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nall.dump frame 11\n"), std::string::npos) << log;
}

// The MSD of every bead at every lag straight from unwrapped positions
// (id type xu yu zu), [lag][bead].
std::vector<std::vector<double>> unwrappedMsd(const fs::path& folder, int frames, int beads, int DeltaT) {
  std::vector<std::vector<std::array<double, 3>>> at(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    std::istringstream in(readFile(folder / ("t." + std::to_string(k * DeltaT))));
    std::string line;
    for (int l = 0; l < 9; ++l) std::getline(in, line);
    auto& row = at[static_cast<std::size_t>(k)];
    row.resize(static_cast<std::size_t>(beads));
    for (long id, type; in >> id >> type;) {
      auto& p = row[static_cast<std::size_t>(id - 1)];
      in >> p[0] >> p[1] >> p[2];
    }
  }
  std::vector<std::vector<double>> msd(static_cast<std::size_t>(frames), std::vector<double>(static_cast<std::size_t>(beads)));
  for (int L = 0; L < frames; ++L) {
    for (int i = 0; i < beads; ++i) {
      double sum = 0;
      for (int j = 0; j + L < frames; ++j) {
        for (int a = 0; a < 3; ++a) {
          const double d = at[static_cast<std::size_t>(j + L)][static_cast<std::size_t>(i)][a] -
                           at[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)][a];
          sum += d * d;
        }
      }
      msd[static_cast<std::size_t>(L)][static_cast<std::size_t>(i)] = sum / (frames - L);
    }
  }
  return msd;
}

// Frames that an engine wrote for one run, in one file and as gzip frames,
// give the MSD of its unwrapped positions.
TEST(FrameSources, RealDumpsGiveTheMsdOfTheUnwrappedFrames) {
  constexpr int Frames = 21, Beads = 256;
  const auto reference = unwrappedMsd(Mixture / "unwrapped", Frames, Beads, 100);
  ScratchFolder folder;
  const std::vector<std::string> inputs = {(Mixture / "one-file" / "dump.lammpstrj").string(),
                                           (Mixture / "gz" / "t.*.gz").string()};
  for (const auto& datain : inputs) {
    SCOPED_TRACE(datain);
    const auto run = runMsd({datain, "t", std::to_string(Frames), std::to_string(Beads), "100"}, folder.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream table(readFile(folder.path() / "MSD_t"));
    int rows = 0;
    double worst = 0;
    for (std::string line; std::getline(table, line); ++rows) {
      std::istringstream row(line);
      double time = 0;
      row >> time;
      EXPECT_DOUBLE_EQ(time, rows * 100 * 0.01);
      for (int i = 0; i < Beads; ++i) {
        double value = 0;
        ASSERT_TRUE(row >> value) << "row " << rows << " bead " << i + 1;
        const double expected = reference[static_cast<std::size_t>(rows)][static_cast<std::size_t>(i)];
        const double relative = expected == 0 ? std::abs(value) : std::abs(value - expected) / expected;
        worst = std::max(worst, relative);
        EXPECT_LE(relative, 2e-4) << "lag " << rows << " bead " << i + 1 << ": " << value << " vs " << expected;
      }
    }
    EXPECT_EQ(rows, Frames);
    EXPECT_GT(worst, 0);  // the dumps print 6 digits: equal tables would mean the wrong reference
  }
}

// Reads that stop short or are interrupted, as on a network filesystem or
// under a signal, change nothing: every source runs as with whole reads.
TEST(FrameSources, ShortAndInterruptedReadsGiveTheRunOfWholeReads) {
  const fs::path formats = fs::path(MSD_TEST_DATA) / "formats";
  ScratchFolder folder, logs;
  const fs::path& f = folder.path();
  for (int step = 0; step <= 1000; step += 100) {
    const std::string s = std::to_string(step);
    fs::copy_file(formats / "text" / ("t." + s), f / ("in.t." + s));
    fs::copy_file(formats / "binary" / ("t." + s + ".bin"), f / ("in.b." + s + ".bin"));
  }
  fs::copy_file(formats / "one-file" / "all.lammpstrj", f / "in.all.lammpstrj");
  fs::copy_file(formats / "one-file" / "all.bin", f / "in.all.bin");
  fs::copy_file(formats / "dcd" / "wrapped.dcd", f / "in.wrapped.dcd");
  shell("cd '" + f.string() + "' && for t in in.t.*; do gzip -c $t > $t.gz; done && " +
        "gzip -k in.all.lammpstrj in.all.bin");
  struct Case {
    std::vector<std::string> args;
    std::string firstFile;
  };
  const Case cases[] = {
      {{"in.t.", "o", "11", "256", "100"}, "in.t.0"},
      {{"in.t.*.gz", "o", "11", "256", "100"}, "in.t.0.gz"},
      {{"in.b.*.bin", "o", "11", "256", "100"}, "in.b.0.bin"},
      {{"in.all.lammpstrj", "o", "21", "32", "50"}, "in.all.lammpstrj"},
      {{"in.all.lammpstrj.gz", "o", "21", "32", "50"}, "in.all.lammpstrj.gz"},
      {{"in.all.bin", "o", "21", "32", "50"}, "in.all.bin"},
      {{"in.all.bin.gz", "o", "21", "32", "50"}, "in.all.bin.gz"},
      {{"in.wrapped.dcd", "o", "11", "256", "100"}, "in.wrapped.dcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto whole = runMsd(c.args, f);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string table = readFile(f / "MSD_o");
    fs::remove(f / "MSD_o");
    const fs::path log = logs.path() / (c.firstFile + ".log");
    const auto slow = runMsd(c.args, f, {preloadIoFaults(), "MSD_IO_SLOW_READS=in.",
                                         "MSD_IO_LOG=" + log.string()});
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(slow.err, whole.err);
    EXPECT_EQ(slow.out, whole.out);
    EXPECT_EQ(fs::exists(f / "MSD_o") ? readFile(f / "MSD_o") : "", table);
    fs::remove(f / "MSD_o");
    // The faults were there to be met.
    const std::string calls = fs::exists(log) ? readFile(log) : "";
    EXPECT_NE(calls.find("interrupt " + (fs::canonical(f) / c.firstFile).string() + "\n"), std::string::npos)
        << calls;
  }
}

struct Failure {
  std::vector<std::string> args;
  int status;
  std::string err;          // standard error, whole
  std::string outEnd = "";  // standard output ends with this
};

// Each failure leaves the earlier table byte for byte and no other file.
TEST(FrameSources, FailuresGiveTheirMessageAndKeepTheTable) {
  ScratchFolder folder;
  const fs::path& f = folder.path();
  const std::string dump = exampleDump();
  writeFile(f / "all.dump", dump);
  // Frame 1 starts on line 266: its step is on line 267.
  std::string noStep = dump, badStep = dump, badRecord = dump;
  const std::size_t second = dump.find("ITEM: TIMESTEP", 1);
  noStep.erase(second, std::string("ITEM: TIMESTEP\n100\n").size());
  writeFile(f / "nostep.dump", noStep);
  badStep.replace(second + 15, 3, "1e2");
  writeFile(f / "badstep.dump", badStep);
  // The second record of frame 3, on line 3 x 265 + 11 of the file.
  const std::size_t fourth = dump.find("ITEM: ATOMS", dump.find("ITEM: TIMESTEP\n300\n"));
  badRecord.replace(dump.find('\n', dump.find('\n', fourth) + 1) + 1, 1, "x");
  writeFile(f / "badrecord.dump", badRecord);
  shell("cd '" + f.string() + "' && gzip -c all.dump | head -c 100000 > cut.gz && zstd -q -c all.dump > all.zst");
  for (const int step : {0, 200}) {
    fs::copy_file(Example / ("traj." + std::to_string(step)), f / ("s." + std::to_string(step) + ".gz"));
  }
  const Failure cases[] = {
      {{"all.dump", "t", "51", "256", "200"}, 1,
       "msd: all.dump:267: frame 1 has step 100, expected 200 (DeltaT 200)\n", Banner},
      {{"all.dump", "t", "52", "256", "100"}, 1, "msd: all.dump holds 51 frames, fewer than Tmax (52)\n", Banner},
      {{"--first-step", "4200", "all.dump", "t", "10", "256", "100"}, 1,
       "msd: all.dump holds 9 frames from step 4200 on, fewer than Tmax (10)\n", Banner},
      {{"--first-step", "150", "all.dump", "t", "2", "256", "100"}, 1, "msd: all.dump holds no frame of step 150\n", Banner},
      {{"nostep.dump", "t", "2", "256", "100"}, 1, "msd: nostep.dump:266: frame 1 has no ITEM: TIMESTEP\n", Banner},
      {{"badstep.dump", "t", "2", "256", "100"}, 1,
       "msd: badstep.dump:267: frame 1: expected a step number, got '1e2'\n", Banner},
      // Messages give the line of the whole file; the log names the frame.
      {{"badrecord.dump", "t", "4", "256", "100"}, 1, "msd: badrecord.dump:806: expected an integer, got 'x'\n",
       "ITEM: ATOMS id type x y z ix iy iz\nbadrecord.dump frame 3\n"},
      // A compressed dump is read as a stream: its frames are logged as
      // they come, up to the failure.
      {{"all.zst", "t", "52", "256", "100"}, 1, "msd: all.zst holds 51 frames, fewer than Tmax (52)\n",
       "ITEM: ATOMS id type x y z ix iy iz\n"},
      {{"all.zst", "t", "3", "256", "200"}, 1,
       "msd: all.zst:267: frame 1 has step 100, expected 200 (DeltaT 200)\n",
       "ITEM: ATOMS id type x y z ix iy iz\n"},
      {{"cut.gz", "t", "51", "256", "100"}, 1, "msd: cut.gz: truncated gzip data\n", ""},
      {{"s.*.gz", "t", "3", "256", "100"}, 1,
       "msd: s.100.gz is not there (frame 1, step 100); the steps there go by 200: give DeltaT 200\n", "s.100.gz\nfile s.100.gz is not there\n"},
      {{"--first-step", "x", "all.dump", "t", "2", "256", "100"}, 2,
       "msd: option --first-step must be a non-negative integer, got 'x'\n", ""},
      {{"--first-step", "-100", "all.dump", "t", "2", "256", "100"}, 2,
       "msd: option --first-step must be a non-negative integer, got '-100'\n", ""},
      {{"--first-step", "4611686018427387905", "all.dump", "t", "2", "256", "100"}, 2,
       "msd: option --first-step is too large, got '4611686018427387905'\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err + c.outEnd);
    writeFile(f / "MSD_t", "earlier table\n");
    const auto before = listFolder(f);
    const auto run = runMsd(c.args, f);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    ASSERT_GE(run.out.size(), c.outEnd.size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.outEnd.size()), c.outEnd);
    if (c.status == 1) {
      EXPECT_EQ(run.out.rfind(Banner, 0), 0u);
    }
    EXPECT_EQ(readFile(f / "MSD_t"), "earlier table\n");
    EXPECT_EQ(listFolder(f), before);
  }
}

}  // namespace
