/*
 * Computes the conductivity from the charge-weighted sum of positions in each frame, and with
 * --onsager the coefficients between species. start turns charges, species and masses into groups
 * of weights, accumulate applies them to the positions, and reduce brings the sums together.
 * finish then derives curves, slopes and intervals, which write puts into files and JSON and hand
 * returns as values. The row layout 3 * (group * frames + frame) + axis is shared by accumulate,
 * finish and finishOnsager and has to change in all of them together.
 */
#include "pipeline/conductivity_analysis.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "analysis/msd_compute.h"
#include "common/errors.h"
#include "common/number_format.h"
#include "common/parallel_for.h"
#include "pipeline/blocks_analysis.h"
#include "pipeline/charges.h"
#include "pipeline/run_output.h"
#include "report/block_fit.h"
#include "report/diffusion_fit.h"
#include "report/finite_size.h"
#include "report/fit_units.h"
#include "report/fit_window.h"
#include "report/line_fit.h"
#include "report/msd_gls.h"
#include "report/onsager.h"

namespace msd {
namespace {

// Units named by the frames win over those of the parameters, which serve only when the frames
// name none.
std::string styleOf(const RunParameters& p, const std::string& frameUnits) {
  return !frameUnits.empty() ? frameUnits : p.unitStyle;
}

// The least-squares slope of y ([row]) against time over the window.
double windowSlope(const std::vector<double>& y, const std::vector<std::int32_t>& lags, TimeAxis time,
                   LagWindow window) {
  // The window's bounds are row numbers into lags, both included, not lags themselves: rows 2 to 5
  // give four points.
  std::vector<double> t, v;
  for (std::int32_t r = window.first; r <= window.last; ++r) {
    t.push_back(time.at(lags[static_cast<std::size_t>(r)]));
    v.push_back(y[static_cast<std::size_t>(r)]);
  }
  return fitLine(t.data(), v.data(), t.size()).slope;
}

// "i_j", built by appends (GCC 12 warns falsely of the + of short strings).
std::string pairName(std::int64_t i, std::int64_t j) {
  std::string name = std::to_string(i);
  name += '_';
  name += std::to_string(j);
  return name;
}

}  // namespace

AnalysisBytes ConductivityAnalysis::bytes(const RunShape& s) const {
  using Wide = unsigned __int128;
  // --onsager: a group of rows per species and one of the masses; their
  // count is not known before frame 0, so the plan takes 4 species.
  const Wide groups = p_.onsager ? 6 : 1;
  // Three axes per frame and group: 1000 frames take 3000 rows for the charges alone, and 18000
  // with the six groups assumed for --onsager.
  const Wide rows = 3 * static_cast<Wide>(std::max(s.frames, 0)) * groups;
  const Wide lags = static_cast<Wide>(std::max(s.lags, 0)) * groups;
  AnalysisBytes b;
  b.kept = rows * sizeof(double);
  // A share also holds a column per bead until reduce: 3000 rows over 500 beads are 1.5 million
  // doubles, 12 MB.
  if (!s.alone) b.kept += rows * static_cast<Wide>(std::max(s.shareBeads, 0)) * sizeof(double);
  // The writer's dipole as a trajectory, its MSD, the self part and a
  // block's MSDs, and the file's text (at most 14 bytes a number).
  if (s.writer) b.writing = rows * sizeof(double) + 4 * lags * sizeof(double) + lags * 3 * 14;
  return b;
}

// Settles the weights before any position arrives. If frame 0 was not read, it still builds the
// store and leaves chargesRead_ false, and accumulate then throws.
void ConductivityAnalysis::start(const RunShape& shape, const std::vector<std::int32_t>& lags,
                                 std::int32_t) {
  shape_ = shape;
  lags_ = lags;
  const RunCharges charges = runCharges(p_, shape.givenKinds);
  if (charges.read) {
    chargesRead_ = true;
    fromColumn_ = charges.fromColumn;
    charge_ = charges.column;
    frameUnits_ = charges.units;
    const std::string style = styleOf(p_, frameUnits_);
    if (style.empty()) {
      throw MsdError(ExitUsage, "--conductivity needs the unit style, and the frames have no ITEM: "
                                "UNITS: give --units STYLE (" + std::string(UnitStyles) + ")");
    }
    if (!knownUnitStyle(style)) {
      throw MsdError(ExitUsage, "--conductivity: the frames' ITEM: UNITS is '" + style +
                                    "', not a unit style (" + UnitStyles + ")");
    }
    // accumulate indexes the weights by the run's column, so there must be exactly one per column.
    if (static_cast<std::int32_t>(charge_.size()) != shape.runBeads) {
      throw MsdError(ExitFailure, "--conductivity: frame 0 gives " + std::to_string(charge_.size()) +
                                      " charges for " + std::to_string(shape.runBeads) + " columns");
    }
    // Group 0 is the charges; finish reads its rows from the start of the sums.
    weights_ = {charge_};
    if (p_.onsager) {
      // Atoms beyond Nbeads would be absent from the mass sums, and the centre would be that of a
      // subset.
      if (charges.atoms > p_.Nbeads) {
        throw MsdError(ExitUsage, "--onsager measures from the centre of mass of every bead of the "
                                  "frames: Nbeads " + std::to_string(p_.Nbeads) +
                                  " is below frame 0's " + std::to_string(charges.atoms) + " atoms");
      }
      // The set sorts the types and drops repeats, which lower_bound relies on. Column types 3, 1,
      // 3 give species_ 1, 3 and speciesOf_ 1, 0, 1.
      const std::set<std::int64_t> types(charges.columnType.begin(), charges.columnType.end());
      species_.assign(types.begin(), types.end());
      for (const std::int64_t t : charges.columnType) {
        speciesOf_.push_back(static_cast<std::int32_t>(
            std::lower_bound(species_.begin(), species_.end(), t) - species_.begin()));
      }
      for (std::size_t sp = 0; sp < species_.size(); ++sp) {
        // A weight of 1 for members and 0 for the rest makes the weighted sum the plain sum of the
        // species' positions.
        std::vector<double> member(charge_.size(), 0.0);
        for (std::size_t c = 0; c < member.size(); ++c) member[c] = speciesOf_[c] == static_cast<std::int32_t>(sp) ? 1.0 : 0.0;
        weights_.push_back(std::move(member));
      }
      // The masses must stay the last group: finishOnsager takes them from weights_.back() and
      // their sums from group count + 1.
      weights_.push_back(charges.columnMass);
    }
  }
  // Without charges weights_ is empty, and one group still gives the store its rows.
  const std::size_t groups = p_.onsager ? std::max<std::size_t>(weights_.size(), 1) : 1;
  // The store is used as a plain matrix, so its list of lags is just the row numbers. Ten frames
  // with two species make four groups and 120 rows.
  std::vector<std::int32_t> rows(3 * static_cast<std::size_t>(std::max(shape.frames, 0)) * groups);
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = static_cast<std::int32_t>(r);
  // Alone no bead columns are asked for, since accumulate adds straight onto the store's msd sums.
  dipole_.emplace(rows, shape.alone ? shape.runBeads : shape.shareBeads, false,
                  shape.alone ? 0 : shape.shareBeads);
  if (shape.writer && shape.files) {
    file_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".mscd", "charge displacement table");
    if (p_.onsager) {
      onsagerFile_ = std::make_unique<AtomicFile>("MSD_" + p_.tableSuffix + ".onsager", "Onsager table");
    }
  }
}

void ConductivityAnalysis::accumulate(const PassPositions& positions, std::int32_t firstColumn,
                                      unsigned threads, std::atomic<std::uint64_t>*) {
  if (!chargesRead_) throw MsdError(ExitFailure, "frame 0 could not be read for its charges");
  if (weights_.empty()) weights_ = {charge_};
  const PositionView& v = positions.view();
  MsdStore& s = *dipole_;
  // Weights go by the run's column and the store by the share's, hence two offsets: with
  // shareFirst 100 and firstColumn 20, bead 0 takes weight 120 but column 20.
  const std::size_t first = static_cast<std::size_t>(shape_.shareFirst) + static_cast<std::size_t>(firstColumn);
  const auto beads = static_cast<std::size_t>(std::max(v.beads, 0));
  const auto frames = static_cast<std::size_t>(std::max(v.frames, 0));
  // The threads split the frames, and a row belongs to one frame, so no two threads write the same
  // row and the beads of a sum are added in order whatever the thread count.
  parallelFor(frames, threads, [&](std::size_t f, unsigned) {
    const auto k = static_cast<std::int32_t>(f);
    for (std::size_t g = 0; g < weights_.size(); ++g) {
      const std::vector<double>& w = weights_[g];
      for (std::size_t a = 0; a < 3; ++a) {
        // With 10 frames, group 1, frame 2 and axis y land in row 3 * (10 + 2) + 1 = 37.
        const auto r = static_cast<std::int32_t>(3 * (g * frames + f) + a);
        if (shape_.alone) {
          // Onto the sums of the blocks before, bead by bead.
          double total = s.msd[static_cast<std::size_t>(r)];
          for (std::size_t i = 0; i < beads; ++i) {
            total += w[first + i] * v.at(a, v.cell(k, static_cast<std::int32_t>(i)));
          }
          s.msd[static_cast<std::size_t>(r)] = total;
          continue;
        }
        // The products are kept apart here because a sum over the share alone would change the
        // order of additions; reduce adds them in bead order.
        for (std::size_t i = 0; i < beads; ++i) {
          s.msds[s.cell(r, firstColumn + static_cast<std::int32_t>(i))] =
              w[first + i] * v.at(a, v.cell(k, static_cast<std::int32_t>(i)));
        }
      }
    }
  });
}

void ConductivityAnalysis::reduce(Placement& placement) {
  // Alone the blocks added their beads onto the sums; only the shares keep columns.
  if (shape_.alone) {
    // The store's lags is its number of rows here, so this copies the sums of every group, frame
    // and axis.
    if (shape_.writer) sums_.assign(dipole_->msd.get(), dipole_->msd.get() + dipole_->lags);
  } else {
    sums_ = placement.sumInBeadOrder(*dipole_);
  }
  dipole_.reset();
}

// Fills the curves, the report and the warning that write and hand pass on. It needs sums_ from
// reduce, and in results the kinds and an MSD store with a column per bead, as the mean alone
// cannot be weighted by charge.
void ConductivityAnalysis::finish(const RunResults& results, unsigned threads) {
  const std::int32_t frames = shape_.frames;
  // The dipole is treated as the path of a single particle, so its ordinary MSD is the collective
  // charge displacement. Charges 1 and -1 that move one unit along x in opposite directions shift
  // the dipole by 2, which gives 4, while the self part gives 1 + 1 = 2.
  Trajectory m(frames, 1);
  for (std::int32_t k = 0; k < frames; ++k) {
    const auto f = static_cast<std::size_t>(k);
    m.posx[f] = sums_[3 * f];
    m.posy[f] = sums_[3 * f + 1];
    m.posz[f] = sums_[3 * f + 2];
  }
  MsdStore collective(lags_, 1, false, 1);
  computeMsdBeads(PositionView(m), 0, collective, 1, MsdMethod::Direct, nullptr, fastestMsdKernel(),
                  p_.axes);
  const std::size_t rows = lags_.size();
  mscd_.assign(collective.msd.get(), collective.msd.get() + rows);
  // The self part from every bead's MSD, each row in column order.
  const MsdStore& msd = *results.msd;
  // Squaring drops the sign, so ions of opposite charge add to the self part and do not cancel.
  std::vector<double> square(charge_.size());
  for (std::size_t i = 0; i < charge_.size(); ++i) square[i] = charge_[i] * charge_[i];
  self_.assign(rows, 0.0);
  parallelFor(rows, threads, [&](std::size_t r, unsigned) {
    const double* row = msd.msds.get() + msd.cell(static_cast<std::int32_t>(r), 0);
    double total = 0;
    for (std::size_t i = 0; i < square.size(); ++i) total += square[i] * row[i];
    self_[r] = total;
  });

  const TimeAxis time = timeAxisOf(p_);
  const LagWindow window = fitLags(p_, lags_);
  const int dims = p_.axes.count();
  const std::string style = styleOf(p_, !results.kinds->boxes.units.empty() ? results.kinds->boxes.units
                                                                            : frameUnits_);
  const auto& boxes = results.kinds->boxes.lengths;
  // The mean of the boxes' own volumes, not the volume of a mean box. With no boxes the divisor is
  // held at 1 and the volume stays 0.
  double volume = 0;
  for (const auto& l : boxes) volume += l[0] * l[1] * l[2];
  volume /= static_cast<double>(std::max<std::size_t>(boxes.size(), 1));
  // Each box is compared exactly with the first, so a single differing frame sets the flag.
  bool changes = false;
  for (const auto& l : boxes) changes = changes || l != boxes.front();
  const double T = p_.conductivityT;
  const auto sigma = [&](double slope) {
    return sigmaOfSlope(style, slope, dims, volume, T, p_.timeUnit);
  };

  ConductivityReport& r = report_;
  r.unit = sigmaUnit(style);
  r.temperature = T;
  r.volume = volume;
  r.boxChanges = changes;
  // sigma_EH: one collective unit, so its interval comes from the GLS fit
  // of one particle's covariance, or from time blocks.
  if (p_.fitMethod == FitMethod::Gls) {
    r.method = "gls";
    const DiffusionEstimate e = glsDiffusion(mscd_.data(), lags_, time, window,
                                             std::int64_t{p_.Kmax} - 1, 1, dims);
    // The fit returns D, while sigma takes a slope; 2 * dims * D turns it back, 6 D for three
    // axes.
    r.eh.value = sigma(2 * dims * e.D);
    if (e.hasInterval()) {
      r.eh.low = sigma(2 * dims * e.low);
      // An unbounded upper limit is passed on as infinity without going through the unit
      // conversion.
      r.eh.high = std::isfinite(e.high) ? sigma(2 * dims * e.high) : INFINITY;
    }
  } else {
    r.method = "blocks";
    // The value comes from the curve of the whole run. The blocks below serve only for the
    // interval, so a run too short for them keeps its value.
    r.eh.value = sigma(windowSlope(mscd_, lags_, time, window));
    try {
      const BlockPlan plan = planBlocks(p_.Kmax, firstWindowLag(p_));
      std::vector<double> blocks(plan.cells());
      // m has one particle, so bead 0 is the whole system, and the count of 1 given to
      // blocksDiffusion matches it.
      blockMsds(m, 0, plan, p_.axes, blocks.data());
      const DiffusionEstimate e = blocksDiffusion(blocks, 1, plan, time, dims);
      if (e.hasInterval()) {
        r.eh.low = sigma(2 * dims * e.low);
        r.eh.high = sigma(2 * dims * e.high);
      }
    } catch (const MsdError&) {
      // Too few frames for the blocks: no interval.
    }
  }
  r.eh.symmetric = false;
  // sigma_NE: the self part's slope; its interval over the fit's units,
  // each a sum of q_i^2 times its beads' slopes.
  const double selfSlope = windowSlope(self_, lags_, time, window);
  const std::vector<double> slopes = beadSlopes(msd, time, window, threads);
  const FitUnits units = fitUnits(*results.kinds);
  std::vector<double> perUnit;
  // Beads of charge 2 and -1 with slopes 0.5 and 1 give their unit 4 * 0.5 + 1 * 1 = 3, converted
  // before it joins the others.
  for (const auto& members : units.members) {
    double w = 0;
    for (const std::int32_t i : members) w += square[static_cast<std::size_t>(i)] * slopes[static_cast<std::size_t>(i)];
    perUnit.push_back(sigma(w));
  }
  r.ne = sumInterval(sigma(selfSlope), perUnit);
  r.haven = havenRatio(r.ne, r.eh);

  // This has to follow the volume and temperature set above, which finishOnsager reads from
  // report_.
  if (p_.onsager) finishOnsager(results, sums_);
  const double net = netCharge(charge_);
  double scale = 0;
  for (const double q : charge_) scale += std::fabs(q);
  warning_.clear();
  // The tolerance grows with the sum of the absolute charges: 1000 charges of size 1 allow a net
  // of 1e-6, so rounding alone does not raise the warning. The floor keeps the bound above zero
  // when all charges are 0.
  if (std::fabs(net) > 1e-9 * std::max(scale, 1e-300)) {
    warning_ = "warning: the charges sum to " + realText(net) +
               ", not 0: sigma (Einstein-Helfand) then depends on the frame of reference";
  }
}

// Finds L for each pair of species from sums of positions taken about the barycentre, and leaves
// the curves in cross_ and the figures in onsagerJson_.
void ConductivityAnalysis::finishOnsager(const RunResults& results, const std::vector<double>& sums) {
  const auto frames = static_cast<std::size_t>(std::max(shape_.frames, 0));
  const std::size_t count = species_.size();
  const TimeAxis time = timeAxisOf(p_);
  const LagWindow window = fitLags(p_, lags_);
  const int dims = p_.axes.count();
  const std::string style = styleOf(p_, !results.kinds->boxes.units.empty() ? results.kinds->boxes.units
                                                                            : frameUnits_);
  const auto sigma = [&](double slope) {
    return sigmaOfSlope(style, slope, dims, report_.volume, report_.temperature, p_.timeUnit);
  };
  // The barycentre R(t) = sum m r / sum m, each species' P_i = sum r - N_i R.
  const std::vector<double>& mass = weights_.back();
  double total = 0;
  for (const double m : mass) total += m;
  std::vector<double> members(count, 0.0);
  for (const std::int32_t sp : speciesOf_) members[static_cast<std::size_t>(sp)] += 1;
  // Masses 1 and 3 at x = 0 and 4 have their centre at 3. As two species of one bead each they get
  // P = -3 and 1, whose mass-weighted sum is 0.
  std::vector<std::vector<double>> P(count, std::vector<double>(3 * frames));
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t a = 0; a < 3; ++a) {
        const double centre = sums[3 * ((count + 1) * frames + f) + a] / total;
        P[i][3 * f + a] = sums[3 * ((i + 1) * frames + f) + a] - members[i] * centre;
      }
    }
  }
  // Without a plan the half width below is NAN and the interval is written as null; the
  // coefficients are still computed.
  std::optional<BlockPlan> plan;
  try {
    plan = planBlocks(p_.Kmax, firstWindowLag(p_));
  } catch (const MsdError&) {
  }
  // A species' charge, where all its columns carry the same.
  std::vector<double> z(count, NAN);
  // One column that differs from the first of its species, by exact comparison, clears this flag,
  // and the transference object then stays empty.
  bool charged = true;
  for (std::size_t c = 0; c < speciesOf_.size(); ++c) {
    double& q = z[static_cast<std::size_t>(speciesOf_[c])];
    if (std::isnan(q)) q = charge_[c];
    charged = charged && q == charge_[c];
  }
  const MsdStore& msd = *results.msd;
  nlohmann::json j = nlohmann::json::object();
  std::vector<std::vector<double>> L(count, std::vector<double>(count));
  cross_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    // L is symmetric, so only pairs with k >= i are computed: two species give 1_1, 1_2, 2_2.
    // cross_ keeps that order, and the table's header in write must follow it.
    for (std::size_t k = i; k < count; ++k) {
      cross_.push_back(crossDisplacement(P[i], P[k], shape_.frames, lags_, p_.axes));
      const double value = sigma(windowSlope(cross_.back(), lags_, time, window));
      L[i][k] = L[k][i] = value;
      // No bead belongs to two species, so for i != k the self part stays 0 and the distinct part
      // equals L.
      double self = 0;
      if (i == k) {
        std::vector<double> part(lags_.size(), 0.0);
        for (std::size_t r = 0; r < lags_.size(); ++r) {
          const double* row = msd.msds.get() + msd.cell(static_cast<std::int32_t>(r), 0);
          double s = 0;
          for (std::size_t c = 0; c < speciesOf_.size(); ++c) {
            if (speciesOf_[c] == static_cast<std::int32_t>(i)) s += row[c];
          }
          part[r] = s;
        }
        self = sigma(windowSlope(part, lags_, time, window));
      }
      // About L, as wide as the blocks' slopes spread.
      const double half = plan ? sigma(blockSlopeHalfWidth(P[i], P[k], *plan, time, p_.axes)) : NAN;
      nlohmann::json pair;
      pair["L"] = value;
      pair["L_ci95"] = std::isfinite(half) ? nlohmann::json::array({value - half, value + half}) : nlohmann::json();
      pair["L_self"] = self;
      pair["L_distinct"] = value - self;
      j[pairName(species_[i], species_[k])] = pair;
    }
  }
  nlohmann::json transference = nlohmann::json::object();
  if (charged) {
    // With z = 1, -1 and L11 = 3, L22 = 2, L12 = 0.5, all is 3 + 2 - 1 = 4, and the shares are 2.5
    // / 4 = 0.625 and 1.5 / 4 = 0.375, which add to 1.
    double all = 0;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < count; ++k) all += z[i] * z[k] * L[i][k];
    }
    for (std::size_t i = 0; i < count; ++i) {
      double row = 0;
      for (std::size_t k = 0; k < count; ++k) row += z[k] * L[i][k];
      const double t = z[i] * row / all;
      // A zero total makes the quotient infinite or NAN, which JSON has no number for, so null is
      // written.
      transference[std::to_string(species_[i])] = std::isfinite(t) ? nlohmann::json(t) : nlohmann::json();
    }
  }
  j["transference"] = transference;
  j["unit"] = sigmaUnit(style);
  onsagerJson_ = j.dump();
}

void ConductivityAnalysis::write(Placement& placement, RunResults& results,
                                 std::atomic<std::uint64_t>*) {
  // Every placement enters the step, but those that are not the writer return at once.
  placement.step([&] {
    if (!shape_.writer) return;
    // finish must come first: the text, the console line and the JSON below are all built from
    // what it fills.
    finish(results, placement.threads());
    const TimeAxis time = timeAxisOf(p_);
    std::string text = "#time mscd mscd_self\n";
    for (std::size_t r = 0; r < lags_.size(); ++r) {
      appendReal(text, time.at(lags_[r]));
      text += ' ';
      appendReal(text, mscd_[r]);
      text += ' ';
      appendReal(text, self_[r]);
      text += '\n';
    }
    file_->write(text);
    results.consoleAfterFit += conductivityConsoleLine(report_);
    // A warning left by an earlier analysis is followed by a line break and the msd: prefix; the
    // first one gets neither here.
    if (!warning_.empty()) {
      results.warningAfterFit += (results.warningAfterFit.empty() ? "" : "\nmsd: ") + warning_;
    }
    results.jsonObjects.emplace_back("conductivity", conductivityJson(report_));
    if (!p_.onsager) return;
    std::string table = "#time";
    for (std::size_t i = 0; i < species_.size(); ++i) {
      for (std::size_t k = i; k < species_.size(); ++k) {
        table += ' ';
        table += pairName(species_[i], species_[k]);
      }
    }
    table += '\n';
    for (std::size_t r = 0; r < lags_.size(); ++r) {
      appendReal(table, time.at(lags_[r]));
      for (const auto& pair : cross_) {
        table += ' ';
        appendReal(table, pair[r]);
      }
      table += '\n';
    }
    onsagerFile_->write(table);
    results.jsonObjects.emplace_back("onsager", onsagerJson_);
  });
}

// The in-memory counterpart of write: the same finish, but with one thread, and no text is
// formatted.
void ConductivityAnalysis::hand(RunOutput& output, RunResults& results) {
  if (!shape_.writer) return;
  finish(results, 1);
  const auto rows = static_cast<std::int64_t>(lags_.size());
  output.put("mscd", {rows}, mscd_);
  output.put("mscd_self", {rows}, self_);
  const ConductivityReport& r = report_;
  // The order is part of the result, since the values carry no names: value, low and high for
  // sigma_EH, sigma_NE and the Haven ratio, then temperature and volume.
  output.put("conductivity", {11},
             {r.eh.value, r.eh.low, r.eh.high, r.ne.value, r.ne.low, r.ne.high, r.haven.value,
              r.haven.low, r.haven.high, r.temperature, r.volume});
  if (!warning_.empty()) output.messages.push_back(warning_);
  if (p_.onsager) {
    // Laid out lag by lag with the pairs side by side: 5 lags and 3 pairs give 15 values, and pair
    // c of row r sits at 3 * r + c.
    std::vector<double> values;
    for (std::size_t row = 0; row < lags_.size(); ++row) {
      for (const auto& pair : cross_) values.push_back(pair[row]);
    }
    output.put("onsager", {rows, static_cast<std::int64_t>(cross_.size())}, std::move(values));
  }
}

// The list is empty unless this placement writes files. The pointers stay owned by this object, so
// it must live until the commit.
std::vector<AtomicFile*> ConductivityAnalysis::files() {
  if (!file_) return {};
  if (onsagerFile_) return {file_.get(), onsagerFile_.get()};
  return {file_.get()};
}

}  // namespace msd
