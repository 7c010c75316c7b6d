#pragma once

#include <cstdint>

namespace msd {

// splitmix64, for the seeded synthetic series of tests and benchmarks:
// small, fast and the same on every platform, unlike the standard
// distributions.
struct SplitMix64 {
  std::uint64_t state;

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // In [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }

  // In (0, 1): never 0, for a logarithm.
  double uniformOpen() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }
};

}  // namespace msd
