#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace msd::testing {

// Writes frames prefix0, prefix100, ... of beads on seeded random walks in
// a periodic box of 10, ids shuffled per frame; bead i has type types[i]
// and steps scaled by that type, so that types move at different speeds.
void writeTypedSeries(const std::filesystem::path& prefix, std::int32_t frames,
                      const std::vector<std::int64_t>& types, std::uint64_t seed = 1);

// Types 1 to 3 spread irregularly over the beads.
std::vector<std::int64_t> mixedTypes(std::int32_t beads);

}  // namespace msd::testing
