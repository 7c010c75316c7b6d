// The engine's binary dump against its text dump of the same frames
// (tests/data/formats, both written by the engine from one run): the same
// bytes in every output; and a damaged binary frame per defect. Also every
// frame in one file, against its text dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compressed_text.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Formats = fs::path(MSD_TEST_DATA) / "formats";

// Every output of a run, and its log with the frame names cut to their step.
struct Outputs {
  msd::testing::ProcessResult process;
  std::string log;
  std::vector<std::string> files;
};

Outputs run(std::vector<std::string> args, const fs::path& folder,
            const std::vector<std::string>& environment = {}) {
  Outputs o{runMsd(args, folder, environment), "", {}};
  o.log = std::regex_replace(o.process.out, std::regex("[^\n]*/t\\.([0-9]+)(\\.bin)?\n"), "t.$1\n");
  for (const char* suffix : {"", ".json", ".types", ".svg"}) {
    const fs::path file = folder / (std::string("MSD_out") + suffix);
    o.files.push_back(fs::exists(file) ? readFile(file) : "(none)");
  }
  return o;
}

std::vector<std::string> withFrames(std::vector<std::string> options, const std::string& datain) {
  for (const std::string& a : {datain, std::string("out"), std::string("11"), std::string("200"),
                               std::string("100")}) {
    options.push_back(a);
  }
  return options;
}

TEST(LammpsBinary, SameBytesAsTheTextDumpOfTheSameFrames) {
  const std::string text = (Formats / "text" / "t.").string();
  const std::string binary = (Formats / "binary" / "t.*.bin").string();
  struct Case {
    std::vector<std::string> options;
    const char* threads;
  };
  const Case cases[] = {
      {{}, "1"},
      {{}, "4"},
      {{"--fit", "--by-type", "--plot"}, "3"},
      {{"--unwrap", "jumps", "--mean-only"}, "2"},
      {{"--log-lags", "4", "--method", "fft"}, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " MSD_THREADS=" + c.threads);
    ScratchFolder a, b;
    const std::vector<std::string> env = {std::string("MSD_THREADS=") + c.threads};
    const Outputs want = run(withFrames(c.options, text), a.path(), env);
    const Outputs got = run(withFrames(c.options, binary), b.path(), env);
    ASSERT_EQ(want.process.status, 0) << want.process.err;
    EXPECT_EQ(got.process.status, 0) << got.process.err;
    EXPECT_EQ(got.process.err, want.process.err);
    EXPECT_EQ(got.log, want.log);
    EXPECT_NE(got.log.find("ITEM: BOX BOUNDS xy xz yz pp pp pp\n"), std::string::npos);
    EXPECT_EQ(got.files, want.files);
  }
}

// In bead blocks, the frames read again for each: still the bytes of the
// text dump in one pass, for the binary dump (numbered, and in one file,
// plain and compressed) and for DCD.
TEST(LammpsBinary, BeadBlocksGiveTheBytesOfOnePass) {
  ScratchFolder folder;
  const std::vector<std::string> env = {"MSD_THREADS=2", "MSD_TIMING=1"};
  const Outputs want = run(withFrames({}, (Formats / "text" / "t.").string()), folder.path(), env);
  ASSERT_EQ(want.process.status, 0);
  // The engine writes the same frames to one file one after the other.
  std::string all;
  for (int step = 0; step <= 1000; step += 100) {
    all += readFile(Formats / "binary" / ("t." + std::to_string(step) + ".bin"));
  }
  writeFile(folder.path() / "all.bin", all);
  writeFile(folder.path() / "all.bin.gz", msd::test::gzip(all));
  const std::pair<std::string, std::vector<std::string>> sources[] = {
      {(Formats / "binary" / "t.*.bin").string(), {}},
      {"all.bin", {}},
      {"all.bin.gz", {}},
      {(Formats / "dcd" / "wrapped.dcd").string(), {"--unwrap", "jumps"}},
  };
  for (const auto& [datain, options] : sources) {
    SCOPED_TRACE(datain);
    int low = 1024, high = 64 * 1024;  // fails at low, works at high
    while (high - low > 1) {
      const int middle = (low + high) / 2;
      std::vector<std::string> o = options;
      o.push_back("--memory-limit=" + std::to_string(middle) + "K");
      (run(withFrames(o, datain), folder.path(), env).process.status == 0 ? high : low) = middle;
    }
    std::vector<std::string> o = options;
    o.push_back("--memory-limit=" + std::to_string(high) + "K");
    const Outputs blocks = run(withFrames(o, datain), folder.path(), env);
    ASSERT_EQ(blocks.process.status, 0) << blocks.process.err;
    EXPECT_NE(blocks.process.err.find(" bead blocks"), std::string::npos) << blocks.process.err;
    if (options.empty()) {
      EXPECT_EQ(blocks.files, want.files);
    } else {
      std::vector<std::string> one = options;
      const Outputs whole = run(withFrames(one, datain), folder.path(), env);
      EXPECT_EQ(blocks.files, whole.files);
    }
  }
}

// Found by its magic bytes whatever its name, and read by name only with
// --format; the engine's own xu yu zu, in another column order with a
// column to skip, give the text dump's MSD to within rounding.
TEST(LammpsBinary, FoundByMagicBytesOrByNameWithColumnsInAnyOrder) {
  ScratchFolder folder;
  for (int k = 0; k < 11; ++k) {
    const std::string step = std::to_string(k * 100);
    fs::copy_file(Formats / "binary" / ("t." + step + ".bin"), folder.path() / ("f." + step));
  }
  ScratchFolder a;
  const Outputs want = run(withFrames({}, (Formats / "text" / "t.").string()), a.path());
  ASSERT_EQ(want.process.status, 0);
  const Outputs unnamed = run(withFrames({}, "f."), folder.path());
  EXPECT_EQ(unnamed.process.status, 0) << unnamed.process.err;
  EXPECT_EQ(unnamed.files, want.files);
  const Outputs named = run(withFrames({"--format", "lammps-binary"}, "f."), folder.path());
  EXPECT_EQ(named.files, want.files);
  // Named as text, a binary frame is not text.
  const Outputs asText = run(withFrames({"--format", "lammps-text"}, "f."), folder.path());
  EXPECT_EQ(asText.process.status, 1);
  EXPECT_EQ(asText.process.err.rfind("msd: f.0:", 0), 0u) << asText.process.err;

  ScratchFolder b;
  const Outputs unwrapped =
      run(withFrames({}, (Formats / "binary-unwrapped" / "t.*.bin").string()), b.path());
  ASSERT_EQ(unwrapped.process.status, 0) << unwrapped.process.err;
  EXPECT_NE(unwrapped.log.find("columns id type xu yu zu\n"), std::string::npos) << unwrapped.log;
  std::istringstream gotRows(unwrapped.files[0]), wantRows(want.files[0]);
  std::string gotRow, wantRow;
  int rows = 0;
  while (std::getline(gotRows, gotRow) && std::getline(wantRows, wantRow)) {
    std::istringstream g(gotRow), w(wantRow);
    for (double x, y; g >> x && w >> y;) EXPECT_NEAR(x, y, 1e-5 * std::fabs(y)) << "row " << rows;
    ++rows;
  }
  EXPECT_EQ(rows, 11);
}

// Byte offsets in t.0.bin (triclinic, no units, no time, one chunk).
constexpr std::size_t AtomCount = 34, Endian = 18, PerAtom = 142, ChunkSize = 181, Records = 185;

template <typename T>
void put(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// One defect per case in frame 0 of a copy; the run stops there with the
// message, and the table written before stays.
TEST(LammpsBinary, DamagedFramesAreRefusedNamingTheFile) {
  const std::string frame0 = readFile(Formats / "binary" / "t.0.bin");
  ASSERT_EQ(frame0.substr(155, 22), "id type x y z ix iy iz");
  struct Case {
    const char* defect;
    std::function<void(std::string&)> damage;
    std::string message;  // after "msd: f.0.bin: "
  };
  const Case cases[] = {
      {"cut in the records", [](std::string& b) { b.resize(Records + 1000); },
       "binary dump: cut short in the records at byte 185"},
      {"cut in the header", [](std::string& b) { b.resize(100); },
       "binary dump: cut short in the box at byte 70"},
      {"unknown magic", [](std::string& b) { b[17] = 'X'; },
       "binary dump: unknown magic string 'DUMPCUSTOX'"},
      {"other byte order", [](std::string& b) { put<std::int32_t>(b, Endian, 0x01000000); },
       "binary dump: written in the other byte order; convert it on a machine of that order"},
      {"atom count above the records", [](std::string& b) { put<std::int64_t>(b, AtomCount, 257); },
       "binary dump: the chunks hold 256 of the 257 atoms the header counts"},
      {"atom count below the records", [](std::string& b) { put<std::int64_t>(b, AtomCount, 255); },
       "binary dump: the chunks hold more than the 255 atoms the header counts"},
      {"values per atom and names disagree", [](std::string& b) { put<std::int32_t>(b, PerAtom, 4); },
       "binary dump: 8 column names for 4 values per atom"},
      {"chunk of part records", [](std::string& b) { put<std::int32_t>(b, ChunkSize, 2047); },
       "binary dump: chunk 1 holds 2047 values, not whole records of 8"},
      {"position not finite",
       [](std::string& b) { put(b, Records + 8 * 8 + 3 * 8, std::numeric_limits<double>::infinity()); },
       "binary dump: record 2: unwrapped position of bead 3 is not finite"},
      {"id not whole", [](std::string& b) { put(b, Records, 1.5); },
       "binary dump: record 1: id 1.5 is not a whole number"},
      {"no magic string", [](std::string& b) { b = b.substr(26); },
       "binary dump: no magic string: written before the format had column names, or not a "
       "binary dump; dump it again, or convert it with the engine's binary2txt tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defect);
    ScratchFolder folder;
    std::string bytes = frame0;
    c.damage(bytes);
    writeFile(folder.path() / "f.0.bin", bytes);
    fs::copy_file(Formats / "binary" / "t.100.bin", folder.path() / "f.100.bin");
    writeFile(folder.path() / "MSD_out", "earlier\n");
    const auto r = runMsd({"--format", "lammps-binary", "f.*.bin", "out", "2", "200", "100"},
                          folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "msd: f.0.bin: " + c.message + "\n");
    EXPECT_EQ(readFile(folder.path() / "MSD_out"), "earlier\n");
  }
}

// tests/data/formats/one-file: every frame of one run in one binary file
// (two chunks a frame, units in frame 0, a time in each) beside its text
// dump, 21 frames of 32 atoms, every 50 steps.
const fs::path OneFile = Formats / "one-file";

// A one-file dump split into its frames: each binary frame starts with its
// magic header, each text frame but the first (which has UNITS before) with
// its TIME.
std::vector<std::string> framesOf(const std::string& bytes, bool binary) {
  const std::string start =
      binary ? std::string("\xf6\xff\xff\xff\xff\xff\xff\xff" "DUMPCUSTOM", 18) : "ITEM: TIME\n";
  std::vector<std::size_t> at = {0};
  for (std::size_t p = bytes.find(start, bytes.find(start) + 1); p != std::string::npos; p = bytes.find(start, p + 1)) {
    at.push_back(p);
  }
  at.push_back(bytes.size());
  std::vector<std::string> frames;
  for (std::size_t f = 0; f + 1 < at.size(); ++f) frames.push_back(bytes.substr(at[f], at[f + 1] - at[f]));
  return frames;
}

std::string joined(const std::vector<std::string>& frames) {
  std::string all;
  for (const std::string& f : frames) all += f;
  return all;
}

enum class Packing { Plain, Gzip, Zstd };

std::string packed(const std::string& bytes, Packing packing) {
  return packing == Packing::Gzip ? msd::test::gzip(bytes)
         : packing == Packing::Zstd ? msd::test::zstd(bytes)
                                    : bytes;
}

// The text dump and the binary dump, each as "dump" in a folder of its own
// so that logs and messages name the same file.
struct OneFileRuns {
  ScratchFolder text, binary;
  OneFileRuns(const std::vector<std::string>& textFrames, const std::vector<std::string>& binaryFrames,
              Packing packing) {
    writeFile(text.path() / "dump", packed(joined(textFrames), packing));
    writeFile(binary.path() / "dump", packed(joined(binaryFrames), packing));
  }
};

const std::vector<std::string> TextFrames = framesOf(readFile(OneFile / "all.lammpstrj"), false);
const std::vector<std::string> BinaryFrames = framesOf(readFile(OneFile / "all.bin"), true);

TEST(LammpsBinaryOneFile, SameBytesAsTheTextDumpOfTheSameFrames) {
  ASSERT_EQ(TextFrames.size(), 21u);
  ASSERT_EQ(BinaryFrames.size(), 21u);
  struct Case {
    std::vector<std::string> args;
    Packing packing;
    const char* threads;
  };
  const Case cases[] = {
      {{"dump", "out", "21", "32", "50"}, Packing::Plain, "1"},
      {{"--first-step", "300", "dump", "out", "11", "32", "50"}, Packing::Plain, "4"},
      {{"--fit", "--by-type", "--plot", "dump", "out", "21", "32", "50"}, Packing::Gzip, "3"},
      {{"--first-step", "150", "--unwrap", "jumps", "--log-lags", "4", "dump", "out", "15", "32",
        "50"},
       Packing::Zstd, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " MSD_THREADS=" + c.threads);
    OneFileRuns runs(TextFrames, BinaryFrames, c.packing);
    const std::vector<std::string> env = {std::string("MSD_THREADS=") + c.threads};
    const Outputs want = run(c.args, runs.text.path(), env);
    const Outputs got = run(c.args, runs.binary.path(), env);
    EXPECT_EQ(want.process.status, 0) << want.process.err;
    EXPECT_EQ(got.process.status, want.process.status) << got.process.err;
    EXPECT_EQ(got.process.err, want.process.err);
    EXPECT_EQ(got.log, want.log);
    EXPECT_NE(got.log.find("dump frame 7\n"), std::string::npos) << got.log;
    EXPECT_EQ(got.files, want.files);
  }
}

// The frames a run takes are checked as in the text dump: the same
// messages, without a line number; frames past Tmax are not read.
TEST(LammpsBinaryOneFile, StepsAreCheckedAsInTheTextDump) {
  std::vector<std::string> text3 = TextFrames, binary3 = BinaryFrames;
  text3.erase(text3.begin() + 3);
  binary3.erase(binary3.begin() + 3);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool missingFrame;
    Packing packing;
    std::string message;  // after "msd: dump"
  };
  const Case cases[] = {
      {"DeltaT twice the dump's interval", {"dump", "out", "11", "32", "100"}, false, Packing::Plain,
       ": frame 1 has step 50, expected 100 (DeltaT 100)"},
      {"a step missing", {"dump", "out", "10", "32", "50"}, true, Packing::Plain,
       ": frame 3 has step 200, expected 150 (DeltaT 50)"},
      {"a step missing, compressed", {"dump", "out", "10", "32", "50"}, true, Packing::Gzip,
       ": frame 3 has step 200, expected 150 (DeltaT 50)"},
      {"Tmax past the last frame", {"dump", "out", "22", "32", "50"}, false, Packing::Plain,
       " holds 21 frames, fewer than Tmax (22)"},
      {"no frame of the first step", {"--first-step", "325", "dump", "out", "2", "32", "50"}, false,
       Packing::Zstd, " holds no frame of step 325"},
      {"too few from the first step", {"--first-step", "900", "dump", "out", "5", "32", "50"}, false,
       Packing::Plain, " holds 3 frames from step 900 on, fewer than Tmax (5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneFileRuns runs(c.missingFrame ? text3 : TextFrames, c.missingFrame ? binary3 : BinaryFrames,
                     c.packing);
    writeFile(runs.binary.path() / "MSD_out", "earlier\n");
    const auto want = runMsd(c.args, runs.text.path());
    const auto got = runMsd(c.args, runs.binary.path());
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "msd: dump" + c.message + "\n");
    EXPECT_EQ(std::regex_replace(want.err, std::regex("^msd: dump:[0-9]+:"), "msd: dump:"), got.err);
    EXPECT_EQ(readFile(runs.binary.path() / "MSD_out"), "earlier\n");
  }
}

// Byte offsets in a binary frame after the first (no units, a time, two
// chunks): the boundary flags, the first record.
constexpr std::size_t Boundary = 46, FirstRecord = 169;

// A frame cut short or damaged stops the run with a message naming the
// frame; a cut last frame that the run does not take is not read.
TEST(LammpsBinaryOneFile, DamagedFramesAreRefusedNamingTheFrame) {
  ASSERT_EQ(BinaryFrames[2].substr(139, 22), "id type x y z ix iy iz");
  std::uint64_t lastOffset = 0;
  for (std::size_t f = 0; f < 20; ++f) lastOffset += BinaryFrames[f].size();
  const std::string cutLast = joined(BinaryFrames).substr(0, lastOffset + 50);
  std::vector<std::string> badId = BinaryFrames;
  put(badId[2], FirstRecord, 1.5);
  // The older format: no magic header (26 bytes), nor units, time and column
  // names after the values per atom (which end at byte 122).
  std::string older;
  for (const std::string& f : BinaryFrames) {
    older += f.substr(26, 122 - 26) + f.substr(f.find("ix iy iz") + 8);
  }
  struct Case {
    const char* what;
    std::string bytes;
    Packing packing;
    const char* Tmax;
    std::string message;  // after "msd: dump.bin"
  };
  const Case cases[] = {
      {"last frame cut in its header", cutLast, Packing::Plain, "21",
       ": binary dump: frame 20 is cut short in the boundary flags at byte " +
           std::to_string(lastOffset + Boundary)},
      {"last frame cut, compressed", cutLast, Packing::Gzip, "21",
       ": binary dump: frame 20 is cut short in the boundary flags at byte " +
           std::to_string(lastOffset + Boundary)},
      {"last frame cut, not taken", cutLast, Packing::Plain, "20", ""},
      {"an id not whole", joined(badId), Packing::Zstd, "21",
       " frame 2: binary dump: record 1: id 1.5 is not a whole number"},
      {"the older format, found frame by frame", older, Packing::Plain, "21",
       " frame 0: binary dump: no magic string: written before the format had column names, or "
       "not a binary dump; dump it again, or convert it with the engine's binary2txt tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    // Named .bin, as the older format is found only by its name.
    writeFile(folder.path() / "dump.bin", packed(c.bytes, c.packing));
    const auto r = runMsd({"dump.bin", "out", c.Tmax, "32", "50"}, folder.path());
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      OneFileRuns runs(TextFrames, BinaryFrames, Packing::Plain);
      EXPECT_EQ(runMsd({"dump", "out", c.Tmax, "32", "50"}, runs.text.path()).status, 0);
      EXPECT_EQ(readFile(folder.path() / "MSD_out"), readFile(runs.text.path() / "MSD_out"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "msd: dump.bin" + c.message + "\n");
    }
  }
}

}  // namespace
