#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/series_time.h"

namespace msd {

struct StoreDeleter {
  void operator()(double* cells) const noexcept;
};

// A run-sized table of doubles, uninitialised.
using StoreCells = std::unique_ptr<double[], StoreDeleter>;

struct ImageDeleter {
  void operator()(std::int32_t* cells) const noexcept;
};
using ImageCells = std::unique_ptr<std::int32_t[], ImageDeleter>;

// What the frames' headers say of the box and units, for the finite-size
// correction: each frame's box lengths, whether any box is tilted, and frame
// 0's ITEM: UNITS value (empty without one).
struct FrameBoxes {
  std::vector<std::array<double, 3>> lengths;  // [frame]
  bool tilted = false;
  std::string units;
};

// How the frames' box changes, for the warning that says which unwrapping
// helps: a barostat's box fluctuates; fix deform changes only the tilt, or
// every length and tilt in one direction.
enum class BoxMotion { Fixed, Fluctuates, Deforms };

// Where frame 0's positions come from: image counts beside wrapped
// positions, wrapped positions alone (--unwrap jumps), or columns the file
// gives unwrapped (xu yu zu), which every scheme keeps as they are.
enum class PositionsRead { Counted, Wrapped, Unwrapped };

struct BoxChange {
  BoxMotion motion = BoxMotion::Fixed;
  PositionsRead read = PositionsRead::Counted;
};

// Unwrapped bead positions, [frame][bead index] row by row (a frame's beads
// are contiguous). Cells start uninitialised: the reader writes every cell of
// a row or rejects the frame.
struct Trajectory {
  Trajectory(std::int32_t frameCount, std::int32_t beadCount);

  std::size_t cell(std::int32_t k, std::int32_t i) const {
    return static_cast<std::size_t>(k) * static_cast<std::size_t>(beads) +
           static_cast<std::size_t>(i);
  }

  // Makes the image stores (uninitialised): the frames' ix iy iz as read,
  // laid out as the positions, for unwrapping by jumps.
  void keepImages();

  std::int32_t frames;
  std::int32_t beads;
  StoreCells posx, posy, posz;
  ImageCells image[3];  // empty unless keepImages
  // Per bead index, as the first frame gives them: the bead type, and the
  // molecule when the frames carry a mol column (empty otherwise).
  std::vector<std::int64_t> type;
  std::vector<std::int64_t> mol;
  SeriesTime time;  // what frames 0 and 1 say of time
  FrameBoxes boxes;  // set once every frame is read
  // Whether and how the box of the frames read differs from frame 0's.
  BoxChange boxChange;
};

// Where the kernels read positions: axis a of bead i in frame k at
// axis[a][k * frameStride + i * beadStride]. A Trajectory's are [frame][bead]
// per axis (beadStride 1); a caller's (frames, beads, 3) array is read where
// it lies, interleaved (beadStride 3), without a copy of its own. A single
// precision array is read through axis32 instead (axis null), each value
// widened, exactly, where it is read.
struct PositionView {
  PositionView(const Trajectory& t)  // implicit: the pipeline hands kernels a Trajectory
      : axis{t.posx.get(), t.posy.get(), t.posz.get()},
        frameStride(static_cast<std::size_t>(t.beads)),
        beadStride(1),
        frames(t.frames),
        beads(t.beads) {}
  PositionView(const double* interleaved, std::int32_t frameCount, std::int32_t beadCount)
      : axis{interleaved, interleaved + 1, interleaved + 2},
        frameStride(3 * static_cast<std::size_t>(beadCount)),
        beadStride(3),
        frames(frameCount),
        beads(beadCount) {}
  PositionView(const float* interleaved, std::int32_t frameCount, std::int32_t beadCount)
      : axis{nullptr, nullptr, nullptr},
        axis32{interleaved, interleaved + 1, interleaved + 2},
        frameStride(3 * static_cast<std::size_t>(beadCount)),
        beadStride(3),
        frames(frameCount),
        beads(beadCount) {}

  std::size_t cell(std::int32_t k, std::int32_t i) const {
    return static_cast<std::size_t>(k) * frameStride + static_cast<std::size_t>(i) * beadStride;
  }

  bool single() const { return axis32[0] != nullptr; }
  // Axis a's value at a cell, as a double.
  double at(std::size_t a, std::size_t cell) const {
    return single() ? static_cast<double>(axis32[a][cell]) : axis[a][cell];
  }
  // Moves every axis on by `cells`.
  void advance(std::size_t cells) {
    for (std::size_t a = 0; a < 3; ++a) {
      if (axis[a] != nullptr) axis[a] += cells;
      if (axis32[a] != nullptr) axis32[a] += cells;
    }
  }

  const double* axis[3];
  const float* axis32[3] = {nullptr, nullptr, nullptr};
  std::size_t frameStride;
  std::size_t beadStride;
  std::int32_t frames;
  std::int32_t beads;
};

// Per-bead total MSD and its sum over beads, [row][column]. Row r holds lag
// lagList[r]; column i holds bead index i, or, in a mean-only store, bead
// index i of the block being computed (the per-bead cells are then only
// scratch: msd still sums every bead of the run).
struct MsdStore {
  // Every lag 0 to lagCount - 1, every bead a column.
  MsdStore(std::int32_t lagCount, std::int32_t beadCount);
  // The chosen lags (increasing). meanOnly: `columns` cells per row for a
  // block of beads; otherwise one column per bead. msd starts at zero.
  MsdStore(std::vector<std::int32_t> lags, std::int32_t beadCount, bool meanOnly,
           std::int32_t columns);

  std::size_t cell(std::int32_t r, std::int32_t i) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
           static_cast<std::size_t>(i);
  }

  std::int32_t lags;     // rows
  std::int32_t beads;    // beads of the run: the mean's divisor
  std::int32_t columns;  // cells per row of msds
  bool meanOnly = false;
  std::vector<std::int32_t> lagList;  // [row]: its lag
  StoreCells msds;  // msdx + msdy + msdz of each bead and lag
  StoreCells msd;   // [row]: sum of msds over beads, in bead order
};

// Throws MsdError (status 1) when the stores of a run cannot fit in this
// machine's memory, so that a run too large fails before any frame is read.
void checkStoresFit(std::int32_t frames, std::int32_t beads);

// Bytes of memory this machine can give the run: the available memory less
// an eighth, for the system and the rest of this process.
std::uint64_t defaultMemoryLimit();

}  // namespace msd
