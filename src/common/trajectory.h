#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace msd {

struct StoreDeleter {
  void operator()(double* cells) const noexcept;
};

// A run-sized table of doubles, uninitialised.
using StoreCells = std::unique_ptr<double[], StoreDeleter>;

// Unwrapped bead positions, [frame][bead index] row by row (a frame's beads
// are contiguous). Cells start uninitialised: the reader writes every cell of
// a row or rejects the frame.
struct Trajectory {
  Trajectory(std::int32_t frameCount, std::int32_t beadCount);

  std::size_t cell(std::int32_t k, std::int32_t i) const {
    return static_cast<std::size_t>(k) * static_cast<std::size_t>(beads) +
           static_cast<std::size_t>(i);
  }

  std::int32_t frames;
  std::int32_t beads;
  StoreCells posx, posy, posz;
  // Per bead index, as the first frame gives them: the bead type, and the
  // molecule when the frames carry a mol column (empty otherwise).
  std::vector<std::int64_t> type;
  std::vector<std::int64_t> mol;
};

// Per-bead total MSD and its sum over beads, [lag][bead index].
struct MsdStore {
  MsdStore(std::int32_t lagCount, std::int32_t beadCount);

  std::size_t cell(std::int32_t L, std::int32_t i) const {
    return static_cast<std::size_t>(L) * static_cast<std::size_t>(beads) +
           static_cast<std::size_t>(i);
  }

  std::int32_t lags;
  std::int32_t beads;
  StoreCells msds;  // msdx + msdy + msdz of each bead and lag
  StoreCells msd;   // [lag]: sum of msds over beads
};

// Throws MsdError (status 1) when the stores of a run cannot fit in this
// machine's memory, so that a run too large fails before any frame is read.
void checkStoresFit(std::int32_t frames, std::int32_t beads);

}  // namespace msd
