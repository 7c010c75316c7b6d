// Writes a seeded synthetic frame series for benchmarks: beads in a cubic box
// taking small random steps, wrapped back into the box with image counts, one
// file per frame with the ids shuffled. The same arguments give the same bytes.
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

#include "common/splitmix64.h"

namespace {

using Random = msd::SplitMix64;

struct Walk {
  std::vector<double> x, y, z;
  std::vector<int> ix, iy, iz;
};

void step(double& x, int& image, double box, Random& random) {
  x += (random.uniform() - 0.5) * 0.3;
  if (x >= box) {
    x -= box;
    ++image;
  } else if (x < 0) {
    x += box;
    --image;
  }
}

enum class Layout { Standard, Unwrapped, Mol, Reordered, Scaled, Tilted };

// The record of bead c in the layout.
int writeRecord(char* line, std::size_t size, Layout layout, const Walk& w, std::size_t c,
                double box, Random& velocity) {
  const int id = static_cast<int>(c) + 1;
  const int type = 1 + static_cast<int>(c % 3);
  const double x = w.x[c], y = w.y[c], z = w.z[c];
  const int ix = w.ix[c], iy = w.iy[c], iz = w.iz[c];
  switch (layout) {
    case Layout::Unwrapped:
      return std::snprintf(line, size, "%d %d %g %g %g\n", id, type, x + ix * box, y + iy * box,
                           z + iz * box);
    case Layout::Mol:
      return std::snprintf(line, size, "%d %d %d %g %g %g %d %d %d\n", id, 1 + id / 10, type, x, y,
                           z, ix, iy, iz);
    case Layout::Reordered:
      return std::snprintf(line, size, "%g %d %d %g %d %d %d %g %g %g %g\n", z, type, ix, x, iy, iz,
                           id, y, velocity.uniform() - 0.5, velocity.uniform() - 0.5,
                           velocity.uniform() - 0.5);
    case Layout::Scaled:
      return std::snprintf(line, size, "%d %d %g %g %g %d %d %d\n", id, type, x / box, y / box,
                           z / box, ix, iy, iz);
    case Layout::Standard:
    case Layout::Tilted:
      break;
  }
  return std::snprintf(line, size, "%d %d %g %g %g %d %d %d\n", id, type, x, y, z, ix, iy, iz);
}

void writeFrame(const std::string& prefix, int k, int deltaT, double box, const Walk& walk,
                std::uint64_t seed, Layout layout) {
  const int beads = static_cast<int>(walk.x.size());
  std::vector<int> order(static_cast<std::size_t>(beads));
  for (int i = 0; i < beads; ++i) order[static_cast<std::size_t>(i)] = i;
  Random shuffle{seed ^ (0x5851f42d4c957f2dULL * static_cast<std::uint64_t>(k + 1))};
  for (int i = beads - 1; i > 0; --i) {
    const auto j = static_cast<int>(shuffle.next() % static_cast<std::uint64_t>(i + 1));
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(beads) * 96 + 512);
  char line[256];
  const long long step = static_cast<long long>(k) * deltaT;
  const bool tilted = layout == Layout::Tilted;
  std::snprintf(line, sizeof line, "ITEM: TIMESTEP\n%lld\nITEM: NUMBER OF ATOMS\n%d\nITEM: BOX BOUNDS %s\n",
                step, beads, tilted ? "xy xz yz pp pp pp" : "pp pp pp");
  text += line;
  // Tilted: the bounding box of a cell with xy = box / 10, xz = yz = 0.
  for (int axis = 0; axis < 3; ++axis) {
    if (tilted) {
      std::snprintf(line, sizeof line, "%.16e %.16e %.16e\n", 0.0,
                    axis == 0 ? box * 1.1 : box, axis == 0 ? box / 10 : 0.0);
    } else {
      std::snprintf(line, sizeof line, "%.16e %.16e\n", 0.0, box);
    }
    text += line;
  }
  static const char* const columns[] = {"id type x y z ix iy iz", "id type xu yu zu",
                                        "id mol type x y z ix iy iz",
                                        "z type ix x iy iz id y vx vy vz",
                                        "id type xs ys zs ix iy iz", "id type x y z ix iy iz"};
  text += "ITEM: ATOMS ";
  text += columns[static_cast<int>(layout)];
  text += '\n';
  Random velocity{seed + static_cast<std::uint64_t>(k)};
  for (const int i : order) {
    const int n = writeRecord(line, sizeof line, layout, walk, static_cast<std::size_t>(i), box,
                              velocity);
    text.append(line, static_cast<std::size_t>(n));
  }
  const std::string name = prefix + (k == 0 ? std::string("0") : std::to_string(step));
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "generate_frames: cannot write %s\n", name.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const char* const names[] = {"standard", "unwrapped", "mol", "reordered", "scaled", "tilted"};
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
      Walk walk;
      const auto size = static_cast<std::size_t>(beads);
      walk.x.resize(size), walk.y.resize(size), walk.z.resize(size);
      walk.ix.assign(size, 0), walk.iy.assign(size, 0), walk.iz.assign(size, 0);
      for (std::size_t i = 0; i < size; ++i) {
        walk.x[i] = random.uniform() * box;
        walk.y[i] = random.uniform() * box;
        walk.z[i] = random.uniform() * box;
      }
      for (int k = 0; k < frames; ++k) {
        if (k > 0) {
          for (std::size_t i = 0; i < size; ++i) {
            step(walk.x[i], walk.ix[i], box, random);
            step(walk.y[i], walk.iy[i], box, random);
            step(walk.z[i], walk.iz[i], box, random);
          }
        }
        if (static_cast<unsigned>(k) % workers == w) writeFrame(prefix, k, deltaT, box, walk, seed, layout);
      }
    });
  }
  for (auto& thread : pool) thread.join();
  return 0;
}
