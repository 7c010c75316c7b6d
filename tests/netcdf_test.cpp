// NetCDF files written with the netCDF library (tests/data/formats/netcdf/
// write_netcdf.py, in the engine's dump netcdf layout) from the engine's
// text dumps of two runs, against those text dumps; and the damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "formats/netcdf/netcdf_decoder.h"
#include "formats/netcdf/netcdf_frame.h"
#include "msd_tables.h"
#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::table;
using msd::testing::worstRelative;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Formats = fs::path(MSD_TEST_DATA) / "formats";
const fs::path Netcdf = Formats / "netcdf";

// As for DCD: single-precision positions give the MSD of the text's
// doubles to this, relative, at every lag and bead.
constexpr double SinglePrecision = 2e-5;

std::vector<std::string> withRun(std::vector<std::string> args, const std::string& datain,
                                 const char* beads, const char* frames = "11",
                                 const char* DeltaT = "100") {
  for (const std::string& a : {datain, std::string("out"), std::string(frames), std::string(beads),
                               std::string(DeltaT)}) {
    args.push_back(a);
  }
  return args;
}

// Every output of a run: the table and the reports.
std::vector<std::string> outputs(const fs::path& folder) {
  std::vector<std::string> files;
  for (const char* suffix : {"", ".json", ".types"}) {
    const fs::path file = folder / (std::string("MSD_out") + suffix);
    files.push_back(fs::exists(file) ? readFile(file) : "(none)");
  }
  return files;
}

TEST(Netcdf, EachFileGivesItsTextDumpsMsdToItsPrecision) {
  const std::string tilted = (Formats / "text" / "t.").string();
  const std::string orthogonal = (Netcdf / "orthogonal" / "t.").string();
  struct Case {
    std::vector<std::string> options;  // of the NetCDF run only
    const char* file;
    const std::string* text;
    const char* beads;
    double precision;  // 0: the same bytes
    const char* echo;  // a line of frame 10's echo
  };
  const Case cases[] = {
      // double, atoms in the text's order: placed by id
      {{}, "tilted-double.nc", &tilted, "256", 0, "variables id type unwrapped_coordinates (double)"},
      {{}, "tilted-float.nc", &tilted, "256", SinglePrecision, "xy 1.34368 xz -0.671839 yz 1.00776"},
      // CDF-2, x y z with image counts
      {{}, "orthogonal-wrapped.nc", &orthogonal, "108", 0, "variables id type coordinates (double) ix iy iz"},
      // CDF-1 without ids: atoms by index
      {{}, "orthogonal-scaled.nc", &orthogonal, "108", 1e-12, "variables type scaled_coordinates (double) ix iy iz"},
      {{"--format", "netcdf"}, "orthogonal-netcdf4.nc", &orthogonal, "108", 0, "Lx 5.03879"},
      {{"--unwrap", "jumps"}, "orthogonal-no-images.nc", &orthogonal, "108", SinglePrecision,
       "variables id type coordinates (float)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchFolder a, b;
    ASSERT_EQ(runMsd(withRun({}, *c.text, c.beads), a.path()).status, 0);
    const auto r = runMsd(withRun(c.options, (Netcdf / c.file).string(), c.beads), b.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::size_t last = r.out.find(std::string(c.file) + " frame 10\n");
    ASSERT_NE(last, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string(c.echo) + "\n", last), std::string::npos) << r.out.substr(last);
    const std::string got = readFile(b.path() / "MSD_out"), want = readFile(a.path() / "MSD_out");
    if (c.precision == 0) {
      EXPECT_EQ(got, want);
    } else {
      const double worst = worstRelative(got, want);
      EXPECT_LT(worst, c.precision);
      RecordProperty(std::string("worst relative difference ") + c.file, std::to_string(worst));
    }
  }
}

// The reports, thread counts and --unwrap jumps give the text dump's
// bytes; so do bead blocks, the frames read again for each block through
// the one lock.
TEST(Netcdf, ReportsThreadsAndBeadBlocksGiveTheTextDumpsBytes) {
  const std::string text = (Netcdf / "orthogonal" / "t.").string();
  const std::string file = (Netcdf / "orthogonal-wrapped.nc").string();
  struct Case {
    std::vector<std::string> options;
    const char* threads;
    const char* frames = "11";
    const char* DeltaT = "100";
  };
  const Case cases[] = {
      {{"--fit", "--by-type"}, "1"},
      {{"--fit", "--by-type"}, "4"},
      {{"--method", "fft", "--log-lags", "4"}, "3"},
      // every other frame, from the third: frames found by their step
      {{"--first-step", "200"}, "2", "5", "200"},
      // frames so far apart that beads move past the jumps' bound: the
      // image counts' changes count the crossings, as in text
      {{"--unwrap", "jumps"}, "3", "2", "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " MSD_THREADS=" + c.threads);
    ScratchFolder a, b;
    const std::vector<std::string> env = {std::string("MSD_THREADS=") + c.threads};
    const auto want = runMsd(withRun(c.options, text, "108", c.frames, c.DeltaT), a.path(), env);
    const auto got = runMsd(withRun(c.options, file, "108", c.frames, c.DeltaT), b.path(), env);
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(outputs(b.path()), outputs(a.path()));
  }
  ScratchFolder a, b;
  const std::vector<std::string> env = {"MSD_THREADS=4", "MSD_TIMING=1"};
  ASSERT_EQ(runMsd(withRun({}, text, "108"), a.path(), env).status, 0);
  int low = 1024, high = 64 * 1024;  // fails at low, works at high
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    const std::vector<std::string> limit = {"--memory-limit=" + std::to_string(middle) + "K"};
    (runMsd(withRun(limit, file, "108"), b.path(), env).status == 0 ? high : low) = middle;
  }
  const auto blocks =
      runMsd(withRun({"--memory-limit=" + std::to_string(high) + "K"}, file, "108"), b.path(), env);
  ASSERT_EQ(blocks.status, 0) << blocks.err;
  EXPECT_NE(blocks.err.find(" bead blocks"), std::string::npos) << blocks.err;
  EXPECT_EQ(outputs(b.path()), outputs(a.path()));
}

// The plan counts the netCDF library and what it pulls in, which only a
// NetCDF run loads: at the smallest limit a run is given, it stays within.
TEST(Netcdf, ARunStaysWithinTheSmallestLimitItIsGiven) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MSD_TEST_EMULATED)
  GTEST_SKIP() << "a sanitizer's or an emulator's memory is not the run's";
#endif
  if (const std::string why = msd::testing::peakUnmeasurable(); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder folder;
  const std::string file = (Netcdf / "tilted-float.nc").string();
  const std::vector<std::string> env = {"MSD_THREADS=4"};
  int low = 1, high = 256;  // in MiB: refused at low, run at high
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    const std::vector<std::string> limit = {"--memory-limit=" + std::to_string(middle) + "M"};
    (runMsd(withRun(limit, file, "256"), folder.path(), env).status == 0 ? high : low) = middle;
  }
  const auto run = msd::testing::runMsdMeasured(
      withRun({"--memory-limit=" + std::to_string(high) + "M"}, file, "256"), folder.path(), env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LE(run.peakKiB, high * 1024) << high << " MiB";
}

// A file whose steps start at 500 holds the text dump's steps 0 to 200:
// read from its first step, or from --first-step, it gives their bytes.
TEST(Netcdf, AFileWhoseStepsStartLaterIsReadFromItsFirstStep) {
  const std::string text = (Netcdf / "orthogonal" / "t.").string();
  const std::string file = (Netcdf / "orthogonal-later.nc").string();
  struct Case {
    std::vector<std::string> run, textRun;  // options, Tmax, DeltaT
  };
  const Case cases[] = {
      {{"3", "100"}, {"3", "100"}},
      {{"2", "200"}, {"2", "200"}},
      {{"--first-step", "600", "2", "100"}, {"--first-step", "100", "2", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.run));
    ScratchFolder a, b;
    const auto args = [](std::vector<std::string> run, const std::string& datain) {
      const std::vector<std::string> options(run.begin(), run.end() - 2);
      return withRun(options, datain, "108", run.end()[-2].c_str(), run.end()[-1].c_str());
    };
    const auto want = runMsd(args(c.textRun, text), a.path());
    const auto got = runMsd(args(c.run, file), b.path());
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(outputs(b.path()), outputs(a.path()));
  }
}

TEST(Netcdf, DamagedFilesAndRunsItDoesNotHoldAreRefused) {
  struct Case {
    const char* source;  // a file of tests/data/formats/netcdf
    std::function<void(std::string&)> damage;
    std::vector<std::string> run;  // Tmax beads DeltaT, and options before them
    std::string message;           // after "msd: f.nc"
  };
  const auto none = [](std::string&) {};
  const std::vector<std::string> small = {"3", "4", "100"};
  const Case cases[] = {
      {"orthogonal-wrapped.nc", [](std::string& b) { b.resize(b.size() - 1); }, {"11", "108", "100"},
       ": NetCDF: cut short: 54179 bytes of the 54180 its 11 frames take"},
      {"orthogonal-wrapped.nc", [](std::string& b) { b.resize(2000); }, {"11", "108", "100"},
       ": NetCDF: cut short: 2000 bytes of the 54180 its 11 frames take"},
      {"orthogonal-wrapped.nc", [](std::string& b) { b[0] = 'X'; }, {"11", "108", "100"},
       ": NetCDF: Unknown file format"},
      {"orthogonal-wrapped.nc", none, {"12", "108", "100"},
       ": NetCDF: no frame of step 1100 (it holds 11 frames, of steps 0 to 1000)"},
      {"orthogonal-wrapped.nc", none, {"5", "108", "150"},
       ": NetCDF: no frame of step 150 (it holds 11 frames, of steps 0 to 1000)"},
      {"orthogonal-wrapped.nc", none, {"--first-step", "50", "5", "108", "100"},
       ": NetCDF: no frame of step 50 (it holds 11 frames, of steps 0 to 1000)"},
      {"orthogonal-wrapped.nc", none, {"11", "109", "100"},
       " frame 0: NetCDF: no atom of id 109 (the file holds 108 atoms)"},
      {"orthogonal-no-images.nc", none, {"11", "108", "100"},
       " frame 0: NetCDF: no image counts (ix iy iz) for the wrapped positions x y z; dump xu yu "
       "zu or add ix iy iz, or give --unwrap jumps"},
      // lengths and angles give no exact tilt factors to unwrap with
      {"bad-tilted-wrapped.nc", none, small,
       " frame 0: NetCDF: a tilted cell (angles 82.79307326503185 95.64782388217705 "
       "78.690067525979785) gives no exact tilt factors for coordinates; dump xu yu zu"},
      {"bad-tilted-wrapped.nc", none, {"--unwrap", "jumps", "3", "4", "100"},
       " frame 0: NetCDF: a tilted cell (angles 82.79307326503185 95.64782388217705 "
       "78.690067525979785) gives no exact tilt factors for coordinates; dump xu yu zu"},
      {"orthogonal-no-images.nc", none, {"--unwrap", "jumps", "2", "108", "1000"},
       " frame 10: bead 4 moved 0.41 of the box along x since f.nc frame 0 (--unwrap jumps takes "
       "at most 0.4): write frames more often, or dump ix iy iz"},
      {"bad-no-time.nc", none, small, ": NetCDF: no variable time"},
      {"bad-no-coordinates.nc", none, small,
       ": NetCDF: no variable unwrapped_coordinates, coordinates or scaled_coordinates"},
      {"bad-spatial.nc", none, small,
       ": NetCDF: variable unwrapped_coordinates has dimensions (frame 3, atom 4, spatial 2), not "
       "(frame, atom, spatial 3)"},
      {"bad-steps.nc", none, small, ": NetCDF: no frame of step 200 (it holds 3 frames, of steps 0 to 250)"},
      {"bad-step-fraction.nc", none, small, ": NetCDF: frame 1: time 100.5 is not a whole step"},
      {"bad-id.nc", none, small, " frame 1: NetCDF: no atom of id 3 (the file holds 4 atoms)"},
      {"bad-nan.nc", none, small, " frame 2: NetCDF: atom 1: the position of bead 2 is not finite"},
      {"bad-cell.nc", none, small,
       " frame 1: NetCDF: cell lengths 5.0387885741475218 0 5.0387885741475218 (a non-periodic "
       "axis has length 0): the periodic box is needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + ::testing::PrintToString(c.run));
    ScratchFolder folder;
    std::string bytes = readFile(Netcdf / c.source);
    c.damage(bytes);
    writeFile(folder.path() / "f.nc", bytes);
    writeFile(folder.path() / "MSD_out", "earlier\n");
    std::vector<std::string> args(c.run.begin(), c.run.end() - 3);
    args.insert(args.end(), {"f.nc", "out"});
    args.insert(args.end(), c.run.end() - 3, c.run.end());
    const auto r = runMsd(args, folder.path(), {"MSD_THREADS=3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "msd: f.nc" + c.message + "\n");
    EXPECT_EQ(readFile(folder.path() / "MSD_out"), "earlier\n");
  }
  // The engine's dump netcdf with a * writes a file per frame.
  ScratchFolder folder;
  for (const char* step : {"0", "100"}) {
    fs::copy_file(Netcdf / "bad-steps.nc", folder.path() / ("f." + std::string(step) + ".nc"));
  }
  const auto r = runMsd({"f.*.nc", "out", "2", "4", "100"}, folder.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "msd: f.0.nc: NetCDF files of one frame each are not read; dump every frame "
                   "into one file (no * in its name)\n");
}

// A barostat's box (barostat-*.nc): the warning names the bias of the
// columns read, which the engine's unwrapped ones keep under --unwrap jumps.
TEST(Netcdf, ABoxThatChangesIsWarnedOfForTheColumnsRead) {
  const std::string counts = "positions unwrapped with image counts carry its fluctuations";
  const std::string unwrapped = "the engine's unwrapped columns (xu yu zu) carry its fluctuations";
  struct Case {
    std::vector<std::string> args;
    const std::string* warning;  // null: none
  };
  const Case cases[] = {
      {{"barostat-wrapped.nc"}, &counts},
      {{"--unwrap", "jumps", "barostat-wrapped.nc"}, nullptr},
      {{"barostat-unwrapped.nc"}, &unwrapped},
      {{"--unwrap", "jumps", "barostat-unwrapped.nc"}, &unwrapped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ScratchFolder folder;
    const std::vector<std::string> options(c.args.begin(), c.args.end() - 1);
    const auto r = runMsd(withRun(options, (Netcdf / c.args.back()).string(), "4", "3"), folder.path());
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.warning) {
      EXPECT_TRUE(r.err.starts_with("msd: the box changes between frames: ")) << r.err;
      EXPECT_NE(r.err.find(*c.warning), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

// A frame as the source hands it on, whose head disagrees with its bytes:
// refused, never read past its end.
TEST(Netcdf, AFrameWhoseHeadDisagreesWithItsBytesIsRefused) {
  struct Case {
    const char* defect;
    msd::NetcdfFrameHead head;
    std::size_t values;  // doubles after the head
  };
  msd::NetcdfFrameHead wraps;  // 8 x 3 x 2^62 bytes of values is 0 modulo 2^64
  wraps.atoms = std::int64_t{1} << 62;
  msd::NetcdfFrameHead flag;
  flag.atoms = 1;
  flag.hasImages = 2;
  msd::NetcdfFrameHead fits;
  fits.atoms = 1;
  fits.lengths[0] = fits.lengths[1] = fits.lengths[2] = 2;
  const Case cases[] = {{"values' bytes that wrap around", wraps, 0},
                        {"a flag past 1", flag, 9},
                        {"one value short", fits, 2}};
  const msd::NetcdfDecoder decoder(100, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defect);
    std::string bytes(sizeof c.head + c.values * sizeof(double), '\0');
    std::memcpy(bytes.data(), &c.head, sizeof c.head);
    double x = 0, y = 0, z = 0;
    std::string echo;
    try {
      decoder.decode(bytes, {"f.nc frame 0", "f.nc", 1}, 0, msd::FrameRow{&x, &y, &z, 1}, echo);
      ADD_FAILURE() << "accepted";
    } catch (const msd::MsdError& e) {
      EXPECT_STREQ(e.what(), "f.nc frame 0: NetCDF: the frame is cut short");
    }
  }
  // The same head with its three values is read.
  std::string bytes(sizeof fits + 3 * sizeof(double), '\0');
  std::memcpy(bytes.data(), &fits, sizeof fits);
  double x = 1, y = 1, z = 1;
  std::string echo;
  decoder.decode(bytes, {"f.nc frame 0", "f.nc", 1}, 0, msd::FrameRow{&x, &y, &z, 1}, echo);
  EXPECT_EQ(x, 0);
}

}  // namespace
