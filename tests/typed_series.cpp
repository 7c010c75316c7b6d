#include "typed_series.h"

#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <utility>

#include "common/splitmix64.h"
#include "run_process.h"

namespace msd::testing {
namespace {

using Random = SplitMix64;

}  // namespace

std::vector<std::int64_t> mixedTypes(std::int32_t beads) {
  std::vector<std::int64_t> types;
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
  for (std::int32_t k = 0; k < frames; ++k) {
    if (k > 0) {
      for (std::size_t i = 0; i < beads; ++i) {
        for (int a = 0; a < 3; ++a) pos[3 * i + a] += (random.uniform() - 0.5) * 0.4 * double(types[i]);
      }
    }
    for (std::size_t i = beads; i > 1; --i) std::swap(order[i - 1], order[random.next() % i]);
    std::string text = "ITEM: TIMESTEP\n" + std::to_string(100 * k) + "\nITEM: NUMBER OF ATOMS\n" +
                       std::to_string(beads) +
                       "\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n0 10\nITEM: ATOMS id type x y z ix iy iz\n";
    for (const std::size_t i : order) {
      double wrapped[3];
      long image[3];
      for (int a = 0; a < 3; ++a) {
        image[a] = static_cast<long>(std::floor(pos[3 * i + a] / 10));
        wrapped[a] = pos[3 * i + a] - 10.0 * static_cast<double>(image[a]);
      }
      char record[200];
      std::snprintf(record, sizeof record, "%zu %lld %.17g %.17g %.17g %ld %ld %ld\n", i + 1,
                    static_cast<long long>(types[i]), wrapped[0], wrapped[1], wrapped[2], image[0],
                    image[1], image[2]);
      text += record;
    }
    writeFile(prefix.string() + std::to_string(100 * k), text);
  }
}

}  // namespace msd::testing
