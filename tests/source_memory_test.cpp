// A run under --memory-limit stays within it whatever source its frames
// come from: the plan counts the first frame's text for every source kind,
// and no source holds two frames' text per thread while a buffer grows.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

constexpr int Frames = 20;
constexpr int Beads = 100000;
constexpr int DeltaT = 10;
constexpr long LimitMiB = 72;

std::int64_t stepOf(int k) { return std::int64_t{k} * DeltaT; }
std::string frameName(std::int64_t step) { return "t." + std::to_string(step); }

// Frame k of a series whose frames grow a little from one to the next, as
// a real run's do when positions gain digits: about 4.4 MB each.
std::string growingFrame(int k) {
  msd::test::FrameHeaderText header;
  header.count = Beads;
  header.step = stepOf(k);
  header.bounds = msd::test::BoxOf10;
  std::string text = header.text();
  const std::string pad(static_cast<std::size_t>(k), ' ');
  char line[96];
  for (int i = 1; i <= Beads; ++i) {
    const int n = std::snprintf(line, sizeof line, "%d 1 %.6f %.6f %.6f 0 0 0", i,
                                (i % 97) * 0.1031 + k * 0.001, (i % 89) * 0.11, (i % 83) * 0.12);
    text.append(line, static_cast<std::size_t>(n));
    if (i % 8 == 0) text += pad;
    text += '\n';
  }
  return text;
}

// One gzip member holding text.
std::string gzipped(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return status == Z_STREAM_END ? out : std::string();
}

// The numbered frames of `from`, one after the other in one file; each a
// gzip member when gzip.
void joinFrames(const fs::path& from, const fs::path& to, bool gzip) {
  std::ofstream out(to, std::ios::binary);
  for (int k = 0; k < Frames; ++k) {
    const std::string text = readFile(from / frameName(stepOf(k)));
    out << (gzip ? gzipped(text) : text);
  }
  ASSERT_TRUE(out.good()) << to;
}

// The numbered frames of `from` under other names, from firstStep on.
void linkFrames(const fs::path& from, const fs::path& to, std::int64_t firstStep,
                const std::function<std::string(std::int64_t)>& nameOf) {
  for (int k = 0; k < Frames; ++k) {
    fs::create_hard_link(from / frameName(stepOf(k)), to / nameOf(firstStep + stepOf(k)));
  }
}

struct SourceCase {
  const char* name;
  // Makes the series in `to` from the numbered files in `from`; returns
  // msd's arguments up to datain.
  std::function<std::vector<std::string>(const fs::path& from, const fs::path& to)> make;
  long limitMiB = LimitMiB;
};

const SourceCase Cases[] = {
    {"numbered files from step 0",
     [](const fs::path& from, const fs::path&) {
       return std::vector<std::string>{(from / "t.").string()};
     }},
    {"numbered files from a later step",
     [](const fs::path& from, const fs::path& to) {
       linkFrames(from, to, 1000, frameName);
       return std::vector<std::string>{"--first-step", "1000", "t."};
     }},
    {"'*' names from a later step",
     [](const fs::path& from, const fs::path& to) {
       linkFrames(from, to, 500, [](std::int64_t step) { return "s." + std::to_string(step) + ".txt"; });
       return std::vector<std::string>{"--first-step", "500", "s.*.txt"};
     }},
    {"gzip numbered files",
     [](const fs::path& from, const fs::path& to) {
       for (int k = 0; k < Frames; ++k) {
         writeFile(to / (frameName(stepOf(k)) + ".gz"), gzipped(readFile(from / frameName(stepOf(k)))));
       }
       return std::vector<std::string>{"t.*.gz"};
     }},
    {"one-file dump",
     [](const fs::path& from, const fs::path& to) {
       joinFrames(from, to / "all.dump", false);
       return std::vector<std::string>{"all.dump"};
     }},
    {"gzip one-file dump",
     [](const fs::path& from, const fs::path& to) {
       joinFrames(from, to / "all.gz", true);
       return std::vector<std::string>{"all.gz"};
     }},
    // Each worker also holds a copy of the selected records.
    {"numbered files, --select of every bead",
     [](const fs::path& from, const fs::path&) {
       return std::vector<std::string>{"--select", "type=1", (from / "t.").string()};
     },
     88},
};

TEST(SourceMemory, ARunStaysWithinItsMemoryLimitForEverySource) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MSD_TEST_EMULATED)
  GTEST_SKIP() << "a sanitizer's or an emulator's memory is not the run's";
#endif
  if (const std::string why = msd::testing::peakUnmeasurable(); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder frames;
  for (int k = 0; k < Frames; ++k) writeFile(frames.path() / frameName(stepOf(k)), growingFrame(k));
  for (const SourceCase& c : Cases) {
    ScratchFolder folder;
    std::vector<std::string> args = c.make(frames.path(), folder.path());
    if (::testing::Test::HasFatalFailure()) return;
    args.insert(args.begin(), {"--memory-limit", std::to_string(c.limitMiB) + "M"});
    args.insert(args.end(), {"out", std::to_string(Frames), std::to_string(Beads),
                             std::to_string(DeltaT)});
    const auto run = msd::testing::runMsdMeasured(args, folder.path(), {"MSD_THREADS=4"});
    ASSERT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_LE(run.peakKiB, c.limitMiB * 1024) << c.name;
  }
}

// The plan counts the HDF5 library and its buffers, which only an H5MD run
// loads: at the smallest limit a run is given, it stays within, at one
// loading thread and at many (each holds the library's allocations). These
// frames are too few to fill the stores' huge pages, whose slack the plan
// counts too, so the H5MD run is also weighed against the text dump of
// the same frames: the plan adds at least what the process adds.
TEST(SourceMemory, AnH5mdRunStaysWithinTheSmallestLimitItIsGiven) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MSD_TEST_EMULATED)
  GTEST_SKIP() << "a sanitizer's or an emulator's memory is not the run's";
#endif
  if (const std::string why = msd::testing::peakUnmeasurable(); !why.empty()) GTEST_SKIP() << why;
  const fs::path formats = fs::path(MSD_TEST_DATA) / "formats";
  const std::string h5md = (formats / "h5md" / "run.h5").string();
  const std::string text = (formats / "orthogonal" / "text" / "t.").string();
  struct Smallest {
    long limitKiB, peakKiB;
  };
  const auto smallest = [](const std::string& datain, const std::vector<std::string>& env) {
    ScratchFolder folder;
    const auto args = [&](long limitKiB) {
      return std::vector<std::string>{"--memory-limit=" + std::to_string(limitKiB) + "K", datain,
                                      "out", "11", "108", "100"};
    };
    long low = 1024, high = 256 * 1024;  // refused at low, run at high
    while (high - low > 64) {
      const long middle = (low + high) / 2;
      (msd::testing::runMsd(args(middle), folder.path(), env).status == 0 ? high : low) = middle;
    }
    const auto run = msd::testing::runMsdMeasured(args(high), folder.path(), env);
    EXPECT_EQ(run.status, 0) << datain << "\n" << run.err;
    return Smallest{high, run.status == 0 ? run.peakKiB : 0};
  };
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(std::string("MSD_THREADS=") + threads);
    const std::vector<std::string> env = {std::string("MSD_THREADS=") + threads};
    const Smallest a = smallest(h5md, env), b = smallest(text, env);
    EXPECT_LE(a.peakKiB, a.limitKiB);
    EXPECT_GE(a.limitKiB - b.limitKiB, a.peakKiB - b.peakKiB)
        << "H5MD " << a.limitKiB << " KiB (peak " << a.peakKiB << "), text " << b.limitKiB
        << " KiB (peak " << b.peakKiB << ")";
  }
}

}  // namespace
