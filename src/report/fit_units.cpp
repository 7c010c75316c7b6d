#include "report/fit_units.h"

#include <map>

namespace msd {

FitUnits fitUnits(const Trajectory& trajectory, std::optional<std::int64_t> type) {
  FitUnits units;
  units.molecules = !trajectory.mol.empty();
  const auto chosen = [&](std::int32_t i) {
    return !type || trajectory.type[static_cast<std::size_t>(i)] == *type;
  };
  if (!units.molecules) {
    for (std::int32_t i = 0; i < trajectory.beads; ++i) {
      if (chosen(i)) units.members.push_back({i});
    }
    return units;
  }
  std::map<std::int64_t, std::vector<std::int32_t>> byMolecule;
  for (std::int32_t i = 0; i < trajectory.beads; ++i) {
    if (chosen(i)) byMolecule[trajectory.mol[static_cast<std::size_t>(i)]].push_back(i);
  }
  for (auto& [mol, beads] : byMolecule) units.members.push_back(std::move(beads));
  return units;
}

}  // namespace msd
