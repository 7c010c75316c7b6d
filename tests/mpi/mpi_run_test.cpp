// Whole runs over MPI ranks (mpirun -np 1 to 4) against the golden example
// and against the single-process msd on the same folder: console log, table,
// standard error, status and stray files, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame_builder.h"
#include "run_process.h"

extern char** environ;

namespace fs = std::filesystem;
using msd::testing::listFolder;
using msd::testing::ProcessResult;
using msd::testing::readFile;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Example = msd::testing::exampleFolder();

std::vector<std::string> mpirunArgs(int ranks) {
  // -q: standard error holds msd's own message and nothing of mpirun's.
  return {MSD_MPIRUN, "--allow-run-as-root", "--oversubscribe", "-q", "--timeout", "100",
          "-np", std::to_string(ranks), MSD_MPI_BINARY};
}

// MSD_EXECUTABLE is env, so that one runner starts both programs.
ProcessResult overRanks(int ranks, std::vector<std::string> args, const fs::path& cwd,
                        const std::vector<std::string>& environment = {}) {
  std::vector<std::string> all = mpirunArgs(ranks);
  all.insert(all.end(), args.begin(), args.end());
  return msd::testing::runMsd(all, cwd, environment);
}

ProcessResult singleProcess(std::vector<std::string> args, const fs::path& cwd,
                            const std::vector<std::string>& environment = {}) {
  args.insert(args.begin(), MSD_SINGLE_BINARY);
  return msd::testing::runMsd(args, cwd, environment);
}

void generate(const fs::path& folder, int frames, int beads) {
  const std::string command = std::string(MSD_GENERATOR) + " " + (folder / "traj.").string() + " " +
                              std::to_string(frames) + " " + std::to_string(beads) + " 100 7";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

std::string frameName(int k) { return "traj." + std::to_string(k * 100); }

class OverRanks : public ::testing::TestWithParam<int> {};

TEST_P(OverRanks, GoldenExample) {
  ScratchFolder folder;
  msd::testing::copyExampleFrames(folder.path());
  const auto run = overRanks(GetParam(), {"traj.", "lj-liquid", "51", "256", "100"}, folder.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, readFile(Example / "expected-console.txt"));
  EXPECT_EQ(readFile(folder.path() / "MSD_lj-liquid"), readFile(Example / "expected-MSD_lj"));
  EXPECT_EQ(listFolder(folder.path()).size(), 52u);  // the frames and the table
}

// 103 beads: no rank count from 2 to 4 divides them; 2 beads: some ranks own none.
TEST_P(OverRanks, SameTableAsOneProcessWithEveryOption) {
  ScratchFolder folder;
  generate(folder.path(), 40, 103);
  struct Case {
    std::vector<std::string> options;
    const char* beads;
    const char* threads;
  };
  const Case cases[] = {
      {{}, "103", "1"},
      {{}, "103", "3"},
      {{}, "2", "2"},
      {{"--max-lag", "17"}, "103", "2"},
      {{"--log-lags", "6"}, "103", "3"},
      {{"--mean-only"}, "103", "1"},
      {{"--mean-only", "--log-lags", "9", "--max-lag", "30"}, "103", "4"},
      {{"--method", "fft"}, "103", "2"},
      {{"--memory-limit", "64M"}, "103", "2"},
      {{"--unwrap", "jumps"}, "103", "3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    for (const char* a : {"traj.", "t", "40", c.beads, "100"}) args.emplace_back(a);
    const std::vector<std::string> environment = {std::string("MSD_THREADS=") + c.threads};
    const std::string label = ::testing::PrintToString(args) + " MSD_THREADS=" + c.threads;
    const auto one = singleProcess(args, folder.path(), environment);
    ASSERT_EQ(one.status, 0) << label << one.err;
    const std::string expected = readFile(folder.path() / "MSD_t");
    fs::remove(folder.path() / "MSD_t");
    const auto many = overRanks(GetParam(), args, folder.path(), environment);
    EXPECT_EQ(many.status, 0) << label << many.err;
    EXPECT_EQ(many.err, "") << label;
    EXPECT_EQ(many.out, one.out) << label;
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), expected) << label;
  }
}

// A box that changes between frames, a bead share per rank: the jumps as
// one process unwraps them (with image counts too), and the warning without
// them, once; the binary dump (numbered, and in one file, plain and
// compressed), DCD, NetCDF and H5MD frames as one process reads them.
TEST_P(OverRanks, UnwrapJumpsAndBinaryFormatsAsOneProcess) {
  ScratchFolder folder;
  const std::string npt = std::string(MSD_TEST_DATA) + "/layouts/npt/";
  const std::vector<std::string> cases[] = {
      {"--unwrap", "jumps", npt + "wrapped-only/t.", "t", "21", "256", "50"},
      {"--unwrap", "jumps", "--mean-only", npt + "images/t.", "t", "21", "255", "50"},
      {npt + "images/t.", "t", "21", "256", "50"},
      // Beads past the half-box bound: only the image counts unwrap them.
      {"--unwrap", "jumps", npt + "images/t.", "t", "3", "256", "500"},
  };
  const std::string formats = std::string(MSD_TEST_DATA) + "/formats/";
  const std::vector<std::string> binaryCases[] = {
      {formats + "binary/t.*.bin", "t", "11", "200", "100"},
      {"--unwrap", "jumps", formats + "dcd/wrapped.dcd", "t", "11", "256", "100"},
      {"--unwrap", "jumps", formats + "binary/t.*.bin", "t", "2", "256", "1000"},
      {"--first-step", "300", formats + "dcd/unwrapped-big-endian.dcd", "t", "4", "256", "200"},
      {formats + "one-file/all.bin", "t", "21", "32", "50"},
      {"--first-step", "300", formats + "one-file/all.bin", "t", "11", "32", "50"},
      {"all.bin.gz", "t", "21", "32", "50"},
      {formats + "netcdf/tilted-float.nc", "t", "11", "256", "100"},
      {"--first-step", "200", formats + "netcdf/orthogonal-wrapped.nc", "t", "5", "108", "200"},
      {"--by-type", formats + "h5md/run.h5", "t", "11", "108", "100"},
      {"--unwrap", "jumps", formats + "h5md/wrapped.h5", "t", "11", "107", "100"},
      {"--select", "type=2", formats + "binary/t.*.bin", "t", "11", "76", "100"},
      {"--select", "id=3-20", "--unwrap", "jumps", formats + "one-file/all.bin", "t", "21", "18", "50"},
  };
  ASSERT_EQ(std::system(("gzip -c '" + formats + "one-file/all.bin' > '" +
                         (folder.path() / "all.bin.gz").string() + "'").c_str()),
            0);
  std::vector<std::vector<std::string>> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(binaryCases), std::end(binaryCases));
  for (const auto& args : all) {
    const std::string label = ::testing::PrintToString(args);
    const auto one = singleProcess(args, folder.path(), {"MSD_THREADS=2"});
    ASSERT_EQ(one.status, 0) << label << one.err;
    const std::string expected = readFile(folder.path() / "MSD_t");
    fs::remove(folder.path() / "MSD_t");
    const auto many = overRanks(GetParam(), args, folder.path(), {"MSD_THREADS=2"});
    EXPECT_EQ(many.status, 0) << label << many.err;
    EXPECT_EQ(many.err, one.err) << label;
    EXPECT_EQ(many.out, one.out) << label;
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), expected) << label;
  }
}

void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Each frame source over ranks against one process, with MSD_THREADS=2 so
// that with 2 ranks and more the second rank's first frame is frame 16:
// a stream is then passed over by the ranks that do not read its frames,
// and the cut gzip dump fails on a frame a later rank reads.
TEST_P(OverRanks, SameAsOneProcessOnEveryFrameSource) {
  ScratchFolder folder;
  generate(folder.path(), 40, 103);
  shell("cd '" + folder.path().string() + "' && mkdir gz && for k in $(seq 0 39); do "
        "cat traj.$((k * 100)) >> all.dump; gzip -c traj.$((k * 100)) > gz/f$((k * 100)).gz; done && "
        "gzip -c all.dump > all.gz && zstd -q -c all.dump > all.zst && "
        "head -c $(( $(stat -c %s all.gz) * 3 / 4 )) all.gz > cut.gz");
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"gz/f*.gz", "t", "40", "103", "100"}, 0},
      {{"--first-step", "700", "traj.*", "t", "30", "103", "100"}, 0},
      {{"--first-step", "700", "traj.", "t", "30", "103", "100"}, 0},
      {{"all.dump", "t", "40", "103", "100"}, 0},
      {{"--first-step", "500", "--max-lag", "9", "all.dump", "t", "33", "103", "100"}, 0},
      {{"all.gz", "t", "40", "103", "100"}, 0},
      {{"--log-lags", "5", "all.zst", "t", "40", "2", "100"}, 0},
      {{"--first-step", "1200", "all.zst", "t", "28", "103", "100"}, 0},
      {{"cut.gz", "t", "40", "103", "100"}, 1},  // ends in frame 29
      {{"all.dump", "t", "41", "103", "100"}, 1},
  };
  for (const auto& [args, status] : cases) {
    const std::string label = ::testing::PrintToString(args);
    const std::vector<std::string> environment = {"MSD_THREADS=2"};
    writeFile(folder.path() / "MSD_t", "earlier\n");
    const auto one = singleProcess(args, folder.path(), environment);
    ASSERT_EQ(one.status, status) << label << one.err;
    const std::string expected = readFile(folder.path() / "MSD_t");
    writeFile(folder.path() / "MSD_t", "earlier\n");
    const auto many = overRanks(GetParam(), args, folder.path(), environment);
    EXPECT_EQ(many.status, one.status) << label << many.err;
    EXPECT_EQ(many.err, one.err) << label;
    EXPECT_EQ(many.out, one.out) << label;
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), expected) << label;
  }
}

// The report options over ranks against one process: the JSON, .types and
// .svg files, the console's D line and the warning, byte for byte. The
// generated beads have types 1 to 3.
TEST_P(OverRanks, ReportsAsOneProcess) {
  ScratchFolder folder;
  generate(folder.path(), 40, 103);
  shell("cd '" + folder.path().string() + "' && for k in $(seq 0 39); do "
        "cat traj.$((k * 100)) >> all.dump; done");
  const std::vector<std::string> cases[] = {
      {"--fit", "--by-type", "--plot"},
      {"--fit", "--fit-window", "2:15", "--timestep", "0.005", "--plot"},
      {"--by-type", "--fit", "--log-lags", "8", "--max-lag", "30", "--plot"},
      {"--mean-only", "--plot", "--log-lags", "12"},
      {"--fit", "--by-type", "--method", "fft", "--timestep", "2"},
      {"--errors", "--log-lags", "10"},
      {"--fit-method", "gls", "--by-type", "--plot"},
      {"--fit-method", "blocks", "--by-type", "--plot"},
      {"--finite-size", "1.2,0.8,0.1", "--units", "lj", "--fit-method", "gls"},
  };
  const char* const outputs[] = {"MSD_t", "MSD_t.json", "MSD_t.types", "MSD_t.svg", "MSD_t.err"};
  for (const char* datain : {"traj.", "all.dump"}) {
    for (const auto& options : cases) {
      std::vector<std::string> args = options;
      for (const char* a : {datain, "t", "40", "103", "100"}) args.emplace_back(a);
      const std::string label = ::testing::PrintToString(args);
      const std::vector<std::string> environment = {"MSD_THREADS=2"};
      const auto one = singleProcess(args, folder.path(), environment);
      ASSERT_EQ(one.status, 0) << label << one.err;
      std::vector<std::string> expected;
      for (const char* name : outputs) {
        expected.push_back(fs::exists(folder.path() / name) ? readFile(folder.path() / name) : "");
        fs::remove(folder.path() / name);
      }
      const auto many = overRanks(GetParam(), args, folder.path(), environment);
      EXPECT_EQ(many.status, 0) << label << many.err;
      EXPECT_EQ(many.err, one.err) << label;
      EXPECT_EQ(many.out, one.out) << label;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const fs::path file = folder.path() / outputs[i];
        EXPECT_EQ(fs::exists(file) ? readFile(file) : "", expected[i]) << label << outputs[i];
        fs::remove(file);
      }
    }
  }
}

// --conductivity (and --onsager) over ranks against one process: the charge
// dipole's sums pass rank to rank in bead order, in one pass and in bead
// blocks, so the .mscd and .onsager tables, the JSON and the console lines
// are the same bytes.
TEST_P(OverRanks, ConductivityAsOneProcess) {
  ScratchFolder folder;
  generate(folder.path(), 40, 103);
  const std::vector<std::string> charges = {"--conductivity", "300", "--charges", "1=1,2=-1,3=0.5",
                                            "--units", "metal"};
  std::vector<std::vector<std::string>> cases = {charges, charges};
  for (const char* a : {"--fit-method", "gls", "--log-lags", "12", "--onsager"}) cases[1].emplace_back(a);
  const auto run = [&](bool ranks, std::vector<std::string> args) {
    for (const char* a : {"traj.", "t", "40", "103", "100"}) args.emplace_back(a);
    return ranks ? overRanks(GetParam(), args, folder.path(), {"MSD_THREADS=2", "MSD_TIMING=1"})
                 : singleProcess(args, folder.path(), {"MSD_THREADS=2", "MSD_TIMING=1"});
  };
  // The least limit over these ranks, in KiB: their shares go in blocks there.
  int low = 1024, high = 64 * 1024;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    std::vector<std::string> o = charges;
    o.push_back("--memory-limit=" + std::to_string(middle) + "K");
    (run(true, o).status == 0 ? high : low) = middle;
  }
  cases.push_back(charges);
  cases.back().push_back("--memory-limit=" + std::to_string(high) + "K");
  const char* const outputs[] = {"MSD_t", "MSD_t.json", "MSD_t.mscd", "MSD_t.onsager"};
  for (const auto& options : cases) {
    const std::string label = ::testing::PrintToString(options);
    const bool blocks = options.back().rfind("--memory-limit", 0) == 0;
    // One process runs in one pass: the blocks are the ranks' alone.
    std::vector<std::string> whole = options;
    if (blocks) whole.pop_back();
    const auto one = run(false, whole);
    ASSERT_EQ(one.status, 0) << label << one.err;
    std::vector<std::string> expected;
    for (const char* name : outputs) {
      expected.push_back(fs::exists(folder.path() / name) ? readFile(folder.path() / name) : "");
      fs::remove(folder.path() / name);
    }
    const auto many = run(true, options);
    ASSERT_EQ(many.status, 0) << label << many.err;
    if (blocks) {
      EXPECT_NE(many.err.find("bead blocks"), std::string::npos) << many.err;
    }
    EXPECT_EQ(many.out, one.out) << label;
    EXPECT_NE(one.out.find("\nsigma = "), std::string::npos) << one.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const fs::path file = folder.path() / outputs[i];
      EXPECT_EQ(fs::exists(file) ? readFile(file) : "", expected[i]) << label << outputs[i];
      fs::remove(file);
    }
  }
}

// Adds delta to the x image count of bead `id` in a generated frame.
void shiftImage(const fs::path& frame, int id, int delta) {
  std::string text = readFile(frame);
  // Built by appends: "\n" + string trips a GCC 12 false overflow warning.
  std::string start = "\n";
  start += std::to_string(id);
  start += ' ';
  std::size_t at = text.find(start);
  for (int field = 0; field < 6 && at != std::string::npos; ++field) at = text.find(' ', at + 1);
  const std::size_t end = at == std::string::npos ? at : text.find(' ', at + 1);
  ASSERT_NE(end, std::string::npos) << frame << " has no bead " << id;
  const std::string image = text.substr(at + 1, end - at - 1);
  text.replace(at + 1, image.size(), std::to_string(std::stoi(image) + delta));
  writeFile(frame, text);
}

// Image counts that wrap: the first jump in frame order is refused, as one
// process refuses it, whichever rank owns its bead: bead 100 (the last
// rank's) in frame 20 comes before bead 2 (rank 0's) in frame 30; in one
// frame, bead 2 comes before bead 100.
TEST_P(OverRanks, WrappedImageCountsAreRefusedAsOneProcessRefusesThem) {
  struct Jump {
    int frame, bead;
  };
  const std::pair<std::vector<Jump>, const char*> cases[] = {
      {{{20, 100}, {30, 2}}, "bead 100 jumps"},
      {{{20, 100}, {20, 2}}, "bead 2 jumps"},
  };
  for (const auto& [jumps, named] : cases) {
    ScratchFolder folder;
    generate(folder.path(), 40, 103);
    int sign = 1;
    for (const Jump& j : jumps) shiftImage(folder.path() / frameName(j.frame), j.bead, 1024 * (sign = -sign));
    writeFile(folder.path() / "MSD_t", "earlier\n");
    for (const char* threads : {"1", "3"}) {
      const std::vector<std::string> args = {"traj.", "t", "40", "103", "100"};
      const std::vector<std::string> environment = {std::string("MSD_THREADS=") + threads};
      const std::string label = std::string(named) + ", MSD_THREADS=" + threads;
      const auto one = singleProcess(args, folder.path(), environment);
      ASSERT_EQ(one.status, 1);
      ASSERT_NE(one.err.find(named), std::string::npos) << one.err;
      const auto many = overRanks(GetParam(), args, folder.path(), environment);
      EXPECT_EQ(many.status, 1) << label;
      EXPECT_EQ(many.err, one.err) << label;
      EXPECT_EQ(many.out, one.out) << label;
      EXPECT_EQ(readFile(folder.path() / "MSD_t"), "earlier\n") << label;
    }
  }
}

// Wrapped positions without image counts in a box of 10: every bead steps
// 0.05 along x per frame, and from its frame on a jumping bead sits 4.5
// further along x, 0.45 of the box in one step.
void writeJumpingFrames(const fs::path& folder, int frames, int beads,
                        const std::vector<std::pair<int, int>>& jumps) {
  const msd::test::FrameHeaderText header{.columns = "id type x y z", .bounds = msd::test::BoxOf10};
  msd::test::writeFrameSeries(folder / "traj.", frames, 100, [&](std::int32_t k) {
    std::vector<msd::test::RecordText> records;
    for (int id = 1; id <= beads; ++id) {
      double x = 0.37 * id + 0.05 * k;
      for (const auto& [frame, bead] : jumps) {
        if (bead == id && k >= frame) x += 4.5;
      }
      records.push_back({.id = id,
                         .type = 1 + id % 3,
                         .position = {std::fmod(x, 10.0), std::fmod(0.11 * id, 10.0), 0.5},
                         .image = std::nullopt});
    }
    return msd::test::frameText(header, records);
  });
}

// Under --unwrap jumps the first large jump in frame order is refused as one
// process refuses it, its bead named by its number in the run: bead 100 is
// the last rank's, bead 2 rank 0's. With --remove-drift each frame's row is
// unwrapped once read, so the jump ends the run at its frame: the log stops
// there, and a bad frame after it in the same group of frames is not seen.
TEST_P(OverRanks, LargeJumpsAreRefusedAsOneProcessRefusesThem) {
  struct Case {
    std::vector<std::pair<int, int>> jumps;  // frame, bead id
    std::vector<int> bad;                    // frames that cannot be read
    std::vector<std::string> options;
    const char* named;
  };
  const Case cases[] = {
      {{{20, 100}, {30, 2}}, {}, {}, "bead 100 moved"},
      {{{20, 100}, {20, 2}}, {}, {}, "bead 2 moved"},
      {{{30, 2}, {20, 100}}, {}, {"--remove-drift", "all"}, "bead 100 moved"},
      {{{20, 100}}, {22}, {"--remove-drift", "all"}, "bead 100 moved"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    writeJumpingFrames(folder.path(), 40, 103, c.jumps);
    for (const int k : c.bad) {
      std::string text = readFile(folder.path() / frameName(k));
      text.replace(text.rfind('\n', text.size() - 2) + 1, 2, "7 abc");
      writeFile(folder.path() / frameName(k), text);
    }
    writeFile(folder.path() / "MSD_t", "earlier\n");
    std::vector<std::string> args = {"--unwrap", "jumps"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const char* a : {"traj.", "t", "40", "103", "100"}) args.emplace_back(a);
    const std::vector<std::string> environment = {"MSD_THREADS=1"};
    const std::string label = ::testing::PrintToString(args) + " " + c.named;
    const auto one = singleProcess(args, folder.path(), environment);
    ASSERT_EQ(one.status, 1) << label << one.err;
    ASSERT_NE(one.err.find(c.named), std::string::npos) << label << one.err;
    const auto many = overRanks(GetParam(), args, folder.path(), environment);
    EXPECT_EQ(many.status, 1) << label;
    EXPECT_EQ(many.err, one.err) << label;
    EXPECT_EQ(many.out, one.out) << label;
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), "earlier\n") << label;
  }
}

// The least --memory-limit a rank's share runs under holds one bead's
// column at a time: every rank then reads the frames once per bead.
TEST_P(OverRanks, SharesBeyondTheMemoryLimitGoInBeadBlocks) {
  ScratchFolder folder;
  generate(folder.path(), 40, 103);
  const std::vector<std::string> environment = {"MSD_THREADS=2", "MSD_TIMING=1"};
  const auto one = singleProcess({"traj.", "t", "40", "103", "100"}, folder.path(), environment);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string expected = readFile(folder.path() / "MSD_t");
  fs::remove(folder.path() / "MSD_t");  // what is left is the last run's that ran
  int low = 8 * 1024, high = 32 * 1024;  // KiB: fails at low, runs at high
  ProcessResult least;
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    const auto run = overRanks(GetParam(), {"--memory-limit", std::to_string(middle) + "K", "traj.",
                                            "t", "40", "103", "100"},
                               folder.path(), environment);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
    if (run.status == 0) least = run;
    (run.status == 0 ? high : low) = middle;
  }
  ASSERT_EQ(least.status, 0);
  EXPECT_NE(least.err.find("bead blocks"), std::string::npos) << least.err;
  EXPECT_EQ(least.out, one.out);
  EXPECT_EQ(readFile(folder.path() / "MSD_t"), expected);
  // A little more: blocks of several beads, which need not divide a share;
  // its last, shorter block is read too.
  for (const int extra : {3, 7, 15}) {
    const std::string limit = std::to_string(high + extra) + "K";
    const auto run = overRanks(GetParam(), {"--memory-limit", limit, "traj.", "t", "40", "103", "100"},
                               folder.path(), environment);
    EXPECT_EQ(run.status, 0) << limit << run.err;
    EXPECT_NE(run.err.find("bead blocks"), std::string::npos) << limit << run.err;
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), expected) << limit;
  }
}

// The figure of "but only M MiB are available" in a message, or -1.
long availableMiB(const std::string& message) {
  const auto at = message.find("but only ");
  return at == std::string::npos ? -1 : std::atol(message.c_str() + at + 9);
}

// Without --memory-limit, the ranks on one machine share its available
// memory. A sparse frame file of 64 GiB fits no plan, and the message
// gives the memory the plan had.
TEST_P(OverRanks, RanksOfOneMachineShareItsMemory) {
  ScratchFolder folder;
  generate(folder.path(), 8, 20);
  fs::resize_file(folder.path() / "traj.0", std::uintmax_t{64} << 30);
  const std::vector<std::string> args = {"traj.", "t", "8", "20", "100"};
  const std::vector<std::string> environment = {"MSD_THREADS=1"};
  const auto one = singleProcess(args, folder.path(), environment);
  const auto many = overRanks(GetParam(), args, folder.path(), environment);
  ASSERT_EQ(one.status, 1);
  ASSERT_GT(availableMiB(one.err), 0) << one.err;
  EXPECT_EQ(many.status, 1) << many.err;
  // The available memory moves a little between the runs.
  const double shared = static_cast<double>(availableMiB(one.err)) / GetParam();
  EXPECT_NEAR(static_cast<double>(availableMiB(many.err)), shared, shared / 4) << many.err;
}

// With --com, image counts that wrap are refused as one process refuses
// them: in one bead of a molecule (found in the frame's row by the rank
// that read it) or in every bead of one (found across frames by the rank
// that owns the centre).
TEST_P(OverRanks, WrappedImageCountsInMoleculesAreRefusedAsOneProcess) {
  for (const std::vector<int>& ids : {std::vector<int>{2}, std::vector<int>{230}}) {
    ScratchFolder folder;
    for (int k = 0; k <= 20; ++k) {
      const std::string name = "t." + std::to_string(100 * k);
      writeFile(folder.path() / name, readFile(fs::path(MSD_TEST_DATA) / "molecules" / name));
      for (const int id : ids) {
        if (k >= 10) shiftImage(folder.path() / name, id, -1024);
      }
    }
    const std::vector<std::string> args = {"--com", "t.", "x", "21", "240", "100"};
    const std::vector<std::string> environment = {"MSD_THREADS=2"};
    const auto one = singleProcess(args, folder.path(), environment);
    ASSERT_EQ(one.status, 1) << one.err;
    const auto many = overRanks(GetParam(), args, folder.path(), environment);
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(many.err, one.err);
    EXPECT_FALSE(fs::exists(folder.path() / "MSD_x"));
  }
}

// Frames 1000 steps apart: each rank unwraps its frames' rows by their
// image counts, handed on with the positions, as one process does.
TEST_P(OverRanks, MoleculesUnwrapByImageCountsAsOneProcess) {
  ScratchFolder folder;
  for (int k = 0; k <= 20; k += 10) {
    const std::string name = "t." + std::to_string(100 * k);
    writeFile(folder.path() / name, readFile(fs::path(MSD_TEST_DATA) / "molecules" / name));
  }
  const std::vector<std::string> args = {"--com", "--remove-drift", "type=2", "--unwrap", "jumps",
                                         "t.", "x", "3", "240", "1000"};
  const std::vector<std::string> environment = {"MSD_THREADS=2"};
  const auto one = singleProcess(args, folder.path(), environment);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string want = readFile(folder.path() / "MSD_x");
  fs::remove(folder.path() / "MSD_x");
  const auto many = overRanks(GetParam(), args, folder.path(), environment);
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(readFile(folder.path() / "MSD_x"), want);
}

// Molecule centres and drift removed over ranks: shares of molecules, each
// frame's centres made by the rank that read it, R_k met over the ranks;
// every output byte for byte the single process's, also in blocks.
TEST_P(OverRanks, MoleculesAndDriftAsOneProcess) {
  ScratchFolder folder;
  for (int k = 0; k <= 20; ++k) {
    const std::string name = "t." + std::to_string(100 * k);
    writeFile(folder.path() / name, readFile(fs::path(MSD_TEST_DATA) / "molecules" / name));
  }
  const std::vector<std::vector<std::string>> cases = {
      {"--com", "--masses", "1=1,2=1.5,3=3", "--fit", "--by-type", "--per-axis"},
      {"--remove-drift", "type=1,3", "--fit"},
      {"--com", "--remove-drift", "all", "--mean-only"},
      // Each frame's beads unwrapped in frame order, across the ranks.
      {"--com", "--remove-drift", "type=2", "--unwrap", "jumps"},
  };
  const std::vector<std::string> environment = {"MSD_THREADS=2", "MSD_TIMING=1"};
  for (const auto& options : cases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const auto run = [&](bool ranks, std::vector<std::string> args, const char* name) {
      for (const char* a : {"t.", name, "21", "240", "100"}) args.emplace_back(a);
      return ranks ? overRanks(GetParam(), args, folder.path(), environment)
                   : singleProcess(args, folder.path(), environment);
    };
    const auto one = run(false, options, "one");
    ASSERT_EQ(one.status, 0) << one.err;
    std::vector<std::vector<std::string>> ways = {options};
    if (options == cases.front()) {
      // The least limit over these ranks, in KiB: their shares go in blocks there.
      int low = 12 * 1024, high = 24 * 1024;
      while (high - low > 1) {
        const int middle = (low + high) / 2;
        std::vector<std::string> o = options;
        o.push_back("--memory-limit=" + std::to_string(middle) + "K");
        (run(true, o, "probe").status == 0 ? high : low) = middle;
      }
      ways.push_back(options);
      ways.back().push_back("--memory-limit=" + std::to_string(high) + "K");
    }
    for (const auto& args : ways) {
      SCOPED_TRACE(args.back());
      const auto many = run(true, args, "many");
      ASSERT_EQ(many.status, 0) << many.err;
      if (args.size() > options.size()) {
        EXPECT_NE(many.err.find("bead blocks"), std::string::npos) << many.err;
      }
      EXPECT_EQ(many.out, one.out);
      for (const char* suffix : {"", ".json", ".types", ".axes"}) {
        const fs::path want = folder.path() / (std::string("MSD_one") + suffix);
        if (!fs::exists(want)) continue;
        EXPECT_EQ(readFile(folder.path() / (std::string("MSD_many") + suffix)), readFile(want)) << suffix;
      }
    }
  }
}

// Drift removed in bead blocks: every pass meets each frame's R_k over the
// ranks afresh. A limit just above the least runs in a few blocks; the
// search stops at the first limit that runs in blocks.
TEST_P(OverRanks, DriftInBeadBlocksAsOneProcess) {
  ScratchFolder folder;
  generate(folder.path(), 100, 2000);
  const std::vector<std::string> environment = {"MSD_THREADS=2", "MSD_TIMING=1"};
  const auto run = [&](bool ranks, const std::string& limit) {
    std::vector<std::string> args = {"--remove-drift", "type=1,3"};
    if (!limit.empty()) args.push_back("--memory-limit=" + limit);
    for (const char* a : {"traj.", "t", "100", "2000", "100"}) args.emplace_back(a);
    return ranks ? overRanks(GetParam(), args, folder.path(), environment)
                 : singleProcess(args, folder.path(), environment);
  };
  const auto one = run(false, "");
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string expected = readFile(folder.path() / "MSD_t");
  fs::remove(folder.path() / "MSD_t");
  int low = 16 * 1024, high = 32 * 1024;  // KiB: fails at low, runs in one pass at high
  ProcessResult blocks;
  while (high - low > 1 && blocks.status != 0) {
    const int middle = (low + high) / 2;
    const auto probe = run(true, std::to_string(middle) + "K");
    ASSERT_TRUE(probe.status == 0 || probe.status == 1) << probe.err;
    if (probe.status == 0 && probe.err.find("bead blocks") != std::string::npos) blocks = probe;
    (probe.status == 0 ? high : low) = middle;
  }
  ASSERT_EQ(blocks.status, 0) << "no limit from 16 to 32 MiB runs in bead blocks";
  EXPECT_EQ(blocks.out, one.out);
  EXPECT_EQ(readFile(folder.path() / "MSD_t"), expected);
}

// Sums that differ in the last bit print differently only where a mean sits
// on a rounding tie: bead 1's MSD at lag 1 is 8000040000000000 (the sum of
// 89442880^2, 105088^2 and 13184^2), seven more beads add 0.5 each. Added
// one by one in bead order each 0.5 is lost to rounding and the mean is
// 1e+15 exactly; summed per rank first, they count, and it is 1.00001e+15.
TEST_P(OverRanks, BeadSumsRunInBeadOrderAcrossRanks) {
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
  writeFile(folder.path() / "tie.0", msd::test::frameText(header, first));
  writeFile(folder.path() / "tie.100", msd::test::frameText(header, second));
  const std::vector<std::string> args = {"tie.", "t", "2", "8", "100"};
  const auto one = singleProcess(args, folder.path());
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string expected = readFile(folder.path() / "MSD_t");
  ASSERT_EQ(expected.substr(expected.rfind(' ')), " 1e+15\n");
  const auto many = overRanks(GetParam(), args, folder.path());
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(readFile(folder.path() / "MSD_t"), expected);
}

// The displacement moments over ranks against one process: the same bytes
// with types, in bead blocks and with shares some ranks have none of; and
// the bead-order tie above, which a per-rank sum of r2 would break.
TEST_P(OverRanks, DisplacementMomentsAsOneProcess) {
  ScratchFolder folder;
  generate(folder.path(), 40, 103);
  const std::vector<std::string> moments = {"--non-gaussian", "--fs-q", "0.5,3", "--van-hove", "4:25"};
  const std::vector<std::string> outputs = {"MSD_t", "MSD_t.ngp", "MSD_t.ngp.types", "MSD_t.fsqt",
                                            "MSD_t.fsqt.types", "MSD_t.vanhove"};
  struct Case {
    std::vector<std::string> options;
    const char* beads;
    const char* threads;
  };
  // The least limit over these ranks, in KiB: their shares go in bead blocks.
  int low = 8 * 1024, high = 32 * 1024;  // fails at low, runs at high
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    std::vector<std::string> args = moments;
    for (const char* a : {"--memory-limit", "", "traj.", "p", "40", "103", "100"}) args.emplace_back(a);
    args[moments.size() + 1] = std::to_string(middle) + "K";
    const auto run = overRanks(GetParam(), args, folder.path(), {"MSD_THREADS=2"});
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
    (run.status == 0 ? high : low) = middle;
  }
  const std::string least = std::to_string(high) + "K";
  const Case cases[] = {
      {{"--by-type"}, "103", "1"},
      {{"--log-lags", "7", "--van-hove-lags", "1,2,39", "--by-type"}, "103", "3"},
      {{"--by-type"}, "2", "2"},
      {{"--memory-limit", least, "--mean-only"}, "103", "2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = moments;
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const char* a : {"traj.", "t", "40", c.beads, "100"}) args.emplace_back(a);
    const std::vector<std::string> environment = {std::string("MSD_THREADS=") + c.threads};
    const std::string label = ::testing::PrintToString(args) + " MSD_THREADS=" + c.threads;
    for (const std::string& name : outputs) fs::remove(folder.path() / name);
    // Each rank holds the limit with its share: one process is run without it.
    std::vector<std::string> whole = args;
    const auto limit = std::find(whole.begin(), whole.end(), "--memory-limit");
    if (limit != whole.end()) whole.erase(limit, limit + 2);
    const auto one = singleProcess(whole, folder.path(), environment);
    ASSERT_EQ(one.status, 0) << label << one.err;
    // The per-type tables only with --by-type.
    const auto written = [&](const std::string& name) {
      return fs::exists(folder.path() / name) ? readFile(folder.path() / name) : "none";
    };
    std::vector<std::string> expected;
    for (const std::string& name : outputs) {
      expected.push_back(written(name));
      fs::remove(folder.path() / name);
    }
    const auto many = overRanks(GetParam(), args, folder.path(), environment);
    EXPECT_EQ(many.status, 0) << label << many.err;
    EXPECT_EQ(many.out, one.out) << label;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(written(outputs[i]), expected[i]) << label << " " << outputs[i];
    }
  }

  std::vector<msd::test::RecordText> first, second;
  for (int i = 1; i <= 8; ++i) {
    first.push_back({.id = i, .image = std::nullopt});
    second.push_back({.id = i,
                      .position = i == 1 ? std::array<double, 3>{89442880, 105088, 13184}
                                         : std::array<double, 3>{0.5, 0.5, 0},
                      .image = std::nullopt});
  }
  const msd::test::FrameHeaderText header{.columns = "id type xu yu zu", .bounds = msd::test::BoxOf10};
  writeFile(folder.path() / "tie.0", msd::test::frameText(header, first));
  writeFile(folder.path() / "tie.100", msd::test::frameText(header, second));
  const auto tie = overRanks(GetParam(), {"--non-gaussian", "tie.", "n", "2", "8", "100"}, folder.path());
  ASSERT_EQ(tie.status, 0) << tie.err;
  const std::string ngp = readFile(folder.path() / "MSD_n.ngp");
  EXPECT_EQ(ngp.substr(ngp.rfind('\n', ngp.size() - 2) + 1, 8), "1 1e+15 ") << ngp;
}

// With MSD_THREADS=2 and frames this small every rank reads 16 frames (8
// per thread) of each group of 16 x P: frame 16P + 16r + i is the i-th
// frame rank r reads in the second group.
TEST_P(OverRanks, FailuresEndEveryRankAsOneProcessEnds) {
  const int P = GetParam();
  const int lastRank = P - 1;
  const int otherRank = P > 1 ? 1 : 0;
  const int ofLast = 16 * P + 16 * lastRank + 5;
  const int ofOther = 16 * P + 16 * otherRank + 2;
  struct Case {
    const char* what;
    std::vector<int> bad;
    std::vector<int> missing;
    const char* suffix;
  };
  const Case cases[] = {
      {"a bad frame only the last rank reads", {ofLast}, {}, "t"},
      {"a missing frame only the last rank reads", {}, {ofLast}, "t"},
      {"a bad frame, then a missing one on a later rank", {ofOther}, {ofLast}, "t"},
      {"a missing frame, then a bad one on a later rank", {ofLast}, {ofOther}, "t"},
      {"an unwritable table", {}, {}, "nodir/t"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    generate(folder.path(), 128, 20);
    for (const int k : c.bad) {
      std::string text = readFile(folder.path() / frameName(k));
      text.replace(text.rfind('\n', text.size() - 2) + 1, 2, "7 abc");
      writeFile(folder.path() / frameName(k), text);
    }
    for (const int k : c.missing) fs::remove(folder.path() / frameName(k));
    writeFile(folder.path() / "MSD_t", "earlier\n");
    const auto before = listFolder(folder.path());
    const std::vector<std::string> args = {"traj.", c.suffix, "128", "20", "100"};
    const std::vector<std::string> environment = {"MSD_THREADS=2"};
    const auto one = singleProcess(args, folder.path(), environment);
    const auto many = overRanks(P, args, folder.path(), environment);
    EXPECT_EQ(one.status, 1) << c.what;
    EXPECT_EQ(many.status, one.status) << c.what;
    EXPECT_EQ(many.err, one.err) << c.what;
    EXPECT_EQ(many.out, one.out) << c.what;
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), "earlier\n") << c.what;
    EXPECT_EQ(listFolder(folder.path()), before) << c.what;
  }
}

// What rank 0 finds wrong once the frames are read ends every rank with one
// process's status and message: --by-type over frames without a type
// column, and --finite-size without a unit style, a usage error (status 2).
TEST_P(OverRanks, RefusalsAfterTheFramesEndEveryRankAsOneProcess) {
  ScratchFolder folder;
  // Beads without types, and frames without ITEM: UNITS.
  msd::test::writeFrameSeries(folder.path() / "plain.", 40, 100, [&](std::int32_t k) {
    std::string text = msd::test::FrameHeaderText{.count = 103, .columns = "id xu yu zu"}.text();
    for (int id = 1; id <= 103; ++id) {
      text += std::to_string(id) + ' ' + std::to_string(0.1 * id + 0.01 * k) + " 1 2\n";
    }
    return text;
  });
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {{"--by-type", "plain.", "t", "40", "103", "100"}, 1, "needs a type column"},
      {{"--finite-size", "0.85,2.5", "plain.", "t", "40", "103", "100"}, 2, "needs the unit style"},
  };
  for (const auto& [args, status, said] : cases) {
    const std::string label = ::testing::PrintToString(args);
    const std::vector<std::string> environment = {"MSD_THREADS=2"};
    writeFile(folder.path() / "MSD_t", "earlier\n");
    const auto before = listFolder(folder.path());
    const auto one = singleProcess(args, folder.path(), environment);
    ASSERT_EQ(one.status, status) << label << one.err;
    ASSERT_NE(one.err.find(said), std::string::npos) << label << one.err;
    const auto many = overRanks(GetParam(), args, folder.path(), environment);
    EXPECT_EQ(many.status, status) << label << many.err;
    EXPECT_EQ(many.err, one.err) << label;
    EXPECT_EQ(many.out, one.out) << label;
    EXPECT_EQ(listFolder(folder.path()), before) << label;
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), "earlier\n") << label;
  }
}

// Running out of memory ends the run with status 1 and the message of one
// process, not the usage status: each rank's address space is held below
// what its lag list of 300 million lags takes.
TEST_P(OverRanks, OutOfMemoryEndsTheRunWithStatus1) {
  ScratchFolder folder;
  const std::vector<std::string> args = {"--memory-limit", "1T", "traj.", "t", "300000000", "1", "100"};
  std::vector<std::string> limited = mpirunArgs(GetParam());
  limited.back() = "/bin/sh";
  for (const std::string& a : {std::string("-c"), std::string("ulimit -v 1000000 && exec \"$0\" \"$@\""),
                               std::string(MSD_MPI_BINARY)}) {
    limited.push_back(a);
  }
  limited.insert(limited.end(), args.begin(), args.end());
  std::vector<std::string> single = {"/bin/sh", "-c", "ulimit -v 1000000 && exec \"$0\" \"$@\"",
                                     MSD_SINGLE_BINARY};
  single.insert(single.end(), args.begin(), args.end());
  const auto one = msd::testing::runMsd(single, folder.path());
  ASSERT_EQ(one.status, 1) << one.err;
  ASSERT_NE(one.err.find("bad_alloc"), std::string::npos) << one.err;
  const auto many = msd::testing::runMsd(limited, folder.path());
  EXPECT_EQ(many.status, 1) << many.err;
  EXPECT_EQ(many.err, one.err);
}

INSTANTIATE_TEST_SUITE_P(Ranks, OverRanks, ::testing::Values(1, 2, 3, 4),
                         [](const auto& run) { return std::to_string(run.param) + "Ranks"; });

// Rank 0 gathers whole rows in batches of about 4 Mi cells, an even count
// of rows with one thread: with 2^20 + 1 beads that is 2 rows, so 3 frames'
// lags come in two batches, the second of one row. Each batch's means are
// its own lags', as one process writes them.
TEST(OverRanksBatches, EveryBatchOfGatheredRowsHasItsMeans) {
  ScratchFolder folder;
  constexpr int Beads = (1 << 20) + 1;
  // Integer steps, short to write: bead i moves (i % 5, i % 3, 0) per frame.
  msd::test::writeFrameSeries(folder.path() / "big.", 3, 100, [&](std::int32_t k) {
    std::string text = msd::test::FrameHeaderText{.count = Beads, .columns = "id type xu yu zu",
                                                  .bounds = msd::test::BoxOf10}
                           .text();
    for (int id = 1; id <= Beads; ++id) {
      text += std::to_string(id) + " 1 " + std::to_string(k * (id % 5)) + ' ' +
              std::to_string(k * (id % 3)) + " 0\n";
    }
    return text;
  });
  const std::vector<std::string> args = {"big.", "t", "3", std::to_string(Beads), "100"};
  const std::vector<std::string> environment = {"MSD_THREADS=1"};
  const auto one = singleProcess(args, folder.path(), environment);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string expected = readFile(folder.path() / "MSD_t");
  fs::remove(folder.path() / "MSD_t");
  const auto many = overRanks(3, args, folder.path(), environment);
  EXPECT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(many.out, one.out);
  // Row by row, each shown by its mean, not to print megabytes on a failure.
  const auto rows = [](const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  };
  const auto mean = [](const std::string& row) { return row.substr(row.rfind(' ') + 1); };
  const std::vector<std::string> want = rows(expected);
  const std::vector<std::string> got = rows(readFile(folder.path() / "MSD_t"));
  ASSERT_EQ(want.size(), 3u);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 0; r < want.size(); ++r) {
    EXPECT_TRUE(got[r] == want[r]) << "row " << r << ": mean " << mean(got[r]) << ", not "
                                   << mean(want[r]);
  }
}

// The pid of the rank `rank` among mpirun's children, or 0.
pid_t rankProcess(pid_t mpirun, int rank) {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    pid_t parent = 0;
    if (!(stat >> pid >> comm >> state >> parent) || parent != mpirun) continue;
    const std::string environ = readFile(entry.path() / "environ");
    for (std::size_t at = 0; at < environ.size(); at = environ.find('\0', at) + 1) {
      if (environ.compare(at, wanted.size() + 1, wanted + '\0') == 0) return std::stoi(name);
      if (environ.find('\0', at) == std::string::npos) break;
    }
  }
  return 0;
}

bool hasTemporary(const fs::path& folder) {
  for (const auto& name : listFolder(folder)) {
    if (name.rfind("MSD_t.tmp.", 0) == 0) return true;
  }
  return false;
}

// SIGKILL to the last rank while the table's temporary exists: the run
// fails, every rank ends, and the temporary goes.
TEST(OverRanksKilled, ARankKilledFailsTheRunAndLeavesNoTemporary) {
  ScratchFolder folder;
  generate(folder.path(), 300, 4000);
  writeFile(folder.path() / "MSD_t", "earlier\n");
  for (const int P : {2, 4}) {
    std::vector<std::string> text = mpirunArgs(P);
    for (const char* a : {"traj.", "t", "300", "4000", "100"}) text.emplace_back(a);
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string threads = "MSD_THREADS=1";
    std::vector<char*> envp = {threads.data()};
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    pid_t mpirun = 0;
    ASSERT_EQ(::posix_spawn(&mpirun, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    bool killed = false;
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(mpirun, &wstatus, WNOHANG) == mpirun) break;
      if (!killed && hasTemporary(folder.path())) {
        if (const pid_t victim = rankProcess(mpirun, P - 1)) killed = ::kill(victim, SIGKILL) == 0;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!WIFEXITED(wstatus) && !WIFSIGNALED(wstatus)) {
      ::kill(mpirun, SIGKILL);
      ::waitpid(mpirun, &wstatus, 0);
      FAIL() << P << " ranks: mpirun did not end within 60 s";
    }
    ASSERT_TRUE(killed) << P << " ranks: the run ended before the rank could be killed";
    EXPECT_FALSE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << P << " ranks";
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), "earlier\n") << P << " ranks";
    EXPECT_FALSE(hasTemporary(folder.path())) << P << " ranks";
  }
}

}  // namespace

// Each rank's peak memory, through /usr/bin/time around each rank: the
// runner's own is not the ranks'.
struct RankPeaks {
  ProcessResult run;
  std::vector<long> peakKiB;  // by rank
};

RankPeaks overRanksMeasured(int ranks, const std::vector<std::string>& args, const fs::path& cwd,
                            const std::vector<std::string>& environment) {
  std::vector<std::string> all = mpirunArgs(ranks);
  all.pop_back();
  for (const char* w : {"sh", "-c",
                        "exec /usr/bin/time -f %M -o peak.$OMPI_COMM_WORLD_RANK \"$0\" \"$@\"",
                        MSD_MPI_BINARY}) {
    all.push_back(w);
  }
  all.insert(all.end(), args.begin(), args.end());
  RankPeaks measured{msd::testing::runMsd(all, cwd, environment), {}};
  for (int r = 0; r < ranks; ++r) {
    const fs::path file = cwd / ("peak." + std::to_string(r));
    const std::string text = readFile(file);  // "Command exited with ..." first, on a failure
    measured.peakKiB.push_back(std::atol(text.c_str() + text.rfind('\n', text.size() - 2) + 1));
    fs::remove(file);
  }
  return measured;
}

// Every rank holds each group's frame rows three times (parsed, sent,
// received), and rank 0 keeps every bead's row for the reports (a column
// per bead of the run, 1.8 MiB here) and gathers whole rows for the table:
// each in its plan, so every rank stays within the limit, and a limit that
// holds the shares but not rank 0's rows refuses the reports with the
// figures, as one process refuses what it cannot hold.
TEST(OverRanksMemory, EveryRankStaysWithinTheLimit) {
  if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "/usr/bin/time is not installed";
  ScratchFolder folder;
  generate(folder.path(), 40, 6000);
  const std::vector<std::string> environment = {"MSD_THREADS=4"};
  const auto run = [&](const std::string& limitMiB, const std::string& report) {
    std::vector<std::string> args = {"--memory-limit", limitMiB + "M", "traj.", "t", "40", "6000",
                                     "100"};
    if (!report.empty()) args.insert(args.begin(), report);
    const RankPeaks measured = overRanksMeasured(2, args, folder.path(), environment);
    if (measured.run.status == 0) {
      for (const long peak : measured.peakKiB) {
        EXPECT_LE(peak, std::stol(limitMiB) * 1024) << limitMiB << "M " << report;
      }
    }
    return measured.run;
  };
  const auto plain = run("26", "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string table = readFile(folder.path() / "MSD_t");
  for (const std::string report : {"--fit", "--by-type"}) {
    SCOPED_TRACE(report);
    const auto refused = run("26", report);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("msd: 40 frames x 3000 beads need at least 27 MiB of memory", 0), 0u)
        << refused.err;
    EXPECT_EQ(refused.err.find("--mean-only"), std::string::npos) << refused.err;
    const auto room = run("28", report);
    EXPECT_EQ(room.status, 0) << room.err;
    EXPECT_EQ(readFile(folder.path() / "MSD_t"), table);
  }
}
