#include "pipeline/moments_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "analysis/displacement_moments.h"
#include "pipeline/run_output.h"
#include "common/errors.h"
#include "common/number_format.h"
#include "common/parallel_for.h"
#include "common/time_axis.h"
#include "common/series_time.h"
#include "report/moments_plot.h"
#include "report/svg_text.h"

namespace msd {
namespace {

// A mean over `beads` beads of a sum over the origins of lag L.
double mean(double sum, std::int32_t frames, std::int32_t L, std::int64_t beads) {
  return sum / static_cast<double>(frames - L) / static_cast<double>(beads);
}

}  // namespace

double MomentsAnalysis::alpha2(double r2, double r4, int d) {
  if (r2 == 0) return std::numeric_limits<double>::quiet_NaN();
  return (d * r4) / ((d + 2) * (r2 * r2)) - 1;
}

double MomentsAnalysis::meanOf(std::size_t k, std::size_t r) const {
  return mean(sums_[k][r], p_.Kmax, lags_[r], shape_.runBeads);
}

MomentsAnalysis::MomentsAnalysis(const RunParameters& parameters)
    : p_(parameters), quantities_((parameters.nonGaussian ? 2 : 0) + parameters.fsQ.size()) {}

AnalysisBytes MomentsAnalysis::bytes(const RunShape& s) const {
  using Wide = unsigned __int128;
  const Wide lags = static_cast<Wide>(std::max(s.lags, 0));
  const Wide share = static_cast<Wide>(std::max(s.shareBeads, 0));
  const Wide run = static_cast<Wide>(std::max(s.runBeads, 0));
  const Wide n = quantities_;
  AnalysisBytes b;
  b.kept = n * lags * sizeof(double) * (keepsColumns(s) ? share + 1 : 1);
  b.perWorker = static_cast<Wide>(std::max(s.frames, 0)) * 3 * MomentBlockBeads * sizeof(double);
  // A round's scratch columns, its beads shared out over the workers.
  if (!keepsColumns(s)) b.perWorker += n * lags * RoundBeadsPerWorker * sizeof(double);
  if (s.writer) {
    b.writing = n * lags * sizeof(double) * 2;  // the sums and the means
    // The per-type sums, at most a type per bead, and each bead's type.
    if (p_.byType) b.writing += n * lags * run * sizeof(double) + run * sizeof(std::size_t);
    if (p_.byType && !s.alone) b.writing += 2 * static_cast<Wide>(s.gatheredRows) * run * sizeof(double);
  }
  return b;
}

void MomentsAnalysis::start(const RunShape& shape, const std::vector<std::int32_t>& lags,
                            std::int32_t blockBeads) {
  shape_ = shape;
  lags_ = lags;
  stores_.clear();
  stores_.reserve(quantities_);
  for (std::size_t k = 0; k < quantities_; ++k) {
    if (keepsColumns(shape)) {
      stores_.emplace_back(lags, shape.shareBeads, false, shape.shareBeads);
    } else {
      stores_.emplace_back(lags, shape.runBeads, true, std::min(blockBeads, roundBeads(shape)));
    }
  }
  if (!shape.writer || !shape.files) return;
  const std::string base = "MSD_" + p_.tableSuffix;
  if (p_.nonGaussian) {
    ngp_ = std::make_unique<AtomicFile>(base + ".ngp", "non-Gaussian table");
    if (p_.byType) ngpTypes_ = std::make_unique<AtomicFile>(base + ".ngp.types", "per-type non-Gaussian table");
    if (p_.plot) plot_ = std::make_unique<AtomicFile>(base + ".ngp.svg", "non-Gaussian plot");
  }
  if (!p_.fsQ.empty()) {
    fsqt_ = std::make_unique<AtomicFile>(base + ".fsqt", "scattering table");
    if (p_.byType) fsqtTypes_ = std::make_unique<AtomicFile>(base + ".fsqt.types", "per-type scattering table");
    if (p_.plot) fsPlot_ = std::make_unique<AtomicFile>(base + ".fsqt.svg", "scattering plot");
  }
}

void MomentsAnalysis::accumulate(const PassPositions& positions, std::int32_t firstColumn,
                                 unsigned threads, std::atomic<std::uint64_t>*) {
  if (stores_.empty()) return;
  const Trajectory& block = positions.rows();
  const std::int32_t beads = std::max(block.beads, 0);
  const bool scratchOnly = stores_[0].meanOnly;
  // Scratch columns take a round of beads at a time; kept columns all.
  const std::int32_t round = scratchOnly ? std::max(stores_[0].columns, 1) : std::max(beads, 1);
  const std::size_t rows = lags_.size();
  std::vector<std::unique_ptr<MomentScratch>> scratch(std::max(threads, 1u));
  for (std::int32_t from = 0; from < beads; from += round) {
    const std::int32_t count = std::min(round, beads - from);
    const std::int32_t column = scratchOnly ? 0 : firstColumn + from;
    const std::size_t groups =
        static_cast<std::size_t>((count + MomentBlockBeads - 1) / MomentBlockBeads);
    parallelFor(groups, threads, [&](std::size_t g, unsigned worker) {
      if (!scratch[worker]) scratch[worker] = std::make_unique<MomentScratch>(block.frames);
      const auto offset = static_cast<std::int32_t>(g) * MomentBlockBeads;
      MomentCells cells;
      const auto at = [&](std::size_t k) {
        MsdStore& st = stores_[k];
        return st.msds.get() + st.cell(0, column + offset);
      };
      cells.stride = static_cast<std::size_t>(stores_[0].columns);
      std::size_t k = 0;
      if (p_.nonGaussian) {
        cells.r2 = at(k++);
        cells.r4 = at(k++);
      }
      for (const double q : p_.fsQ) {
        cells.fs.push_back(at(k++));
        cells.q.push_back(q);
      }
      computeMomentBlock(block, p_.axes, from + offset, std::min(MomentBlockBeads, count - offset),
                         lags_, *scratch[worker], cells);
    });
    // The round's beads onto the sums before, in bead order.
    parallelFor(rows * quantities_, threads, [&](std::size_t index, unsigned) {
      MsdStore& st = stores_[index / rows];
      const auto r = static_cast<std::int32_t>(index % rows);
      const double* cells = st.msds.get() + st.cell(r, column);
      double total = st.msd[static_cast<std::size_t>(r)];
      for (std::int32_t i = 0; i < count; ++i) total += cells[i];
      st.msd[static_cast<std::size_t>(r)] = total;
    });
  }
}

void MomentsAnalysis::reduce(Placement& placement) {
  sums_.clear();
  for (const MsdStore& s : stores_) {
    // Alone, the blocks' running sums are the run's; a store of scratch
    // columns has no others (one rank is alone too).
    if (shape_.alone) {
      sums_.emplace_back(s.msd.get(), s.msd.get() + s.lags);
    } else {
      sums_.push_back(placement.sumInBeadOrder(s));
    }
  }
}

void MomentsAnalysis::write(Placement& placement, RunResults& results,
                            std::atomic<std::uint64_t>*) {
  const TimeAxis time{p_.DeltaT, p_.timestep};
  const int d = p_.axes.count();
  const std::size_t rows = lags_.size();
  const std::int32_t frames = p_.Kmax;
  const std::size_t fsFirst = p_.nonGaussian ? 2 : 0;

  // Per type, each quantity's sum adds the type's beads in increasing index.
  std::vector<std::int64_t> types;
  std::vector<std::int64_t> typeBeads;
  std::vector<std::vector<double>> typeSums;  // [quantity][type * rows + row]
  if (p_.byType) {
    std::vector<std::size_t> typeOf;
    placement.step([&] {
      if (!shape_.writer) return;
      if (results.kinds->type.empty()) {
        throw MsdError(ExitFailure, "--by-type needs a type column, and the frames have none");
      }
      std::map<std::int64_t, std::size_t> index;
      for (const std::int64_t t : results.kinds->type) index.emplace(t, 0);
      for (auto& [t, i] : index) {
        i = types.size();
        types.push_back(t);
      }
      typeBeads.assign(types.size(), 0);
      for (const std::int64_t t : results.kinds->type) {
        typeOf.push_back(index[t]);
        ++typeBeads[index[t]];
      }
      typeSums.assign(quantities_, std::vector<double>(types.size() * rows, 0.0));
    });
    for (std::size_t k = 0; k < quantities_; ++k) {
      placement.gatherRows(stores_[k], sums_[k], [&](const MsdStore& batch, std::size_t first) {
        std::vector<double>& out = typeSums[k];
        parallelFor(static_cast<std::size_t>(batch.lags), placement.threads(),
                    [&](std::size_t r, unsigned) {
                      const double* cells = batch.msds.get() + batch.cell(static_cast<std::int32_t>(r), 0);
                      for (std::size_t i = 0; i < typeOf.size(); ++i) {
                        out[typeOf[i] * rows + first + r] += cells[i];
                      }
                    });
      });
    }
  }

  placement.step([&] {
    if (!shape_.writer) return;
    std::string text;
    const auto ngpRows = [&](const std::vector<double>& r2s, const std::vector<double>& r4s,
                             std::size_t offset, std::int64_t beads, const std::string& lead) {
      for (std::size_t r = 0; r < rows; ++r) {
        const std::int32_t L = lags_[r];
        const double r2 = mean(r2s[offset + r], frames, L, beads);
        const double r4 = mean(r4s[offset + r], frames, L, beads);
        text += lead;
        appendReal(text, time.at(L));
        text += ' ';
        appendReal(text, r2);
        text += ' ';
        appendReal(text, r4);
        text += ' ';
        appendReal(text, alpha2(r2, r4, d));
        text += '\n';
      }
    };
    const auto fsRows = [&](const std::vector<std::vector<double>>& sums, std::size_t offset,
                            std::int64_t beads, const std::string& lead) {
      for (std::size_t r = 0; r < rows; ++r) {
        const std::int32_t L = lags_[r];
        text += lead;
        appendReal(text, time.at(L));
        for (std::size_t k = fsFirst; k < quantities_; ++k) {
          text += ' ';
          appendReal(text, mean(sums[k][offset + r], frames, L, beads));
        }
        text += '\n';
      }
    };
    std::string qHeader;
    for (const double q : p_.fsQ) qHeader += " q_" + realText(q);
    // The plots' titles and axes, in the outputs' units.
    const OutputUnits units = outputUnits(p_, results.kinds->time.units);
    std::map<std::int64_t, int> kindsOfType;
    for (const std::int64_t t : results.kinds->type) kindsOfType[t] = 1;
    const std::string subject = plotSubject(shape_.runBeads, p_.com, kindsOfType.size());
    const auto plotText = [&](const std::string& what) {
      return MomentsPlotText{"MSD_" + p_.tableSuffix + ": " + what + " of " + subject,
                             timeAxisTitle(units.time), units.length, p_.axes.name()};
    };
    const auto typeLabel = [&](std::size_t t) {
      return plotSubject(typeBeads[t], p_.com, 0).insert(0, "type " + std::to_string(types[t]) + " (") + ")";
    };
    std::vector<double> times;
    for (std::size_t r = 0; r < rows; ++r) times.push_back(time.at(lags_[r]));
    if (ngp_) {
      text = "#time r2 r4 alpha2\n";
      ngpRows(sums_[0], sums_[1], 0, shape_.runBeads, "");
      ngp_->write(text);
      if (plot_) {
        // All beads, then each type where the run has per-type sums.
        std::vector<MomentsCurve> curves{{"all " + plotSubject(shape_.runBeads, p_.com, 0), {}}};
        for (std::size_t r = 0; r < rows; ++r) {
          const std::int32_t L = lags_[r];
          curves[0].values.push_back(alpha2(mean(sums_[0][r], frames, L, shape_.runBeads),
                                            mean(sums_[1][r], frames, L, shape_.runBeads), d));
        }
        for (std::size_t t = 0; t < types.size(); ++t) {
          curves.push_back({typeLabel(t), {}});
          for (std::size_t r = 0; r < rows; ++r) {
            const std::int32_t L = lags_[r];
            curves.back().values.push_back(alpha2(mean(typeSums[0][t * rows + r], frames, L, typeBeads[t]),
                                                  mean(typeSums[1][t * rows + r], frames, L, typeBeads[t]), d));
          }
        }
        plot_->write(alpha2Plot(times, curves, plotText("non-Gaussian parameter")));
      }
    }
    if (ngpTypes_) {
      text = "#type time r2 r4 alpha2\n";
      for (std::size_t t = 0; t < types.size(); ++t) {
        ngpRows(typeSums[0], typeSums[1], t * rows, typeBeads[t], std::to_string(types[t]) + ' ');
      }
      ngpTypes_->write(text);
    }
    if (fsqt_) {
      text = "#time" + qHeader + "\n";
      fsRows(sums_, 0, shape_.runBeads, "");
      fsqt_->write(text);
    }
    if (fsqtTypes_) {
      text = "#type time" + qHeader + "\n";
      for (std::size_t t = 0; t < types.size(); ++t) {
        fsRows(typeSums, t * rows, typeBeads[t], std::to_string(types[t]) + ' ');
      }
      fsqtTypes_->write(text);
    }
    if (fsPlot_) {
      // [group][q][row]: all beads, then each type.
      std::vector<std::string> groups{"all " + plotSubject(shape_.runBeads, p_.com, 0)};
      std::vector<std::vector<std::vector<double>>> values(1 + types.size());
      for (std::size_t g = 0; g < values.size(); ++g) {
        if (g > 0) groups.push_back(typeLabel(g - 1));
        for (std::size_t k = fsFirst; k < quantities_; ++k) {
          values[g].emplace_back();
          for (std::size_t r = 0; r < rows; ++r) {
            values[g].back().push_back(
                g == 0 ? mean(sums_[k][r], frames, lags_[r], shape_.runBeads)
                       : mean(typeSums[k][(g - 1) * rows + r], frames, lags_[r], typeBeads[g - 1]));
          }
        }
      }
      fsPlot_->write(fsqtPlot(times, p_.fsQ, groups, values,
                              plotText("self intermediate scattering function")));
    }
  });
  stores_.clear();
}

void MomentsAnalysis::hand(RunOutput& output, RunResults&) {
  if (!shape_.writer) return;
  const std::size_t rows = lags_.size();
  const auto lags = static_cast<std::int64_t>(rows);
  const std::size_t fsFirst = p_.nonGaussian ? 2 : 0;
  if (p_.nonGaussian) {
    std::vector<double> ngp;
    for (std::size_t r = 0; r < rows; ++r) {
      const double r2 = meanOf(0, r);
      const double r4 = meanOf(1, r);
      ngp.insert(ngp.end(), {r2, r4, alpha2(r2, r4, p_.axes.count())});
    }
    output.put("ngp", {lags, 3}, std::move(ngp));
  }
  if (!p_.fsQ.empty()) {
    std::vector<double> fs;
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t k = fsFirst; k < quantities_; ++k) fs.push_back(meanOf(k, r));
    }
    const auto qs = static_cast<std::int64_t>(p_.fsQ.size());
    output.put("fsqt", {lags, qs}, std::move(fs));
    output.put("fsqt_q", {qs}, p_.fsQ);
  }
  stores_.clear();
}

std::vector<AtomicFile*> MomentsAnalysis::files() {
  std::vector<AtomicFile*> out;
  for (const auto* f : {&ngp_, &ngpTypes_, &plot_, &fsqt_, &fsqtTypes_, &fsPlot_}) {
    if (*f) out.push_back(f->get());
  }
  return out;
}

}  // namespace msd
