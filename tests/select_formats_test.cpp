// --select over the binary dump, DCD and NetCDF against --select over the
// text dump of the same frames (tests/data/formats): the same bytes, or
// the text's MSD to single precision; the threads and bead blocks; the
// selections a format cannot answer; mol= over a small binary dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "msd_tables.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::table;
using msd::testing::worstRelative;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;

namespace {

const fs::path Formats = fs::path(MSD_TEST_DATA) / "formats";
const std::string Tilted = (Formats / "text" / "t.").string();
const std::string Orthogonal = (Formats / "netcdf" / "orthogonal" / "t.").string();
const std::string Barostat = (Formats / "orthogonal" / "text" / "t.").string();

// As in the DCD and NetCDF tests: single-precision positions give the
// MSD of the text's doubles to this, relative.
constexpr double SinglePrecision = 2e-5;

std::vector<std::string> withRun(std::vector<std::string> args, const std::string& datain,
                                 const char* beads, const char* DeltaT = "100") {
  for (const std::string& a : {datain, std::string("out"), std::string("11"), std::string(beads),
                               std::string(DeltaT)}) {
    args.push_back(a);
  }
  return args;
}

std::vector<std::string> outputs(const fs::path& folder) {
  std::vector<std::string> files;
  for (const char* suffix : {"", ".json", ".types"}) {
    const fs::path file = folder / (std::string("MSD_out") + suffix);
    files.push_back(fs::exists(file) ? readFile(file) : "(none)");
  }
  return files;
}

TEST(SelectFormats, EachFormatSelectsTheTextDumpsBeads) {
  struct Case {
    std::vector<std::string> options;  // of both runs
    std::string file;                  // the other format's datain
    const std::string* text;
    const char* select;
    const char* beads;
    double precision;  // 0: the same bytes
    const char* threads = "1";
    const char* DeltaT = "100";
  };
  const std::string bin = (Formats / "binary" / "t.*.bin").string();
  const std::string nc = (Formats / "netcdf").string() + "/";
  const std::string OneFileText = (Formats / "one-file" / "all.lammpstrj").string();
  const Case cases[] = {
      {{"--fit", "--by-type"}, bin, &Tilted, "type=2", "76", 0, "3"},
      {{"--unwrap", "jumps"}, bin, &Tilted, "id=10-40,200-256", "88", 0, "2"},
      {{}, (Formats / "binary-unwrapped" / "t.*.bin").string(), &Tilted, "type=1 id=1-128", "86", 0},
      {{"--fit"}, (Formats / "one-file" / "all.bin").string(), &OneFileText, "id=3-20", "18", 0, "4", "50"},
      // atoms by index
      {{}, (Formats / "dcd" / "unwrapped.dcd").string(), &Tilted, "id=10-40,200-256", "88",
       SinglePrecision, "3"},
      {{"--unwrap", "jumps"}, (Formats / "dcd" / "wrapped.dcd").string(), &Tilted, "id=1-100", "100",
       SinglePrecision},
      // placed by id, in another order than the text's
      {{"--by-type"}, nc + "tilted-double.nc", &Tilted, "type=1", "180", 0, "4"},
      {{}, nc + "tilted-float.nc", &Tilted, "type=2 id=50-256", "61", SinglePrecision},
      {{"--unwrap", "jumps"}, nc + "orthogonal-wrapped.nc", &Orthogonal, "id=5-9,60-108", "54", 0, "2"},
      {{}, nc + "orthogonal-scaled.nc", &Orthogonal, "id=1-54", "54", 1e-12},
      {{"--by-type"}, (Formats / "h5md" / "run.h5").string(), &Barostat, "type=2", "37", 0, "3"},
      // an id element places the atoms
      {{}, (Formats / "h5md" / "shuffled.h5").string(), &Barostat, "id=5-40", "36", 0, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " --select " + c.select);
    ScratchFolder a, b;
    const std::vector<std::string> env = {std::string("MSD_THREADS=") + c.threads};
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--select", c.select});
    const auto want = runMsd(withRun(options, *c.text, c.beads, c.DeltaT), a.path(), env);
    ASSERT_EQ(want.status, 0) << want.err;
    const auto got = runMsd(withRun(options, c.file, c.beads, c.DeltaT), b.path(), env);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, want.err);
    if (c.precision == 0) {
      EXPECT_EQ(outputs(b.path()), outputs(a.path()));
    } else {
      EXPECT_LT(worstRelative(readFile(b.path() / "MSD_out"), readFile(a.path() / "MSD_out")),
                c.precision);
    }
  }
}

TEST(SelectFormats, BeadBlocksGiveTheTextDumpsBytes) {
  const std::string file = (Formats / "binary" / "t.*.bin").string();
  const std::vector<std::string> env = {"MSD_THREADS=3", "MSD_TIMING=1"};
  const std::vector<std::string> select = {"--fit", "--select", "type=2"};
  ScratchFolder a, b;
  ASSERT_EQ(runMsd(withRun(select, Tilted, "76"), a.path(), env).status, 0);
  int low = 1024, high = 64 * 1024;  // fails at low, works at high
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    std::vector<std::string> args = select;
    args.push_back("--memory-limit=" + std::to_string(middle) + "K");
    (runMsd(withRun(args, file, "76"), b.path(), env).status == 0 ? high : low) = middle;
  }
  std::vector<std::string> args = select;
  args.push_back("--memory-limit=" + std::to_string(high) + "K");
  const auto blocks = runMsd(withRun(args, file, "76"), b.path(), env);
  ASSERT_EQ(blocks.status, 0) << blocks.err;
  EXPECT_NE(blocks.err.find(" bead blocks"), std::string::npos) << blocks.err;
  EXPECT_EQ(outputs(b.path()), outputs(a.path()));
}

TEST(SelectFormats, WhatAFormatCannotAnswerIsTold) {
  const std::string dcd = (Formats / "dcd" / "unwrapped.dcd").string();
  const std::string bin0 = (Formats / "binary" / "t.0.bin").string();
  const std::string nc = (Formats / "netcdf" / "tilted-double.nc").string();
  const struct {
    std::string file;
    const char* select;
    const char* beads;
    std::string err;
  } cases[] = {
      {dcd, "type=1", "180",
       "msd: --select type=... needs each atom's type, and the dcd frames of " + dcd + " have none\n"},
      {(Formats / "binary" / "t.*.bin").string(), "mol=1", "256",
       "msd: --select mol=... needs each atom's mol, and the lammps-binary frames of " + bin0 +
           " have none\n"},
      {nc, "mol=0-9 type=1", "180",
       "msd: --select mol=... needs each atom's mol, and the netcdf frames of " + nc + " have none\n"},
      {nc, "type=2", "75", "msd: --select 'type=2' selects 76 beads in " + nc + ", but Nbeads is 75\n"},
      {dcd, "id=250-300", "51", "msd: --select 'id=250-300' selects 7 beads in " + dcd +
                                    ", but Nbeads is 51\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " --select " + c.select);
    ScratchFolder folder;
    const auto r = runMsd(withRun({"--select", c.select}, c.file, c.beads), folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // Ids with a gap (a run after delete_atoms), which only the text dump's
  // --select takes: frame 0's atom 256 renumbered 300.
  ScratchFolder gap;
  for (const auto& entry : fs::directory_iterator(Formats / "binary")) {
    std::string bytes = readFile(entry.path());
    if (entry.path().filename() == "t.0.bin") {
      const double from = 256, to = 300;
      const std::string id(reinterpret_cast<const char*>(&from), sizeof from);
      const std::size_t at = bytes.find(id);
      ASSERT_NE(at, std::string::npos);
      ASSERT_EQ(bytes.find(id, at + 1), std::string::npos);
      bytes.replace(at, sizeof to, reinterpret_cast<const char*>(&to), sizeof to);
    }
    msd::testing::writeFile(gap.path() / entry.path().filename(), bytes);
  }
  const auto r = runMsd(withRun({"--select", "id=1-100"}, "t.*.bin", "100"), gap.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "msd: t.0.bin: no record for bead 256; --select over lammps-binary frames needs "
                   "every id from 1 to frame 0's atom count (256)\n");
}

// A binary dump frame (no units, no time, one chunk) of records id mol type
// xu yu zu in a box of 10 from 0, and the text frame of the same records.
std::string binaryFrame(std::int64_t step, const std::vector<std::array<double, 6>>& records) {
  std::string bytes;
  const auto put = [&bytes](const auto& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  const std::string magic = "DUMPCUSTOM", columns = "id mol type xu yu zu";
  put(-static_cast<std::int64_t>(magic.size()));
  bytes += magic;
  put(std::int32_t{1});  // byte order
  put(std::int32_t{2});  // revision
  put(step);
  put(static_cast<std::int64_t>(records.size()));
  put(std::int32_t{0});  // orthogonal
  for (int side = 0; side < 6; ++side) put(std::int32_t{0});  // periodic
  for (const double bound : {0.0, 10.0, 0.0, 10.0, 0.0, 10.0}) put(bound);
  put(std::int32_t{6});
  put(std::int32_t{0});  // no units
  put(char{0});          // no time
  put(static_cast<std::int32_t>(columns.size()));
  bytes += columns;
  put(std::int32_t{1});
  put(static_cast<std::int32_t>(6 * records.size()));
  for (const auto& r : records) {
    for (const double v : r) put(v);
  }
  return bytes;
}

std::string textFrame(std::int64_t step, const std::vector<std::array<double, 6>>& records) {
  std::string text = "ITEM: TIMESTEP\n" + std::to_string(step) + "\nITEM: NUMBER OF ATOMS\n" +
                     std::to_string(records.size()) + "\nITEM: BOX BOUNDS pp pp pp\n" +
                     "0 10\n0 10\n0 10\nITEM: ATOMS id mol type xu yu zu\n";
  for (const auto& r : records) {
    for (std::size_t c = 0; c < r.size(); ++c) {
      char number[32];
      const char* end = std::to_chars(number, number + sizeof number, r[c]).ptr;
      text.append(number, static_cast<std::size_t>(end - number));
      text += c + 1 < r.size() ? ' ' : '\n';
    }
  }
  return text;
}

// mol= over the binary dump chooses by molecule, not by type: atom j is in
// molecule 10 + j % 3 and of type 1 + j % 2, and each selection gives the
// bytes of the text frames with its atoms chosen by id.
TEST(SelectFormats, MolSelectsByMoleculeInTheBinaryDump) {
  constexpr int Atoms = 20, Frames = 4;
  ScratchFolder folder;
  for (int k = 0; k < Frames; ++k) {
    std::vector<std::array<double, 6>> records;
    for (int j = 1; j <= Atoms; ++j) {
      records.push_back({double(j), double(10 + j % 3), double(1 + j % 2),
                         0.5 * j + 0.25 * k * (j % 5), 1.0 + 0.125 * k * k,
                         2.0 - 0.5 * k * (j % 3)});
    }
    msd::testing::writeFile(folder.path() / ("t." + std::to_string(100 * k) + ".bin"),
                            binaryFrame(100 * k, records));
    msd::testing::writeFile(folder.path() / ("t." + std::to_string(100 * k)),
                            textFrame(100 * k, records));
  }
  const struct {
    const char* select;
    int mols[3];  // 1: molecules 10, 11, 12 chosen
    int type;     // 0: any
  } cases[] = {
      {"mol=11", {0, 1, 0}, 0},
      {"mol=10,12", {1, 0, 1}, 0},
      {"type=2 mol=10-11", {1, 1, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    std::string ids;
    int beads = 0;
    for (int j = 1; j <= Atoms; ++j) {
      if (c.mols[j % 3] == 0 || (c.type != 0 && 1 + j % 2 != c.type)) continue;
      ids += (ids.empty() ? "id=" : ",") + std::to_string(j);
      ++beads;
    }
    for (const auto& [datain, select, out] : {std::tuple{"t.*.bin", std::string(c.select), "bin"},
                                              std::tuple{"t.", ids, "text"}}) {
      const auto r = runMsd({"--by-type", "--select", select, datain, out, std::to_string(Frames),
                             std::to_string(beads), "100"},
                            folder.path());
      ASSERT_EQ(r.status, 0) << select << ": " << r.err;
    }
    for (const char* suffix : {"", ".types"}) {
      EXPECT_EQ(readFile(folder.path() / (std::string("MSD_bin") + suffix)),
                readFile(folder.path() / (std::string("MSD_text") + suffix)));
    }
  }
}

}  // namespace
