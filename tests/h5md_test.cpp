// H5MD files written by h5py in the engine's layout (h5md/write_h5md.py)
// from the frames of the orthogonal run's text dump (every digit): the same
// bytes in every output as that text dump; made-up frames in each layout
// of the box; and a file per defect.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_process.h"

namespace fs = std::filesystem;
using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;
using msd::testing::writeFile;

namespace {

const fs::path Formats = fs::path(MSD_TEST_DATA) / "formats";
const std::string Text = (Formats / "orthogonal" / "text" / "t.").string();
const fs::path H5md = Formats / "h5md";

struct Outputs {
  msd::testing::ProcessResult process;
  std::vector<std::string> files;
};

Outputs run(const std::vector<std::string>& args, const fs::path& folder,
            const std::vector<std::string>& environment = {}) {
  Outputs o{runMsd(args, folder, environment), {}};
  for (const char* suffix : {"", ".json", ".types", ".svg"}) {
    const fs::path file = folder / (std::string("MSD_out") + suffix);
    o.files.push_back(fs::exists(file) ? readFile(file) : "(none)");
  }
  return o;
}

std::vector<std::string> withFrames(std::vector<std::string> options, const std::string& datain,
                                    const char* frames = "11", const char* DeltaT = "100",
                                    const char* beads = "108") {
  for (const std::string& a : {datain, std::string("out"), std::string(frames), std::string(beads),
                              std::string(DeltaT)}) {
    options.push_back(a);
  }
  return options;
}

TEST(H5md, SameBytesAsTheTextDumpOfTheSameFrames) {
  struct Case {
    std::vector<std::string> options;
    const char* file;
    const char* threads;
    const char* frames = "11";
    const char* DeltaT = "100";
    std::vector<std::string> textOptions = options;
  };
  const Case cases[] = {
      {{}, "run.h5", "1"},
      {{}, "run.h5", "4"},
      {{"--fit", "--by-type", "--plot"}, "run.h5", "3"},
      {{"--log-lags", "4", "--method", "fft", "--mean-only"}, "run.h5", "2"},
      {{"--unwrap", "jumps"}, "wrapped.h5", "2"},
      // Position every 200 steps, species every 500: the types of step 0.
      {{"--by-type"}, "sparse.h5", "2", "6", "200"},
      {{"--first-step", "200"}, "sparse.h5", "3", "4", "200"},
      // Atoms in another order each frame, named by an id element.
      {{"--by-type"}, "shuffled.h5", "3"},
      // What the engine unwrapped (dump_modify unwrap yes) unwraps by jumps
      // to the same path: the image counts' table, to print precision.
      {{"--unwrap", "jumps", "--by-type"}, "unwrapped.h5", "2", "11", "100", {"--by-type"}},
      // Frames 500 steps apart, where beads move near half the box: the
      // image counts count the crossings, as the text's do.
      {{"--unwrap", "jumps"}, "run.h5", "3", "3", "500"},
      // The first three frames at steps 500 to 700, their step an interval
      // with an offset: read from the offset, as from --first-step there.
      {{}, "step-offset.h5", "2", "3"},
      {{"--first-step", "500"}, "step-offset.h5", "2", "3", "100", {}},
      {{"--first-step", "600"}, "step-offset.h5", "2", "2", "100", {"--first-step", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + c.file + " MSD_THREADS=" + c.threads);
    ScratchFolder a, b;
    const std::vector<std::string> env = {std::string("MSD_THREADS=") + c.threads};
    const Outputs want = run(withFrames(c.textOptions, Text, c.frames, c.DeltaT), a.path(), env);
    const Outputs got =
        run(withFrames(c.options, (H5md / c.file).string(), c.frames, c.DeltaT), b.path(), env);
    ASSERT_EQ(want.process.status, 0) << want.process.err;
    EXPECT_EQ(got.process.status, 0) << got.process.err;
    if (c.textOptions == c.options) {
      EXPECT_EQ(got.process.err, want.process.err);
    }
    EXPECT_EQ(got.files, want.files);
  }
}

// The echo of one frame: the text dump's for the same header, the box
// from the origin, then the elements read.
TEST(H5md, EchoesEachFramesStepCountBoxAndElements) {
  ScratchFolder folder;
  fs::copy_file(H5md / "run.h5", folder.path() / "frames.dat");  // found by its signature
  const auto r = runMsd(withFrames({}, "frames.dat"), folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("frames.dat frame 10\n"
                       "ITEM: TIMESTEP\ntime 10\n\nITEM: NUMBER OF ATOMS\nNtot 108\n\n"
                       "ITEM: BOX BOUNDS pp pp pp\nL 0 4.59732\nLx 4.59732\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nITEM: ATOMS id type x y z ix iy iz\n"
                       "h5md /particles/all: position image species\n"),
            std::string::npos);
  const auto wrapped = runMsd(withFrames({"--unwrap", "jumps"}, (H5md / "wrapped.h5").string()),
                              folder.path());
  EXPECT_NE(wrapped.out.find("\nITEM: ATOMS id type x y z\ncolumns id type x y z\n"
                                   "h5md /particles/all: position species\n"),
            std::string::npos);
}

// In bead blocks, the frames read again for each: still one pass's bytes.
TEST(H5md, BeadBlocksGiveTheBytesOfOnePass) {
  ScratchFolder folder;
  const std::vector<std::string> env = {"MSD_THREADS=3", "MSD_TIMING=1"};
  const std::string datain = (H5md / "run.h5").string();
  const Outputs want = run(withFrames({}, datain), folder.path(), env);
  ASSERT_EQ(want.process.status, 0);
  int low = 256, high = 64 * 1024;  // fails at low, works at high
  while (high - low > 1) {
    const int middle = (low + high) / 2;
    const auto limit = "--memory-limit=" + std::to_string(middle) + "K";
    (run(withFrames({limit}, datain), folder.path(), env).process.status == 0 ? high : low) = middle;
  }
  const Outputs blocks =
      run(withFrames({"--memory-limit=" + std::to_string(high) + "K"}, datain), folder.path(), env);
  ASSERT_EQ(blocks.process.status, 0) << blocks.process.err;
  EXPECT_NE(blocks.process.err.find(" bead blocks"), std::string::npos) << blocks.process.err;
  EXPECT_EQ(blocks.files, want.files);
}

TEST(H5md, BadFilesAndStepsItDoesNotHoldAreRefused) {
  const std::string file = readFile(H5md / "run.h5");
  struct Case {
    const char* defect;
    std::string source;  // a file of h5md/, or "" for run.h5 damaged
    void (*damage)(std::string&);
    std::vector<std::string> args;  // before the frames' arguments
    std::string message;            // after "msd: f.h5"
    const char* frames = "3";
    const char* DeltaT = "100";
    const char* beads = "108";
  };
  const auto none = [](std::string&) {};
  const Case cases[] = {
      {"cut short", "", [](std::string& b) { b.resize(b.size() / 2); }, {},
       ": H5MD: the HDF5 file cannot be opened (cut short or damaged)"},
      {"wrong signature", "", [](std::string& b) { b[1] = 'X'; }, {}, ": H5MD: not an HDF5 file"},
      {"another program's HDF5 file", "bad/other-hdf5.h5", none, {},
       ": H5MD: an HDF5 file without the /h5md group: not H5MD (a netCDF-4 file is read as .nc or "
       "with --format netcdf)"},
      {"no position", "bad/no-position.h5", none, {},
       ": H5MD: no group under /particles with a position element"},
      {"no box edges", "bad/no-edges.h5", none, {},
       ": H5MD: no /particles/all/box/edges element"},
      {"image of another shape", "bad/image-shape.h5", none, {},
       ": H5MD: /particles/all/image: values are not of position's shape [frames][108][3]"},
      {"image without position's steps", "bad/image-steps.h5", none, {},
       ": H5MD: /particles/all/image has no step 100 (steps: 3 from 0 to 400, every 200)"},
      {"fewer steps than values", "bad/step-count.h5", none, {},
       ": H5MD: /particles/all/position: 3 values but 2 steps"},
      {"tilted box", "bad/tilted-box.h5", none, {},
       ": H5MD: the box at step 0 is triclinic (edges as a matrix with tilts), which is not read"},
      {"two dimensions", "bad/dimension.h5", none, {}, ": H5MD: a box of dimension 2 (3 is read)"},
      {"position not finite", "bad/not-finite.h5", none, {},
       " frame 2: H5MD: the position of bead 8 at step 200 is not finite"},
      {"no image counts", "wrapped.h5", none, {},
       " frame 0: H5MD: no image counts (image) for the wrapped positions; dump h5md with "
       "position image, or give --unwrap jumps"},
      // ids 1 to 3 each there in frame 1, 2 twice
      {"two atoms of one id", "bad/duplicate-id.h5", none, {}, " frame 1: H5MD: two atoms of id 2",
       "3", "100", "3"},
      {"more beads than atoms", "", none, {},
       " frame 0: H5MD: no atom for bead 109: the group holds 108 atoms", "3", "100", "109"},
      {"DeltaT between position's steps", "sparse.h5", none, {},
       ": H5MD: no position of step 100, frame 1 at DeltaT 100 (steps: 6 from 0 to 1000, every 200)"},
      {"a first step it does not hold", "", none, {"--first-step", "150"},
       ": H5MD: no position of step 150 (steps: 11 from 0 to 1000, every 100)"},
      {"more frames than it holds", "", none, {},
       ": H5MD: no position of step 1100, frame 11 at DeltaT 100 (steps: 11 from 0 to 1000, "
       "every 100)",
       "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defect);
    ScratchFolder folder;
    std::string bytes = c.source.empty() ? file : readFile(H5md / c.source);
    c.damage(bytes);
    writeFile(folder.path() / "f.h5", bytes);
    writeFile(folder.path() / "MSD_out", "earlier\n");
    const auto r = runMsd(withFrames(c.args, "f.h5", c.frames, c.DeltaT, c.beads), folder.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "msd: f.h5" + c.message + "\n");
    EXPECT_EQ(readFile(folder.path() / "MSD_out"), "earlier\n");
  }
  // Named as H5MD, a text frame is no HDF5 file; one H5MD file per frame is not read.
  ScratchFolder folder;
  fs::copy_file(Formats / "orthogonal" / "text" / "t.0", folder.path() / "t.0");
  fs::copy_file(H5md / "run.h5", folder.path() / "f.0");
  const auto text = runMsd(withFrames({"--format", "h5md"}, "t.0", "1"), folder.path());
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, "msd: t.0: H5MD: not an HDF5 file\n");
  const auto numbered = runMsd(withFrames({}, "f.", "1"), folder.path());
  EXPECT_EQ(numbered.status, 1);
  EXPECT_EQ(numbered.err,
            "msd: f.0: H5MD: read from one file holding every frame; numbered H5MD files are not "
            "read\n");
}

// The box's three edges differ: as a diagonal matrix, per step or fixed,
// each is read from its own cell, as from the vector of the same edges. A
// tilt in any one cell is refused, and only in the frame that has it.
TEST(H5md, BoxEdgesAsAMatrixAreTheDiagonalsCellsAndATiltInAnyCellIsRefused) {
  const std::pair<const char*, const char*> same[] = {{"box-matrix.h5", "box-vector.h5"},
                                                      {"box-fixed-matrix.h5", "box-fixed-vector.h5"}};
  for (const auto& [matrix, vector] : same) {
    SCOPED_TRACE(matrix);
    ScratchFolder a, b;
    const Outputs want = run(withFrames({}, (H5md / vector).string(), "3", "100", "4"), a.path());
    const Outputs got = run(withFrames({}, (H5md / matrix).string(), "3", "100", "4"), b.path());
    ASSERT_EQ(want.process.status, 0) << want.process.err;
    EXPECT_EQ(got.process.status, 0) << got.process.err;
    EXPECT_EQ(got.process.err, want.process.err);
    EXPECT_EQ(got.files, want.files);
  }
  // bad/tilts.h5: frame c (1 to 6) tilted in one off-diagonal cell alone.
  ScratchFolder folder;
  fs::copy_file(H5md / "bad" / "tilts.h5", folder.path() / "f.h5");
  for (int c = 0; c <= 6; ++c) {
    SCOPED_TRACE(c);
    const std::string step = std::to_string(100 * c);
    const auto r = runMsd(withFrames({"--first-step", step}, "f.h5", "1", "100", "4"), folder.path());
    if (c == 0) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "msd: f.h5: H5MD: the box at step " + step +
                           " is triclinic (edges as a matrix with tilts), which is not read\n");
    }
  }
}

}  // namespace

// msd loads HDF5 for an H5MD file alone: with a broken copy of the library
// first on the loader's path, a text run runs and an H5MD run is refused
// with the file and the library named.
TEST(H5md, ALibraryThatCannotBeLoadedRefusesTheH5mdRunAlone) {
#if defined(MSD_TEST_EMULATED)
  GTEST_SKIP() << "under an emulator the guest's library search is not the test's LD_LIBRARY_PATH";
#endif
  ScratchFolder folder, library;
  writeFile(library.path() / MSD_HDF5_LIBRARY, "not a library\n");
  const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + library.path().string()};
  const auto text = runMsd(withFrames({}, Text), folder.path(), env);
  EXPECT_EQ(text.status, 0) << text.err;
  const std::string datain = (H5md / "run.h5").string();
  fs::remove(folder.path() / "MSD_out");
  const auto h5md = runMsd(withFrames({}, datain), folder.path(), env);
  EXPECT_EQ(h5md.status, 1);
  EXPECT_EQ(h5md.err.rfind("msd: " + datain + ": H5MD: the HDF5 library " + MSD_HDF5_LIBRARY +
                               " cannot be loaded: ",
                           0),
            0u)
      << h5md.err;
  EXPECT_FALSE(fs::exists(folder.path() / "MSD_out"));
}
