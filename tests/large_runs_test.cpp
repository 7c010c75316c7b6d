// Runs with chosen lags, a memory limit, mean-only tables, the FFT method
// and the progress line: each row is the full run's row for its lag.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/lag_selection.h"
#include "frame_builder.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::listFolder;
using msd::testing::ProcessResult;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Example = msd::testing::exampleFolder();
constexpr int Frames = 51;
constexpr int Beads = 256;

// The bundled example's frames in a scratch folder, and its full run.
class ExampleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    msd::testing::copyExampleFrames(folder.path());
    fullLog = readFile(Example / "expected-console.txt");
    fullRows = lines(readFile(Example / "expected-MSD_lj"));
    ASSERT_EQ(fullRows.size(), static_cast<std::size_t>(Frames));
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The log of a run that computes `lags`: the full log with only their
  // Tlag lines.
  std::string logFor(const std::vector<std::int32_t>& lags) const {
    std::string log = fullLog.substr(0, fullLog.find("Tlag 0\n"));
    for (const std::int32_t L : lags) log += "Tlag " + std::to_string(L) + "\n";
    return log;
  }

  ProcessResult run(std::vector<std::string> options, const std::string& name,
                    const std::vector<std::string>& environment = {}) {
    for (const char* w : {"traj.", "", "51", "256", "100"}) options.push_back(w);
    options[options.size() - 4] = name;
    return runMsd(options, folder.path(), environment);
  }

  std::string table(const std::string& name) { return readFile(folder.path() / ("MSD_" + name)); }

  ScratchFolder folder;
  std::string fullLog;
  std::vector<std::string> fullRows;
};

std::string firstAndLast(const std::string& row) {
  return row.substr(0, row.find(' ')) + row.substr(row.rfind(' '));
}

TEST_F(ExampleRun, ChosenLagRowsAreTheFullRunsRows) {
  struct Case {
    std::vector<std::string> options;
    std::int32_t maxLag, logLags;
  };
  const Case cases[] = {
      {{"--max-lag", "1"}, 1, 0},
      {{"--max-lag", "7"}, 7, 0},
      {{"--max-lag", "50"}, 50, 0},
      {{"--log-lags", "1"}, 0, 1},
      {{"--log-lags", "5"}, 0, 5},
      {{"--log-lags", "20", "--method", "direct"}, 0, 20},
      {{"--log-lags", "100"}, 0, 100},
      {{"--max-lag", "20", "--log-lags", "6"}, 20, 6},
  };
  for (const Case& c : cases) {
    const std::vector<std::int32_t> lags = msd::chooseLags(Frames, c.maxLag, c.logLags);
    std::string want, wantMean;
    for (const std::int32_t L : lags) {
      want += fullRows[static_cast<std::size_t>(L)] + "\n";
      wantMean += firstAndLast(fullRows[static_cast<std::size_t>(L)]) + "\n";
    }
    for (const char* threads : {"1", "3", "8"}) {
      for (const bool meanOnly : {false, true}) {
        std::vector<std::string> options = c.options;
        if (meanOnly) options.push_back("--mean-only");
        SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(options)
                                          << ", MSD_THREADS=" << threads);
        const auto result = run(options, "chosen", {std::string("MSD_THREADS=") + threads});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, logFor(lags));
        EXPECT_EQ(table("chosen"), meanOnly ? wantMean : want);
      }
    }
  }
}

// A small seeded series: positions that wander, cross the box and carry
// image counts, with the ids in a shuffled order.
void writeSmallSeries(const fs::path& folder, int frames, int beads) {
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  std::vector<double> x(static_cast<std::size_t>(beads) * 3);
  for (double& v : x) v = next() * 10;
  msd::test::writeFrameSeries(folder / "s.", frames, 100, [&](std::int32_t k) {
    std::vector<msd::test::RecordText> records;
    for (int n = 0; n < beads; ++n) {
      const int id = (n * 7) % beads + 1;
      msd::test::RecordText r{.id = id, .digits = 6};  // 6 digits, as %g prints them
      for (std::size_t a = 0; a < 3; ++a) {
        double& v = x[static_cast<std::size_t>(id - 1) * 3 + a];
        v += next() - 0.5;
        const double image = std::floor(v / 10);
        r.position[a] = v - image * 10;
        (*r.image)[a] = static_cast<std::int64_t>(image);
      }
      records.push_back(r);
    }
    return msd::test::frameText({.bounds = msd::test::BoxOf10, .step = 100 * k}, records);
  });
}

// The number of bead blocks a run used, from its timing line (1 when it
// read the frames once).
int blocksOf(const ProcessResult& r) {
  const auto at = r.err.find("read+compute in ");
  return at == std::string::npos ? 1 : std::atoi(r.err.c_str() + at + 16);
}

TEST(MemoryLimit, BeadBlocksGiveTheUnlimitedBytes) {
  // A bead's column (48 x 24 bytes) is more than the 1 KiB steps of the
  // limit, so the least limit gives one bead per block.
  constexpr int SmallFrames = 48, SmallBeads = 30;
  ScratchFolder folder;
  writeSmallSeries(folder.path(), SmallFrames, SmallBeads);
  const auto run = [&](std::vector<std::string> options, const std::string& name,
                       const std::vector<std::string>& environment) {
    for (const std::string w : {"s.", name.c_str(), "48", "30", "100"}) options.push_back(w);
    return runMsd(options, folder.path(), environment);
  };
  for (const bool meanOnly : {false, true}) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(::testing::Message() << (meanOnly ? "mean only, " : "") << "MSD_THREADS="
                                        << threads);
      std::vector<std::string> options;
      if (meanOnly) options.push_back("--mean-only");
      const std::vector<std::string> env = {std::string("MSD_THREADS=") + threads, "MSD_TIMING=1"};
      const auto full = run(options, "full", env);
      ASSERT_EQ(full.status, 0) << full.err;
      const std::string fullTable = readFile(folder.path() / "MSD_full");

      // The smallest limit, in KiB, that the run takes.
      int low = 1024, high = 64 * 1024;  // fails at low, works at high
      while (high - low > 1) {
        const int middle = (low + high) / 2;
        std::vector<std::string> o = options;
        o.push_back("--memory-limit=" + std::to_string(middle) + "K");
        const auto r = run(o, "probe", env);
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
        (r.status == 0 ? high : low) = middle;
      }
      std::set<int> blockCounts;
      for (const int extra : {0, 1, 3, 8, 20, 4096}) {
        std::vector<std::string> o = options;
        o.push_back("--memory-limit=" + std::to_string(high + extra) + "K");
        const auto r = run(o, "limited", env);
        ASSERT_EQ(r.status, 0) << r.err;
        blockCounts.insert(blocksOf(r));
        EXPECT_EQ(r.out, full.out);
        EXPECT_EQ(readFile(folder.path() / "MSD_limited"), fullTable) << high + extra << "K";
      }
      // One bead per block at the least limit, one block at the largest.
      EXPECT_EQ(*blockCounts.rbegin(), SmallBeads);
      EXPECT_EQ(*blockCounts.begin(), 1);
      EXPECT_GE(blockCounts.size(), 4u);

      // Just below it: an error with the figures, and the earlier table kept.
      writeFile(folder.path() / "MSD_small", "earlier\n");
      std::vector<std::string> o = options;
      o.push_back("--memory-limit=" + std::to_string(low) + "K");
      const auto r = run(o, "small", env);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind("msd: 48 frames x 30 beads need at least ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(" MiB of memory"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("but --memory-limit is " + std::to_string(low) + "K"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(readFile(folder.path() / "MSD_small"), "earlier\n");
    }
  }
}

// A run that does not fit is told what would help: --mean-only only where
// the other options can go with it.
TEST(MemoryLimit, TheMessageSuggestsMeanOnlyWhereItCanGo) {
  ScratchFolder folder;
  writeSmallSeries(folder.path(), 48, 30);
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{}, true}, {{"--plot"}, true}, {{"--fit"}, false}, {{"--by-type"}, false},
      {{"--mean-only"}, false}};
  for (const auto& [options, suggested] : cases) {
    std::vector<std::string> args = options;
    for (const char* w : {"--memory-limit=1K", "s.", "o", "48", "30", "100"}) args.push_back(w);
    const auto r = runMsd(args, folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("msd: 48 frames x 30 beads need at least ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("; --mean-only needs less") != std::string::npos, suggested) << r.err;
  }
}

// The message's figure for the MSD store is that store's: what the other
// analyses keep (van Hove's histograms here, 24 MB) is named apart.
TEST(MemoryLimit, TheMessageNamesWhatEachPartKeeps) {
  ScratchFolder folder;
  writeSmallSeries(folder.path(), 48, 30);
  const auto refused = [&](std::vector<std::string> options) {
    for (const char* w : {"--memory-limit=1K", "s.", "o", "48", "30", "100"}) options.push_back(w);
    const auto r = runMsd(options, folder.path());
    EXPECT_EQ(r.status, 1);
    return r.err;
  };
  const std::string plain = refused({});
  const std::string histograms = refused({"--van-hove", "5:100000"});
  const std::regex figures(R"(need at least (\d+) MiB of memory \(the MSD store alone (\d+) MiB(, the other analyses' (\d+) MiB)?\))");
  std::smatch a, b;
  ASSERT_TRUE(std::regex_search(plain, a, figures)) << plain;
  ASSERT_TRUE(std::regex_search(histograms, b, figures)) << histograms;
  EXPECT_FALSE(a[3].matched) << plain;
  EXPECT_EQ(b[2], a[2]);
  ASSERT_TRUE(b[3].matched) << histograms;
  // At most 10 lags (the default) and at least 9 of 48 frames' log-spaced
  // lags, x 100000 bins, three doubles each.
  EXPECT_GE(std::stoll(b[4]), (9 * 100000 * 3 * 8) >> 20);
  EXPECT_LE(std::stoll(b[4]), (10 * 100001 * 3 * 8 + (1 << 20) - 1) >> 20);
  EXPECT_GE(std::stoll(b[1]), std::stoll(b[2]) + std::stoll(b[4]));
}

// Tables parsed back as numbers: the FFT run's printed values against the
// direct run's, within the bound plus the printing's own rounding.
TEST_F(ExampleRun, FftRowsAreCloseToTheDirectRows) {
  // A limit a little above the least this run takes on 2 threads: a few
  // bead blocks.
  const auto r = run({"--method", "fft", "--log-lags", "12", "--memory-limit", "16700K"}, "fft",
                     {"MSD_THREADS=2", "MSD_TIMING=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("bead blocks"), std::string::npos) << r.err;
  const std::vector<std::int32_t> lags = msd::chooseLags(Frames, 0, 12);
  EXPECT_EQ(r.out, logFor(lags));
  const auto got = lines(table("fft"));
  ASSERT_EQ(got.size(), lags.size());
  for (std::size_t i = 0; i < lags.size(); ++i) {
    std::istringstream a(got[i]), b(fullRows[static_cast<std::size_t>(lags[i])]);
    int cells = 0;
    for (double x, y; b >> y;) {
      ASSERT_TRUE(a >> x);
      EXPECT_LE(std::fabs(x - y), 1e-5 * std::fabs(y)) << "lag " << lags[i] << " cell " << cells;
      ++cells;
    }
    EXPECT_EQ(cells, Beads + 2);
  }
}

TEST_F(ExampleRun, BadOptionsGiveStatus2AndNoTable) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--max-lag", "51"}, "msd: --max-lag must be below Tmax (51), got '51'\n"},
      {{"--log-lags", "-3"}, "msd: --log-lags must be a positive integer, got '-3'\n"},
      {{"--method", "fast"}, "msd: --method must be direct or fft, got 'fast'\n"},
      {{"--memory-limit", "lots"},
       "msd: --memory-limit must be a positive size such as 500M or 8G, got 'lots'\n"},
  };
  for (const auto& [options, message] : cases) {
    const auto r = run(options, "bad");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(folder.path() / "MSD_bad"));
  }
}

// A run with its standard error on a pseudo-terminal and its standard
// output in a file: what the terminal showed, and the log.
struct TerminalRun {
  int status = -1;
  std::string terminal;
  std::string log;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argvText = {MSD_EXECUTABLE};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string logPath = (cwd / "log.txt").string();
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0 || ::dup2(log, STDOUT_FILENO) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalRun result;
  if (pid < 0) return result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      result.terminal.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.log = readFile(logPath);
  return result;
}

TEST_F(ExampleRun, ProgressLineOnATerminalOnly) {
  const std::vector<std::string> args = {"traj.", "p", "51", "256", "100"};
  std::vector<std::string> forced = {"--progress"};
  forced.insert(forced.end(), args.begin(), args.end());
  const TerminalRun shown = runOnTerminal(forced, folder.path());
  ASSERT_EQ(shown.status, 0) << shown.terminal;
  EXPECT_EQ(shown.log, fullLog);
  for (const char* phase : {"\rmsd: reading ", "\rmsd: computing ", "\rmsd: writing "}) {
    EXPECT_NE(shown.terminal.find(phase), std::string::npos) << phase << " in " << shown.terminal;
  }
  EXPECT_NE(shown.terminal.find("%"), std::string::npos) << shown.terminal;
  // Cleared at the end: blanks over the widest line, back to its start.
  const auto clear = shown.terminal.rfind('\r', shown.terminal.size() - 2);
  ASSERT_NE(clear, std::string::npos);
  const std::string tail = shown.terminal.substr(clear + 1);
  EXPECT_EQ(tail.back(), '\r');
  EXPECT_EQ(tail.find_first_not_of(' '), tail.size() - 1) << '"' << tail << '"';
  EXPECT_EQ(readFile(folder.path() / "MSD_p"), readFile(Example / "expected-MSD_lj"));

  // A run expected to be short shows nothing; --no-progress never does.
  std::vector<std::string> off = {"--no-progress"};
  off.insert(off.end(), args.begin(), args.end());
  for (const auto& quiet : {args, off}) {
    const TerminalRun r = runOnTerminal(quiet, folder.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.terminal, "");
    EXPECT_EQ(r.log, fullLog);
  }
}

}  // namespace
