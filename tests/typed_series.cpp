/*
 * Builds test trajectories by keeping true positions unwrapped and splitting them into wrapped
 * position and image count as each frame is written. One random stream drives start, steps and
 * shuffles, so an added draw alters what follows.
 */
#include "typed_series.h"

#include <cmath>
#include <numeric>
#include <string>
#include <utility>

#include "common/splitmix64.h"
#include "frame_builder.h"

namespace msd::testing {
namespace {

using Random = SplitMix64;

}  // namespace

std::vector<std::int64_t> mixedTypes(std::int32_t beads) {
  std::vector<std::int64_t> types;
  // The i / 5 term breaks the period of three: types run 1, 2, 3, 1, 2, then 1 at i = 5.
  for (std::int32_t i = 0; i < beads; ++i) types.push_back((i * 7 + i / 5) % 3 + 1);
  return types;
}

void writeTypedSeries(const std::filesystem::path& prefix, std::int32_t frames,
                      const std::vector<std::int64_t>& types, std::uint64_t seed) {
  const std::size_t beads = types.size();
  std::vector<double> pos(3 * beads);
  Random random{seed};
  for (double& p : pos) p = 10 * random.uniform();
  std::vector<std::size_t> order(beads);
  std::iota(order.begin(), order.end(), 0);
  test::writeFrameSeries(prefix, frames, 100, [&](std::int32_t k) {
    if (k > 0) {
      for (std::size_t i = 0; i < beads; ++i) {
        for (int a = 0; a < 3; ++a) pos[3 * i + a] += (random.uniform() - 0.5) * 0.4 * double(types[i]);
      }
    }
    // Only the record order is shuffled; pos and types stay indexed by bead.
    for (std::size_t i = beads; i > 1; --i) std::swap(order[i - 1], order[random.next() % i]);
    std::vector<test::RecordText> records;
    for (const std::size_t i : order) {
      test::RecordText r{.id = static_cast<std::int64_t>(i + 1), .type = types[i]};
      for (std::size_t a = 0; a < 3; ++a) {
        // Rounding down also handles negative coordinates: -0.5 gives image -1 and position 9.5.
        const double image = std::floor(pos[3 * i + a] / 10);
        (*r.image)[a] = static_cast<std::int64_t>(image);
        r.position[a] = pos[3 * i + a] - 10.0 * image;
      }
      records.push_back(r);
    }
    return test::frameText({.bounds = test::BoxOf10, .step = 100 * k}, records);
  });
}

}  // namespace msd::testing
