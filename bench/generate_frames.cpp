// Writes a seeded synthetic frame series for benchmarks, one file per frame
// (see synthetic_frames.h). The same arguments give the same bytes.
//
//   generate_frames PREFIX FRAMES BEADS DELTAT SEED [LAYOUT]
//
// writes PREFIX0, PREFIX<DELTAT>, PREFIX<2 DELTAT>, ... LAYOUT is one of
//   standard   id type x y z ix iy iz (the default)
//   unwrapped  id type xu yu zu
//   mol        id mol type x y z ix iy iz
//   reordered  z type ix x iy iz id y vx vy vz
//   scaled     id type xs ys zs ix iy iz
//   tilted     id type x y z ix iy iz in a box tilted by xy xz yz
// The walk is the same for every layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_frames.h"

namespace {

using namespace msd::bench;

void writeFrame(const std::string& prefix, int k, int deltaT, double box, const Walk& walk,
                std::uint64_t seed, Layout layout) {
  const std::string text = frameText(k, deltaT, box, walk, seed, layout);
  const long long step = static_cast<long long>(k) * deltaT;
  const std::string name = prefix + (k == 0 ? std::string("0") : std::to_string(step));
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "generate_frames: cannot write %s\n", name.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto& names = LayoutNames;
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: generate_frames PREFIX FRAMES BEADS DELTAT SEED [LAYOUT]\n");
    return 2;
  }
  Layout layout = Layout::Standard;
  if (argc == 7) {
    const auto* found = std::find_if(std::begin(names), std::end(names),
                                     [&](const char* n) { return std::string(n) == argv[6]; });
    if (found == std::end(names)) {
      std::fprintf(stderr, "generate_frames: unknown layout %s\n", argv[6]);
      return 2;
    }
    layout = static_cast<Layout>(found - std::begin(names));
  }
  const std::string prefix = argv[1];
  const int frames = std::atoi(argv[2]);
  const int beads = std::atoi(argv[3]);
  const int deltaT = std::atoi(argv[4]);
  const auto seed = std::strtoull(argv[5], nullptr, 10);
  if (frames < 1 || beads < 1 || deltaT < 1) {
    std::fprintf(stderr, "generate_frames: FRAMES, BEADS and DELTAT must be positive\n");
    return 2;
  }
  const double box = std::cbrt(beads / 0.8);  // a liquid-like density

  // Every worker replays the whole (cheap) walk and formats its share of the
  // frames, so the output does not depend on the number of workers.
  const unsigned workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      Random random{seed};
      Walk walk = startWalk(static_cast<std::size_t>(beads), box, random);
      for (int k = 0; k < frames; ++k) {
        if (k > 0) stepWalk(walk, box, random);
        if (static_cast<unsigned>(k) % workers == w) writeFrame(prefix, k, deltaT, box, walk, seed, layout);
      }
    });
  }
  for (auto& thread : pool) thread.join();
  return 0;
}
