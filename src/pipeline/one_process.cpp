#include "pipeline/one_process.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/errors.h"
#include "common/thread_count.h"
#include "input/frame_series.h"
#include "pipeline/displacement.h"
#include "pipeline/run_series.h"

namespace msd {

OneProcess::OneProcess(const RunParameters& parameters)
    : p_(parameters), threads_(threadCount()) {}

OneProcess::OneProcess(const RunParameters& parameters, unsigned threads)
    : p_(parameters), threads_(threads) {}

std::uint64_t OneProcess::defaultMemoryLimit() const { return ::msd::defaultMemoryLimit(); }

std::int32_t OneProcess::columns() const {
  return displacement_ != nullptr ? displacement_->columns() : p_.Nbeads;
}

Placement::ReadingBytes OneProcess::readingBytes(std::uint64_t, std::uint64_t) {
  // In blocks, each worker parses a frame's full row of every bead.
  ReadingBytes bytes;
  const unsigned __int128 rows = static_cast<unsigned __int128>(threads_) *
                                 static_cast<unsigned __int128>(std::max(p_.Nbeads, 0));
  bytes.blockRows = rows * 3 * sizeof(double);
  if (imagesKept_) bytes.blockRows += rows * 3 * sizeof(std::int32_t);
  if (displacement_ != nullptr) {
    // Every pass reads whole rows (and with --com each frame's molecules).
    bytes.passRows = bytes.blockRows + (p_.com ? rows * sizeof(std::int64_t) : 0);
    // With --unwrap jumps, each bead's last position as read and unwrapped,
    // and its last image counts.
    if (p_.unwrapJumps) bytes.passRows += static_cast<std::uint64_t>(p_.Nbeads) * 9 * sizeof(double);
    bytes.blockRows = 0;
  }
  return bytes;
}

SeriesDescription OneProcess::series() const {
  SeriesDescription s = describeSeries(p_, threads_);
  s.loadAhead = framesAhead_;
  s.probe = probe_;
  return s;
}

std::int32_t OneProcess::passes(std::int32_t blockBeads) {
  if (columns() <= 0 || blockBeads <= 0) return 1;
  return static_cast<std::int32_t>((std::int64_t{columns()} + blockBeads - 1) / blockBeads);
}

std::optional<BeadShare> OneProcess::readPass(std::int32_t pass, std::int32_t blockBeads,
                                              Trajectory& trajectory, const FrameLog& log,
                                              Trajectory& kinds) {
  const std::int32_t first = static_cast<std::int32_t>(std::int64_t{pass} * blockBeads);
  const BeadShare block{first, std::min(blockBeads, columns() - first)};
  trajectory.beads = block.count;
  if (displacement_ == nullptr && (block.count == p_.Nbeads || p_.Nbeads <= 0)) {
    // One block holds every bead: the rows go straight into the store.
    if (readFrameSeries(series(), trajectory, log) == SeriesEnd::MissingFrame) {
      return std::nullopt;
    }
  } else if (displacement_ != nullptr) {
    // Each frame's whole row, and with --com its molecules, to check that none changed.
    const auto placed = [&](std::int32_t k, const FrameRow& whole, const std::int64_t* mol,
                            const FrameSummary& frame) {
      displacement_->place(k, whole, k > 0 ? mol : nullptr, trajectory, first, &frame);
    };
    if (!readWholeRows(pass, first, p_.com, true, trajectory, log, "columns", placed)) {
      return std::nullopt;
    }
    displacement_->finish(trajectory, threads_);
  } else {
    // The block's part of each whole row is copied out.
    const auto placed = [&](std::int32_t k, const FrameRow& whole, const std::int64_t*,
                            const FrameSummary&) {
      const std::size_t cell = trajectory.cell(k, 0);
      const auto width = static_cast<std::size_t>(trajectory.beads);
      const double* from[3] = {whole.posx, whole.posy, whole.posz};
      double* to[3] = {trajectory.posx.get(), trajectory.posy.get(), trajectory.posz.get()};
      for (std::size_t a = 0; a < 3; ++a) {
        std::copy(from[a] + first, from[a] + first + width, to[a] + cell);
        if (whole.image[a]) {
          std::copy(whole.image[a] + first, whole.image[a] + first + width,
                    trajectory.image[a].get() + cell);
        }
      }
    };
    if (!readWholeRows(pass, first, false, false, trajectory, log, "beads", placed)) {
      return std::nullopt;
    }
  }
  if (pass == 0) {
    kinds.type = std::move(trajectory.type);
    kinds.mol = std::move(trajectory.mol);
    if (p_.com) {
      kinds.type = displacement_->columnTypes();
      kinds.mol = displacement_->columnMols();
    }
    kinds.time = trajectory.time;
    kinds.boxes = std::move(trajectory.boxes);
  }
  return block;
}

bool OneProcess::readWholeRows(std::int32_t pass, std::int32_t first, bool withMol,
                               bool combinesBeads, Trajectory& trajectory, const FrameLog& log,
                               const char* what, const WholeRowPlaced& placed) {
  const auto rowCells = static_cast<std::size_t>(p_.Nbeads) * 3;
  std::vector<std::vector<double>> rows(threads_);
  std::vector<std::vector<std::int64_t>> mols(threads_);
  const bool images = imagesKept_;
  std::vector<std::vector<std::int32_t>> imageRows(images ? threads_ : 0);
  const auto imagesOf = [&](unsigned worker, FrameRow& r) {
    if (!images) return;
    std::vector<std::int32_t>& cells = imageRows[worker];
    if (cells.empty()) cells.resize(rowCells);
    for (std::size_t a = 0; a < 3; ++a) r.image[a] = cells.data() + a * std::size_t(p_.Nbeads);
  };
  const FrameRowSink sink{
      [&](std::int32_t, unsigned worker) {
        std::vector<double>& row = rows[worker];
        if (row.empty()) row.resize(rowCells);
        FrameRow r{row.data(), row.data() + p_.Nbeads, row.data() + 2 * std::size_t(p_.Nbeads),
                   p_.Nbeads};
        if (withMol) {
          mols[worker].resize(static_cast<std::size_t>(p_.Nbeads));
          r.mol = mols[worker].data();
        }
        imagesOf(worker, r);
        return r;
      },
      [&](std::int32_t k, unsigned worker, const FrameSummary& frame) {
        double* row = rows[worker].data();
        FrameRow whole{row, row + p_.Nbeads, row + 2 * std::size_t(p_.Nbeads), p_.Nbeads};
        imagesOf(worker, whole);
        placed(k, whole, withMol ? mols[worker].data() : nullptr, frame);
      },
      &first, combinesBeads && p_.com ? &displacement_->columnMols() : nullptr, combinesBeads};
  if (readFrameSeries(series(), trajectory, log, &sink) ==
      SeriesEnd::MissingFrame) {
    if (pass == 0) return false;
    throw MsdError(ExitFailure,
                   std::string("a frame file went missing while the frames were read again for ") +
                       what + " " + std::to_string(first + 1) + " onwards");
  }
  return true;
}

std::vector<double> OneProcess::sumInBeadOrder(const MsdStore& share) {
  // Every block added its beads in bead order onto the sums before.
  return std::vector<double>(share.msd.get(), share.msd.get() + std::max(share.lags, 0));
}

void OneProcess::gatherRows(const MsdStore& share, const std::vector<double>&,
                            const std::function<void(const MsdStore&, std::size_t)>& atWriter) {
  atWriter(share, 0);
}

}  // namespace msd
