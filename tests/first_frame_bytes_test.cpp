// The first frame's text size that the memory plan counts, for every kind
// of frame source, and the probe that asks a series' files once.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compressed_text.h"
#include "frame_builder.h"
#include "input/series_probe.h"

namespace fs = std::filesystem;

namespace {

using msd::test::gzip;
using msd::test::zstd;

std::string frame(std::int64_t step, int beads) {
  msd::test::FrameHeaderText header;
  header.step = step;
  std::vector<msd::test::RecordText> records;
  for (int i = 1; i <= beads; ++i) records.push_back({.id = i, .position = {0.5 * i, 1, 2}});
  return msd::test::frameText(header, records);
}

class FirstFrameBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "msd-first-frame-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  std::uint64_t bytesOf(const std::string& datain, std::int64_t firstStep = 0, bool given = false) {
    return msd::firstFrameBytes(series(datain, firstStep, given));
  }
  msd::SeriesDescription series(const std::string& datain, std::int64_t firstStep = 0, bool given = false) {
    msd::SeriesDescription s;
    s.datain = (folder / datain).string();
    s.firstStep = firstStep;
    s.firstStepGiven = given;
    s.DeltaT = 10;
    s.frames = 2;
    s.beads = 3;
    return s;
  }
  fs::path folder;
};

// Frames of different sizes, so that another frame's size is told apart.
const std::string Frame0 = frame(0, 3), Frame10 = frame(10, 4), Frame20 = frame(20, 5);

TEST_F(FirstFrameBytes, NumberedFilesCountTheFileOfTheFirstStep) {
  write("t.0", Frame0);
  write("t.10", Frame10);
  write("t.20", Frame20);
  write("s.10.txt", Frame10);
  EXPECT_EQ(bytesOf("t."), Frame0.size());
  EXPECT_EQ(bytesOf("t.", 10, true), Frame10.size());
  EXPECT_EQ(bytesOf("s.*.txt", 10, true), Frame10.size());
  EXPECT_EQ(bytesOf("u."), 0u);  // not there: the run stops at it
}

TEST_F(FirstFrameBytes, CompressedFilesCountTheirBytesAndTheirText) {
  const std::string gz = gzip(Frame0), zst = zstd(Frame10);
  write("g.0.gz", gz);
  write("z.10.zst", zst);
  EXPECT_EQ(bytesOf("g.*.gz"), gz.size() + Frame0.size());
  EXPECT_EQ(bytesOf("z.*.zst", 10, true), zst.size() + Frame10.size());
}

TEST_F(FirstFrameBytes, OneFileDumpsCountTheFrameTheRunTakesFirst) {
  const std::string all = Frame0 + Frame10 + Frame20;
  write("all.dump", all);
  write("all.gz", gzip(all));
  write("all.zst", zstd(all));
  for (const char* dump : {"all.dump", "all.gz", "all.zst"}) {
    EXPECT_EQ(bytesOf(dump), Frame0.size()) << dump;
    EXPECT_EQ(bytesOf(dump, 10, true), Frame10.size()) << dump;
    EXPECT_EQ(bytesOf(dump, 15, true), 0u) << dump;  // no such step: the run stops
  }
}

// Frame 0 of this binary dump holds its units, the frames after it do not.
TEST_F(FirstFrameBytes, OneFileBinaryDumpsCountTheFrameTheRunTakesFirst) {
  std::ifstream in(fs::path(MSD_TEST_DATA) / "formats" / "one-file" / "all.bin", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  write("all.bin", all);
  write("all.bin.gz", gzip(all));
  write("all", zstd(all));
  for (const char* dump : {"all.bin", "all.bin.gz", "all"}) {
    EXPECT_EQ(bytesOf(dump), 2223u) << dump;
    EXPECT_EQ(bytesOf(dump, 50, true), 2221u) << dump;
    EXPECT_EQ(bytesOf(dump, 15, true), 0u) << dump;
  }
}

// What the probe opened is what the run reads: with every file removed
// after the probe, frame 0 still comes from the file it opened, and a
// one-file series' frames from the source it opened (a stream's frame 0,
// loaded for the probe's questions, handed to the run's first load).
TEST_F(FirstFrameBytes, TheRunReadsWhatTheProbeOpened) {
  const std::string all = Frame0 + Frame10;
  struct Case {
    const char* datain;
    bool frame0First;  // frame 0 asked of the probe before the run reads
  };
  const Case cases[] = {{"t.", true},       {"all.dump", true}, {"all.dump", false},
                        {"all.gz", true},   {"all.gz", false},  {"all.zst", true},
                        {"g.*.gz", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.datain) + (c.frame0First ? ", frame 0 first" : ""));
    write("t.0", Frame0);
    write("t.10", Frame10);
    write("g.0.gz", gzip(Frame0));
    write("all.dump", all);
    write("all.gz", gzip(all));
    write("all.zst", zstd(all));
    msd::SeriesDescription s = series(c.datain);
    s.probe = std::make_shared<msd::SeriesProbe>(s);
    for (const auto& file : fs::directory_iterator(folder)) fs::remove(file.path());
    msd::FrameOrigin origin;
    std::string text;
    if (c.frame0First) {
      ASSERT_TRUE(s.probe->firstFrame().load(0, origin, text));
      EXPECT_EQ(text, Frame0);
    }
    if (!s.probe->oneFile()) continue;  // each numbered frame is opened by the run
    const auto source = msd::openFrameSource(s);
    ASSERT_TRUE(source->load(0, origin, text));
    EXPECT_EQ(text, Frame0);
    ASSERT_TRUE(source->load(1, origin, text));
    EXPECT_EQ(text, Frame10);
    EXPECT_EQ(origin.logName, (folder / c.datain).string() + " frame 1");
  }
}

}  // namespace
