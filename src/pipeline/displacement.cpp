#include "pipeline/displacement.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <map>
#include <memory>
#include <set>

#include "common/errors.h"
#include "common/parallel_for.h"
#include "formats/lammps_text/frame_header.h"
#include "formats/lammps_text/frame_text.h"
#include "input/format_choice.h"
#include "input/frame_attempt.h"
#include "input/series_probe.h"

namespace msd {
namespace {

// Frame 0's types and molecules: of every record when its ids run 1 to
// Ntot (so that a molecule reaching past Nbeads shows), else of the
// analysed beads.
FirstFrameKinds readFirstFrame(const RunParameters& p, const SeriesDescription& given) {
  FirstFrameKinds first;
  std::unique_ptr<FrameDecoder> decoder;
  std::string text;
  FrameAttempt attempt;
  try {
    const SeriesDescription series = probed(given);
    decoder = chooseFrameDecoder(series);
    loadFrameText(series.probe->firstFrame(), 0, text, attempt);
  } catch (...) {
    return first;  // the run's own read reports it
  }
  if (attempt.ends) return first;
  std::int64_t records = 0;
  std::string units;
  try {
    FrameText header(text, attempt.origin.fileName, attempt.origin.firstLine);
    const FrameHeader parsed = parseFrameHeader(header);
    records = parsed.Ntot;
    units = std::string(parsed.unitsName.substr(0, parsed.unitsName.find_first_of(" \t\r")));
  } catch (...) {
  }
  for (const std::int64_t beads : {std::max<std::int64_t>(records, p.Nbeads), std::int64_t{p.Nbeads}}) {
    if (beads > INT_MAX) continue;
    const auto n = static_cast<std::size_t>(beads);
    std::vector<double> x(n), y(n), z(n);
    first.type.assign(n, 0);
    first.mol.assign(n, 0);
    FrameRow row{x.data(), y.data(), z.data(), static_cast<std::int32_t>(beads), first.type.data(),
                 first.mol.data()};
    std::string echo;
    FrameSummary summary;
    try {
      summary = decoder->decode(text, attempt.origin, 0, row, echo);
    } catch (...) {
      continue;
    }
    first.read = true;
    first.hasType = summary.hasType;
    first.hasMol = summary.hasMol;
    first.mass = decoder->namedColumn(text, attempt.origin, p.Nbeads, "mass");
    if (p.conductivity) first.charge = decoder->namedColumn(text, attempt.origin, p.Nbeads, "q");
    // A binary frame's units are in its summary alone.
    first.units = units.empty() ? summary.units : units;
    first.atoms = records;
    return first;
  }
  return first;
}

std::string frameName(const RunParameters& p, std::int32_t k) {
  return "frame " + std::to_string(k) + " (step " +
         std::to_string(p.firstStep + std::int64_t{k} * p.DeltaT) + ")";
}

std::string typeList(const std::vector<std::int64_t>& types) {
  std::string text;
  for (const std::int64_t t : types) {
    if (!text.empty()) text += ',';
    text += std::to_string(t);
  }
  return text;
}

}  // namespace

FirstFrameKinds readFirstFrameKinds(const RunParameters& p, const SeriesDescription& series) {
  return readFirstFrame(p, series);
}

Displacement::Displacement(const RunParameters& p, const SeriesDescription& series)
    : Displacement(p, readFirstFrame(p, series)) {}

Displacement::Displacement(const RunParameters& p, const FirstFrameKinds& first)
    : p_(p), columns_(p.Nbeads) {
  if (!first.read) return;
  ready_ = true;
  const auto beads = static_cast<std::size_t>(p.Nbeads);
  if (p.com && !first.hasMol) {
    throw MsdError(ExitFailure, "--com needs a mol column, and the frames have none");
  }
  const bool needTypes = !p.masses.empty() || !p.driftTypes.empty();
  if (needTypes && !first.hasType) {
    throw MsdError(ExitFailure, std::string(p.masses.empty() ? "--remove-drift type=" : "--masses") +
                                    " needs a type column, and the frames have none");
  }
  if (!first.mass.empty()) {
    weights_ = first.mass;
    massColumn_ = true;
  } else if (!p.masses.empty()) {
    const std::map<std::int64_t, double> mass(p.masses.begin(), p.masses.end());
    weights_.resize(beads);
    for (std::size_t i = 0; i < beads; ++i) {
      const auto m = mass.find(first.type[i]);
      if (m == mass.end()) {
        throw MsdError(ExitFailure, "--masses gives no mass for type " + std::to_string(first.type[i]) +
                                        " (bead " + std::to_string(i + 1) + " in frame 0)");
      }
      weights_[i] = m->second;
    }
  }
  if (p.com) {
    beadMol_.assign(first.mol.begin(), first.mol.begin() + static_cast<std::ptrdiff_t>(beads));
    for (std::size_t i = 0; i < beads; ++i) {
      if (beadMol_[i] <= 0) {
        throw MsdError(ExitFailure, frameName(p, 0) + ": bead " + std::to_string(i + 1) + " has mol " +
                                        std::to_string(beadMol_[i]) +
                                        "; --com needs molecule ids of 1 or more");
      }
    }
    const std::set<std::int64_t> mols(beadMol_.begin(), beadMol_.end());
    for (std::size_t j = beads; j < first.mol.size(); ++j) {
      if (mols.count(first.mol[j]) != 0) {
        throw MsdError(ExitFailure, "molecule " + std::to_string(first.mol[j]) +
                                        " is only partly inside beads 1 to " +
                                        std::to_string(p.Nbeads) + ": bead " + std::to_string(j + 1) +
                                        " of " + frameName(p, 0) +
                                        " is outside; --com needs whole molecules");
      }
    }
    columnMol_.assign(mols.begin(), mols.end());
    columns_ = static_cast<std::int32_t>(columnMol_.size());
    std::map<std::int64_t, std::int32_t> columnOf;
    for (std::int32_t c = 0; c < columns_; ++c) columnOf[columnMol_[static_cast<std::size_t>(c)]] = c;
    // Beads of each molecule in ascending id: a counting sort by column.
    start_.assign(static_cast<std::size_t>(columns_) + 1, 0);
    std::vector<std::int32_t> column(beads);
    for (std::size_t i = 0; i < beads; ++i) {
      column[i] = columnOf[beadMol_[i]];
      ++start_[static_cast<std::size_t>(column[i]) + 1];
    }
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns_); ++c) start_[c + 1] += start_[c];
    members_.resize(beads);
    std::vector<std::int32_t> next(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < beads; ++i) {
      members_[static_cast<std::size_t>(next[static_cast<std::size_t>(column[i])]++)] =
          static_cast<std::int32_t>(i);
    }
    columnMass_.assign(static_cast<std::size_t>(columns_), 0.0);
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns_); ++c) {
      double m = 0;
      for (std::int32_t s = start_[c]; s < start_[c + 1]; ++s) {
        m += weight(static_cast<std::size_t>(members_[static_cast<std::size_t>(s)]));
      }
      columnMass_[c] = m;
      if (first.hasType) {
        columnType_.push_back(first.type[static_cast<std::size_t>(members_[static_cast<std::size_t>(start_[c])])]);
      }
    }
  }
  if (p.removeDrift) {
    const std::set<std::int64_t> types(p.driftTypes.begin(), p.driftTypes.end());
    for (std::size_t i = 0; i < beads; ++i) {
      if (types.empty() || types.count(first.type[i]) != 0) {
        group_.push_back(static_cast<std::int32_t>(i));
        groupMass_ += weight(i);
      }
    }
    if (group_.empty()) {
      throw MsdError(ExitFailure, "--remove-drift type=" + typeList(p.driftTypes) +
                                      ": no bead of frame 0 in 1 to " + std::to_string(p.Nbeads) +
                                      " has any of these types");
    }
    centre_.assign(3 * static_cast<std::size_t>(std::max(p.Kmax, 0)), 0.0);
  }
}

std::string Displacement::logLine() const {
  std::string line = "displaced: ";
  line += p_.com ? "the centres of " + std::to_string(columns_) + " molecules" : "every bead";
  if (p_.removeDrift) {
    line += ", less the drift of ";
    line += p_.driftTypes.empty() ? "all beads" : "types " + typeList(p_.driftTypes);
  }
  line += weights_.empty() ? "; centre of geometry (no masses)"
          : massColumn_    ? "; centre of mass (masses from the mass column)"
                           : "; centre of mass (masses by type)";
  return line + "\n";
}

std::string Displacement::massWarning() const {
  if (!ready_ || !weights_.empty()) return "";
  const std::string options = p_.com && p_.removeDrift ? "--com and --remove-drift weigh"
                              : p_.com                 ? "--com weighs"
                                                       : "--remove-drift weighs";
  return "warning: " + options +
         " every bead the same (the centre of geometry): the frames have no mass column and "
         "--masses gives none; give --masses TYPE=M,... or dump a mass column";
}

void Displacement::place(std::int32_t k, const FrameRow& row, const std::int64_t* mol,
                         Trajectory& block, std::int32_t first, const FrameSummary* frame) {
  const std::size_t cell = block.cell(k, 0);
  double* const out[3] = {block.posx.get() + cell, block.posy.get() + cell, block.posz.get() + cell};
  placeRow(k, row, mol, out, first, block.beads, frame);
}

void Displacement::placeRow(std::int32_t k, const FrameRow& row, const std::int64_t* mol,
                            double* const out[3], std::int32_t first, std::int32_t count,
                            const FrameSummary* frame) {
  if (!ready_) throw MsdError(ExitFailure, "frame 0 could not be read for its molecules");
  const double* axes[3] = {row.posx, row.posy, row.posz};
  if (p_.com && frame != nullptr && frame->usesImages && first == 0) {
    for (std::size_t c = 0; c + 1 < start_.size(); ++c) {
      const auto lowest = static_cast<std::size_t>(members_[static_cast<std::size_t>(start_[c])]);
      for (std::int32_t m = start_[c] + 1; m < start_[c + 1]; ++m) {
        const auto i = static_cast<std::size_t>(members_[static_cast<std::size_t>(m)]);
        for (std::size_t a = 0; a < 3; ++a) {
          const double apart = std::fabs(axes[a][i] - axes[a][lowest]);
          if (!(apart < 512 * frame->L[a])) {
            throw MsdError(ExitFailure,
                           frameName(p_, k) + ": beads " + std::to_string(lowest + 1) + " and " +
                               std::to_string(i + 1) + " of molecule " +
                               std::to_string(columnMol_[c]) + " lie " +
                               std::to_string(std::llround(apart / frame->L[a])) +
                               " box lengths apart along " + "xyz"[a] +
                               ": image counts that wrap (10 bits, 511 to -512) give such "
                               "jumps; dump xu yu zu instead");
          }
        }
      }
    }
  }
  if (p_.com && mol != nullptr) {
    for (std::size_t i = 0; i < beadMol_.size(); ++i) {
      if (mol[i] != beadMol_[i]) {
        throw MsdError(ExitFailure, frameName(p_, k) + ": bead " + std::to_string(i + 1) +
                                        " is in molecule " + std::to_string(mol[i]) +
                                        ", in frame 0 in molecule " + std::to_string(beadMol_[i]) +
                                        "; --com needs every bead to stay in its molecule");
      }
    }
  }
  if (p_.removeDrift) {
    for (std::size_t a = 0; a < 3; ++a) {
      double s = 0;
      for (const std::int32_t i : group_) s += weight(static_cast<std::size_t>(i)) * axes[a][i];
      centre_[3 * static_cast<std::size_t>(k) + a] = s / groupMass_;
    }
  }
  for (std::size_t a = 0; a < 3; ++a) {
    if (!p_.com) {
      std::copy(axes[a] + first, axes[a] + first + count, out[a]);
      continue;
    }
    for (std::int32_t c = 0; c < count; ++c) {
      const auto column = static_cast<std::size_t>(first + c);
      double s = 0;
      for (std::int32_t m = start_[column]; m < start_[column + 1]; ++m) {
        const auto i = static_cast<std::size_t>(members_[static_cast<std::size_t>(m)]);
        s += weight(i) * axes[a][i];
      }
      out[a][c] = s / columnMass_[column];
    }
  }
}

void Displacement::finish(Trajectory& block, unsigned threads) const {
  if (!p_.removeDrift) return;
  double* out[3] = {block.posx.get(), block.posy.get(), block.posz.get()};
  parallelFor(static_cast<std::size_t>(std::max(block.frames, 0)), threads, [&](std::size_t f, unsigned) {
    const auto k = static_cast<std::int32_t>(f);
    const std::size_t cell = block.cell(k, 0);
    for (std::size_t a = 0; a < 3; ++a) {
      const double drift = centre_[3 * static_cast<std::size_t>(k) + a] - centre_[a];
      for (std::int32_t c = 0; c < block.beads; ++c) out[a][cell + static_cast<std::size_t>(c)] -= drift;
    }
  });
}

}  // namespace msd
