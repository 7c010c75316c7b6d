/*
 * Turns frame 0's kinds into a charge, a type and a mass per column of the run. Charges come from
 * the frame or by type, then stay per bead or are gathered per molecule. The three output lists
 * run in the same column order, so one index serves them all.
 */
#include "pipeline/charges.h"

#include <map>
#include <set>

#include "common/errors.h"
#include "pipeline/displacement.h"

namespace msd {

RunCharges runCharges(const RunParameters& p, const FirstFrameKinds* kinds) {
  RunCharges out;
  // The result then has read false and empty lists, which a caller must check before using them.
  if (kinds == nullptr || !kinds->read) return out;
  const FirstFrameKinds& first = *kinds;
  out.read = true;
  out.units = first.units;
  const auto beads = static_cast<std::size_t>(p.Nbeads);
  std::vector<double> bead = first.charge;
  out.fromColumn = !bead.empty();
  if (bead.empty()) {
    if (p.charges.empty()) {
      throw MsdError(ExitUsage,
                     "--conductivity needs charges: the frames have no q column; give --charges TYPE=Q,...");
    }
    if (!first.hasType) {
      throw MsdError(ExitFailure, "--charges needs a type column, and the frames have none");
    }
    const std::map<std::int64_t, double> charge(p.charges.begin(), p.charges.end());
    bead.resize(beads);
    // The types met are collected so that the loop after this one can reject an entry that matches
    // no bead.
    std::set<std::int64_t> held;
    for (std::size_t i = 0; i < beads; ++i) {
      const auto q = charge.find(first.type[i]);
      if (q == charge.end()) {
        throw MsdError(ExitUsage, "--charges gives no charge for type " + std::to_string(first.type[i]) +
                                      " (bead " + std::to_string(i + 1) + " in frame 0)");
      }
      bead[i] = q->second;
      held.insert(first.type[i]);
    }
    for (const auto& [type, q] : p.charges) {
      if (held.count(type) == 0) {
        throw MsdError(ExitUsage, "--charges gives a charge for type " + std::to_string(type) +
                                      ", and no bead of 1 to " + std::to_string(p.Nbeads) +
                                      " in frame 0 has that type");
      }
    }
  }
  out.atoms = first.atoms;
  // With no masses given each bead weighs 1, so a molecule of 3 beads weighs 3.
  std::vector<double> mass(beads, 1.0);
  if (p.onsager) {
    if (!first.mass.empty()) {
      mass = first.mass;
    } else if (!p.masses.empty()) {
      const std::map<std::int64_t, double> given(p.masses.begin(), p.masses.end());
      for (std::size_t i = 0; i < beads; ++i) {
        const auto m = given.find(first.type[i]);
        if (m == given.end()) {
          throw MsdError(ExitFailure, "--masses gives no mass for type " + std::to_string(first.type[i]) +
                                          " (bead " + std::to_string(i + 1) + " in frame 0)");
        }
        mass[i] = m->second;
      }
    }
  }
  if (!p.com) {
    out.column = std::move(bead);
    out.columnType.assign(first.type.begin(), first.type.begin() + static_cast<std::ptrdiff_t>(beads));
    out.columnMass = std::move(mass);
    return out;
  }
  // Molecules in ascending mol id, as the displaced columns are.
  std::map<std::int64_t, double> molecule, moleculeMass;
  std::map<std::int64_t, std::int64_t> moleculeType;
  for (std::size_t i = 0; i < beads; ++i) {
    // Beads of charge 1, -0.5 and -0.5 in one molecule give a column of charge 0.
    molecule[first.mol[i]] += bead[i];
    moleculeMass[first.mol[i]] += mass[i];
    // emplace leaves an existing entry alone, so the first bead met decides the type.
    moleculeType.emplace(first.mol[i], first.type[i]);  // the lowest id's
  }
  // The three maps hold the same keys, which keeps the columns aligned.
  for (const auto& [mol, q] : molecule) {
    out.column.push_back(q);
    out.columnMass.push_back(moleculeMass[mol]);
    out.columnType.push_back(moleculeType[mol]);
  }
  return out;
}

double netCharge(const std::vector<double>& charges) {
  double sum = 0;
  for (const double q : charges) sum += q;
  return sum;
}

}  // namespace msd
