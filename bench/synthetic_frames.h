#pragma once

// The synthetic series of the benchmarks: beads in a cubic box taking small
// random steps, wrapped back into the box with image counts, written in one
// of several layouts with the ids shuffled. The same seed gives the same
// bytes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/splitmix64.h"

namespace msd::bench {

using Random = msd::SplitMix64;

struct Walk {
  std::vector<double> x, y, z;
  std::vector<int> ix, iy, iz;
};

inline void step(double& x, int& image, double box, Random& random) {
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
inline int writeRecord(char* line, std::size_t size, Layout layout, const Walk& w, std::size_t c,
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

// The text of frame k, with the walk at that frame and the ids shuffled.
inline std::string frameText(int k, int deltaT, double box, const Walk& walk, std::uint64_t seed,
                             Layout layout) {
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
  return text;
}

// A walk of `beads` beads at random places in the box, seeded.
inline Walk startWalk(std::size_t beads, double box, Random& random) {
  Walk walk;
  walk.x.resize(beads), walk.y.resize(beads), walk.z.resize(beads);
  walk.ix.assign(beads, 0), walk.iy.assign(beads, 0), walk.iz.assign(beads, 0);
  for (std::size_t i = 0; i < beads; ++i) {
    walk.x[i] = random.uniform() * box;
    walk.y[i] = random.uniform() * box;
    walk.z[i] = random.uniform() * box;
  }
  return walk;
}

// Moves every bead one step.
inline void stepWalk(Walk& walk, double box, Random& random) {
  for (std::size_t i = 0; i < walk.x.size(); ++i) {
    step(walk.x[i], walk.ix[i], box, random);
    step(walk.y[i], walk.iy[i], box, random);
    step(walk.z[i], walk.iz[i], box, random);
  }
}

inline constexpr const char* LayoutNames[] = {"standard", "unwrapped", "mol",
                                              "reordered", "scaled",    "tilted"};

}  // namespace msd::bench
