/*
 * Computes the squared displacements of a share of beads and turns them into the table, the
 * optional per-axis files and the store that later analyses read. bytes and start choose store
 * shapes by the same conditions, so that the memory plan matches what is allocated. accumulate
 * fills the stores block by block, reduce joins the sums over beads, and write depends on those
 * sums, so it comes after reduce. In write, placements other than the writer pass through the same
 * steps, even with nothing to write.
 */
#include "pipeline/msd_analysis.h"

#include <algorithm>

#include "analysis/axes_table.h"
#include "analysis/msd_compute.h"
#include "analysis/msd_fft.h"
#include "analysis/msd_kernel.h"
#include "analysis/msd_table_rows.h"
#include "common/number_format.h"
#include "common/series_time.h"
#include "pipeline/run_output.h"
#include "report/moments_plot.h"
#include "report/msd_plot.h"
#include "report/svg_text.h"

namespace msd {

std::string comTableHeader(const Trajectory& kinds, bool meanOnly) {
  std::string line = "#time";
  if (!meanOnly) {
    for (const std::int64_t mol : kinds.mol) line += " mol_" + std::to_string(mol);
  }
  return line + " mean\n";
}

MsdAnalysis::MsdAnalysis(const RunParameters& parameters, bool keepWhole)
    : p_(parameters), keepWhole_(keepWhole) {}

// Works in 128 bits so that products of lags, beads and workers cannot wrap, and counts a negative
// size as 0.
AnalysisBytes MsdAnalysis::bytes(const RunShape& s) const {
  using Wide = unsigned __int128;
  const Wide frames = static_cast<Wide>(std::max(s.frames, 0));
  const Wide lags = static_cast<Wide>(std::max(s.lags, 0));
  const Wide share = static_cast<Wide>(std::max(s.shareBeads, 0));
  const Wide run = static_cast<Wide>(std::max(s.runBeads, 0));
  const Wide workers = std::max(s.workers, 1u);
  // Scratch columns suffice only alone and mean-only, the condition under which start gives the
  // store just a block's columns; the two must change together. For 1000 lags and 100 beads, full
  // columns keep 8000 + 800000 bytes, while scratch keeps 8000 and adds 8000 per bead of a block.
  const bool scratchOnly = p_.meanOnly && s.alone;
  AnalysisBytes b;
  b.kept = lags * sizeof(double) + (scratchOnly ? 0 : lags * share * sizeof(double));
  b.perBead = scratchOnly ? lags * sizeof(double) : 0;
  if (p_.perAxis) {
    // Each axis's columns and sums, shaped like the total's, and the
    // writer's text of the .axes file (at most 14 bytes a number).
    const Wide axes = static_cast<Wide>(p_.axes.count());
    // The right side uses the value before the addition, so two axes triple kept. The writer's
    // text is added afterwards, or perAxis would multiply it too.
    b.kept += axes * b.kept;
    b.perBead += axes * b.perBead;
    if (s.writer) b.kept += lags * (axes + 1) * 14;
  }
  // The kernel's packed block, and the transform's buffers.
  b.perWorker = frames * 3 * MsdBlockBeads * sizeof(double);
  if (p_.method == MsdMethod::Fft) {
    const Wide length = fftLength(static_cast<std::size_t>(frames));
    b.perWorker += length * sizeof(double) + (length / 2 + 1) * 2 * sizeof(double) +
                   3 * (frames + 1) * sizeof(double) + 3 * lags * sizeof(double);
  }
  if (!s.writer) return b;
  // Two batches of two rows per worker, at most 14 bytes a number, and a
  // staging row each, which is filled with room for the longest number.
  const Wide cells = (p_.meanOnly ? 0 : run) + 2;
  // cells includes the time and the mean: 100 beads make 102 cells, so the four batched rows take
  // 102 * 14 * 4 = 5712 bytes per worker besides the staging row.
  b.writing = (cells * 14 * 4 + cells * (MaxNumberChars + 1)) * workers;
  if (!s.alone) {
    // Whole rows gathered from the shares, and the writer's own copy of
    // every row for the analyses after this one.
    if (!p_.meanOnly) b.writing += 2 * static_cast<Wide>(s.gatheredRows) * run * sizeof(double);
    if (keepWhole_) b.writing += lags * sizeof(double) + (p_.meanOnly ? 0 : lags * run * sizeof(double));
  }
  return b;
}

void MsdAnalysis::start(const RunShape& shape, const std::vector<std::int32_t>& lags,
                        std::int32_t blockBeads) {
  shape_ = shape;
  if (shape.alone) {
    store_.emplace(lags, shape.runBeads, p_.meanOnly, p_.meanOnly ? blockBeads : shape.runBeads);
  } else {
    // The sums meet over the shares from every bead's column.
    store_.emplace(lags, shape.shareBeads, false, shape.shareBeads);
  }
  for (std::size_t a = 0; a < 3; ++a) {
    if (!p_.perAxis || !p_.axes.on[a]) continue;
    if (shape.alone) {
      axisStores_[a].emplace(lags, shape.runBeads, p_.meanOnly,
                             p_.meanOnly ? blockBeads : shape.runBeads);
    } else {
      axisStores_[a].emplace(lags, shape.shareBeads, false, shape.shareBeads);
    }
  }
  // Elsewhere table_ stays empty, which files() takes as having no files.
  if (shape.writer && shape.files) {
    table_.emplace(p_.tableSuffix);
    if (p_.perAxis) {
      axesFile_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".axes", "per-axis table");
      if (p_.plot) {
        axesPlot_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".axes.svg", "per-axis plot");
      }
    }
  }
}

void MsdAnalysis::accumulate(const PassPositions& block, std::int32_t firstColumn, unsigned threads,
                             std::atomic<std::uint64_t>* done) {
  AxisStores perAxis;
  for (std::size_t a = 0; a < 3; ++a) perAxis.of[a] = axisStores_[a] ? &*axisStores_[a] : nullptr;
  computeMsdBeads(block.view(), firstColumn, *store_, threads, p_.method, done, fastestMsdKernel(),
                  p_.axes, perAxis);
}

void MsdAnalysis::reduce(Placement& placement) {
  // The axis sums must be taken before the axis stores go; store_ stays, as write still needs its
  // columns and lag list.
  sums_ = placement.sumInBeadOrder(*store_);
  for (std::size_t a = 0; a < 3; ++a) {
    if (axisStores_[a]) axisSums_[a] = placement.sumInBeadOrder(*axisStores_[a]);
  }
  // Only the sums are written; the columns are not needed past here.
  for (auto& s : axisStores_) s.reset();
}

void MsdAnalysis::write(Placement& placement, RunResults& results,
                        std::atomic<std::uint64_t>* rowsOut) {
  const TimeAxis time{p_.DeltaT, p_.timestep};
  const unsigned threads = placement.threads();
  const bool writer = shape_.writer;
  // Allocates in a step of its own, so that a failure here stops every placement before the
  // gathering starts.
  placement.step([&] {
    if (writer && keepWhole_ && !shape_.alone) {
      whole_.emplace(store_->lagList, shape_.runBeads, p_.meanOnly,
                     p_.meanOnly ? 0 : shape_.runBeads);
      std::copy(sums_.begin(), sums_.end(), whole_->msd.get());
    }
  });
  placement.step([&] {
    // The columns of molecule centres are named; the plain table has no header.
    if (writer && p_.com) table_->write(comTableHeader(*results.kinds, p_.meanOnly));
    if (p_.meanOnly) {
      if (!writer) return;
      if (shape_.alone) {
        writeMsdRows(*table_, *store_, time, threads, rowsOut);
        return;
      }
      // A store with no columns gives the sums the shape writeMsdRows takes.
      MsdStore rows(store_->lagList, shape_.runBeads, true, 0);
      std::copy(sums_.begin(), sums_.end(), rows.msd.get());
      writeMsdRows(*table_, rows, time, threads, rowsOut);
      return;
    }
    // Reached by every placement, not just the writer: the others must take part in each batch for
    // whole rows to come together.
    placement.gatherRows(*store_, sums_, [&](const MsdStore& rows, std::size_t first) {
      writeMsdRows(*table_, rows, time, threads, rowsOut);
      if (whole_) {
        // A batch's cells land at its first row: 4 rows starting at row 8 fill rows 8 to 11. One
        // copy is enough because both stores have runBeads columns.
        std::copy(rows.msds.get(), rows.msds.get() + rows.cell(rows.lags, 0),
                  whole_->msds.get() + whole_->cell(static_cast<std::int32_t>(first), 0));
      }
    });
  });
  placement.step([&] {
    if (axesFile_) {
      axesFile_->write(axesTableText(store_->lagList, axisSums_,
                                     p_.axes, shape_.runBeads, time));
    }
    if (axesPlot_) {
      // Each chosen axis's mean, as the table has it.
      std::array<std::vector<double>, 3> means;
      const OutputUnits units = outputUnits(p_, results.kinds->time.units);
      PlotInput plot{"MSD_" + p_.tableSuffix + ": mean squared displacement per axis of " +
                         plotSubject(shape_.runBeads, p_.com, 0),
                     timeAxisTitle(units.time),
                     "MSD along an axis (" + (units.length.empty() ? std::string("length") : units.length) + "²)",
                     time,
                     store_->lagList,
                     {},
                     std::nullopt};
      // The lines keep pointers into means, so each vector is filled before data() is taken, and
      // means must live until the plot is drawn.
      for (std::size_t a = 0; a < 3; ++a) {
        if (!p_.axes.on[a]) continue;
        for (const double sum : axisSums_[a]) means[a].push_back(sum / static_cast<double>(shape_.runBeads));
        plot.lines.push_back({std::string(1, "xyz"[a]), means[a].data()});
      }
      axesPlot_->write(msdPlotSvg(plot));
    }
  });
  if (!shape_.alone) store_.reset();  // the share's columns are out
  // The result points into this object rather than owning a copy; it is null on the writer when
  // several placements ran without keepWhole.
  if (writer) results.msd = shape_.alone ? &*store_ : whole_ ? &*whole_ : nullptr;
}

void MsdAnalysis::hand(RunOutput& output, RunResults& results) {
  if (!shape_.writer) return;
  if (p_.perAxis) {
    // The .axes table's means: each axis's sum over every bead, / beads.
    const auto rows = static_cast<std::size_t>(store_->lags);
    std::vector<double> means;
    std::int64_t axes = 0;
    // Flat, row by row: with x and z chosen, row 1 has x at index 2 and z at 3. An axis not chosen
    // has no sums and takes no place.
    for (std::size_t r = 0; r < rows; ++r) {
      for (const auto& sums : axisSums_) {
        if (!sums.empty()) means.push_back(sums[r] / static_cast<double>(shape_.runBeads));
      }
    }
    for (const auto& sums : axisSums_) axes += sums.empty() ? 0 : 1;
    output.put("per_axis", {store_->lags, axes}, std::move(means));
  }
  // store_ must still hold its value, which write leaves so only when alone. results.msd pointed
  // at it, so it is turned to the store's new home.
  output.msd.emplace(std::move(*store_));
  store_.reset();
  results.msd = &*output.msd;
}

std::vector<AtomicFile*> MsdAnalysis::files() {
  // Tests from the most files down, since axesPlot_ is made only along with axesFile_.
  if (!table_) return {};
  if (axesPlot_) return {&table_->file(), axesFile_.get(), axesPlot_.get()};
  if (axesFile_) return {&table_->file(), axesFile_.get()};
  return {&table_->file()};
}

}  // namespace msd
