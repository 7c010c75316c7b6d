#include "pipeline/blocks_analysis.h"

#include <algorithm>
#include <cmath>

#include "pipeline/run_output.h"
#include "report/fit_window.h"

#include "common/parallel_for.h"

namespace msd {

std::int32_t firstWindowLag(const RunParameters& p) {
  const std::int32_t largest = p.maxLag > 0 ? p.maxLag : p.Kmax - 1;
  const TimeAxis time = timeAxisOf(p);
  const double from = p.fitWindowGiven ? p.fitFrom : 0.1 * time.at(largest);
  const double frame = time.at(1);
  auto lag = static_cast<std::int32_t>(std::max(std::ceil(from / frame), 0.0));
  while (lag > 0 && time.at(lag - 1) >= from) --lag;
  while (time.at(lag) < from) ++lag;
  return lag;
}

BlocksAnalysis::BlocksAnalysis(const RunParameters& parameters)
    : p_(parameters), plan_(planBlocks(parameters.Kmax, firstWindowLag(parameters))) {}

AnalysisBytes BlocksAnalysis::bytes(const RunShape& s) const {
  using Wide = unsigned __int128;
  const Wide cells = plan_.cells() * sizeof(double);
  AnalysisBytes b;
  b.kept = cells;
  if (s.alone) {
    b.perBead = cells;
  } else {
    b.kept += cells * static_cast<Wide>(std::max(s.shareBeads, 0));
  }
  return b;
}

void BlocksAnalysis::start(const RunShape& shape, const std::vector<std::int32_t>&,
                           std::int32_t blockBeads) {
  shape_ = shape;
  std::vector<std::int32_t> rows(plan_.cells());
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = static_cast<std::int32_t>(r);
  store_.emplace(rows, shape.alone ? shape.runBeads : shape.shareBeads, false,
                 shape.alone ? blockBeads : shape.shareBeads);
}

void BlocksAnalysis::accumulate(const PassPositions& positions, std::int32_t firstColumn,
                                unsigned threads, std::atomic<std::uint64_t>*) {
  const Trajectory& block = positions.rows();
  MsdStore& s = *store_;
  const std::int32_t offset = shape_.alone ? 0 : firstColumn;
  const std::size_t cells = plan_.cells();
  std::vector<double> bead(cells);
  const auto beads = static_cast<std::size_t>(block.beads);
  std::vector<std::vector<double>> scratch(workersFor(beads, threads), std::vector<double>(cells));
  parallelFor(beads, threads, [&](std::size_t i, unsigned worker) {
    std::vector<double>& out = scratch[worker];
    blockMsds(block, static_cast<std::int32_t>(i), plan_, p_.axes, out.data());
    for (std::size_t r = 0; r < cells; ++r) {
      s.msds[s.cell(static_cast<std::int32_t>(r), offset + static_cast<std::int32_t>(i))] = out[r];
    }
  });
  if (!shape_.alone) return;
  // Alone the sums take each block's beads in bead order, after the blocks before.
  for (std::size_t r = 0; r < cells; ++r) {
    double total = s.msd[r];
    const double* row = s.msds.get() + s.cell(static_cast<std::int32_t>(r), 0);
    for (std::size_t i = 0; i < beads; ++i) total += row[i];
    s.msd[r] = total;
  }
}

void BlocksAnalysis::reduce(Placement& placement) { sums_ = placement.sumInBeadOrder(*store_); }

void BlocksAnalysis::hand(RunOutput& output, RunResults&) {
  store_.reset();
  if (!shape_.writer) return;
  output.blockSums = sums_;
  output.blockPlan = plan_;
}

void BlocksAnalysis::write(Placement&, RunResults& results, std::atomic<std::uint64_t>*) {
  store_.reset();
  if (shape_.writer) {
    results.blockSums = &sums_;
    results.blockPlan = &plan_;
  }
}

}  // namespace msd
