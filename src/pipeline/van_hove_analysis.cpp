#include "pipeline/van_hove_analysis.h"

#include <algorithm>
#include <map>

#include "analysis/lag_selection.h"
#include "common/number_format.h"
#include "pipeline/run_output.h"
#include "common/parallel_for.h"
#include "common/series_time.h"
#include "common/time_axis.h"
#include "report/moments_plot.h"
#include "report/svg_text.h"

namespace msd {

VanHoveAnalysis::VanHoveAnalysis(const RunParameters& parameters)
    : p_(parameters), lags_(vanHoveLags(parameters.vanHoveLags, parameters.Kmax, parameters.maxLag)),
      bins_(parameters.vanHoveRmax, parameters.vanHoveBins) {}

AnalysisBytes VanHoveAnalysis::bytes(const RunShape& s) const {
  using Wide = unsigned __int128;
  AnalysisBytes b;
  b.kept = 3 * static_cast<Wide>(cells()) * sizeof(double);  // the sum and the store's two
  b.perWorker = static_cast<Wide>(cells()) * sizeof(std::uint64_t) +
                static_cast<Wide>(std::max(s.frames, 0)) * 3 * MomentBlockBeads * sizeof(double);
  if (s.writer) b.writing = static_cast<Wide>(cells()) * 64;  // the table's text
  return b;
}

void VanHoveAnalysis::start(const RunShape& shape, const std::vector<std::int32_t>&,
                            std::int32_t) {
  writer_ = shape.writer;
  columns_ = shape.runBeads;
  workerCounts_.assign(std::max(shape.workers, 1u), {});
  if (!writer_ || !shape.files) return;
  table_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".vanhove", "van Hove table");
  if (p_.plot) {
    plot_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".vanhove.svg", "van Hove plot");
  }
}

void VanHoveAnalysis::accumulate(const PassPositions& positions, std::int32_t, unsigned threads,
                                 std::atomic<std::uint64_t>*) {
  const Trajectory& block = positions.rows();
  const std::int32_t beads = std::max(block.beads, 0);
  const std::size_t groups =
      static_cast<std::size_t>((beads + MomentBlockBeads - 1) / MomentBlockBeads);
  std::vector<std::unique_ptr<MomentScratch>> scratch(workersFor(groups, threads));
  parallelFor(groups, threads, [&](std::size_t g, unsigned worker) {
    if (!scratch[worker]) scratch[worker] = std::make_unique<MomentScratch>(block.frames);
    std::vector<std::uint64_t>& counts = workerCounts_[worker];
    if (counts.empty()) counts.assign(cells(), 0);
    const auto first = static_cast<std::int32_t>(g) * MomentBlockBeads;
    countVanHoveBlock(block, p_.axes, first, std::min(MomentBlockBeads, beads - first), lags_,
                      bins_, *scratch[worker], counts.data());
  });
}

void VanHoveAnalysis::reduce(Placement& placement) {
  const std::size_t n = cells();
  std::vector<std::uint64_t> total(n, 0);
  for (const auto& counts : workerCounts_) {
    for (std::size_t c = 0; c < counts.size(); ++c) total[c] += counts[c];
  }
  workerCounts_.clear();
  // A store of one column: this placement's counts, summed over the
  // placements like any bead-order sum.
  MsdStore store(std::vector<std::int32_t>(n, 0), 1, false, 1);
  for (std::size_t c = 0; c < n; ++c) {
    store.msds[c] = static_cast<double>(total[c]);
    store.msd[c] = store.msds[c];
  }
  counts_ = placement.sumInBeadOrder(store);
}

double VanHoveAnalysis::density(std::size_t r, std::int32_t k) const {
  // Every displacement of the lag (of a bead, or with --com a molecule's
  // centre), those beyond RMAX included.
  const double all = static_cast<double>(std::int64_t{columns_} * (p_.Kmax - lags_[r]));
  const std::int32_t bins = bins_.bins();
  const double width = p_.vanHoveRmax / static_cast<double>(bins);
  // Beyond RMAX no width: the fraction of the lag's displacements there.
  return k < bins ? count(r, k) / (all * width) : count(r, k) / all;
}

void VanHoveAnalysis::write(Placement& placement, RunResults& results, std::atomic<std::uint64_t>*) {
  placement.step([&] {
    if (!writer_) return;
    const TimeAxis time{p_.DeltaT, p_.timestep};
    const OutputUnits units = outputUnits(p_, results.kinds->time.units);
    const std::int32_t bins = bins_.bins();
    const double width = p_.vanHoveRmax / static_cast<double>(bins);
    std::string text = "#lag time r_low r_high count density\n";
    std::vector<std::vector<double>> densities(lags_.size());
    std::vector<std::string> labels;
    for (std::size_t r = 0; r < lags_.size(); ++r) {
      const std::int32_t L = lags_[r];
      std::string lead;
      appendInteger(lead, L);
      lead += ' ';
      appendReal(lead, time.at(L));
      lead += ' ';
      for (std::int32_t k = 0; k <= bins; ++k) {
        const double n = count(r, k);
        text += lead;
        appendReal(text, bins_.edge(k));
        text += k < bins ? " " : " inf ";
        if (k < bins) {
          appendReal(text, bins_.edge(k + 1));
          text += ' ';
        }
        appendInteger(text, static_cast<std::int64_t>(n));
        text += ' ';
        const double value = density(r, k);
        appendReal(text, value);
        text += '\n';
        if (k < bins) densities[r].push_back(value);
      }
      labels.push_back("t = " + realText(time.at(L)) + (units.time.empty() ? "" : " " + units.time) +
                       " (lag " + std::to_string(L) + ")");
    }
    table_->write(text);
    if (plot_) {
      std::map<std::int64_t, int> kindsOfType;
      for (const std::int64_t t : results.kinds->type) kindsOfType[t] = 1;
      const MomentsPlotText plot{"MSD_" + p_.tableSuffix + ": self van Hove function of " +
                                     plotSubject(results.kinds->beads, p_.com, kindsOfType.size()),
                                 timeAxisTitle(units.time), units.length, p_.axes.name()};
      plot_->write(vanHovePlot(densities, width, labels, plot));
    }
  });
}

void VanHoveAnalysis::hand(RunOutput& output, RunResults&) {
  if (!writer_) return;
  const TimeAxis time{p_.DeltaT, p_.timestep};
  const std::int32_t bins = bins_.bins();
  const auto lags = static_cast<std::int64_t>(lags_.size());
  std::vector<double> lagValues, times, edges, centres, counts, densities;
  for (std::int32_t k = 0; k <= bins; ++k) edges.push_back(bins_.edge(k));
  for (std::size_t k = 0; k + 1 < edges.size(); ++k) centres.push_back((edges[k] + edges[k + 1]) / 2);
  for (std::size_t r = 0; r < lags_.size(); ++r) {
    lagValues.push_back(lags_[r]);
    times.push_back(time.at(lags_[r]));
    for (std::int32_t k = 0; k <= bins; ++k) {
      counts.push_back(count(r, k));
      densities.push_back(density(r, k));
    }
  }
  output.put("vanhove_lags", {lags}, std::move(lagValues));
  output.put("vanhove_times", {lags}, std::move(times));
  output.put("vanhove_edges", {bins + 1}, std::move(edges));
  output.put("vanhove_centres", {bins}, std::move(centres));
  output.put("vanhove_count", {lags, bins + 1}, std::move(counts));
  output.put("vanhove_density", {lags, bins + 1}, std::move(densities));
}

std::vector<AtomicFile*> VanHoveAnalysis::files() {
  std::vector<AtomicFile*> out;
  if (table_) out.push_back(table_.get());
  if (plot_) out.push_back(plot_.get());
  return out;
}

}  // namespace msd
