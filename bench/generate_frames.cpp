// Writes a seeded synthetic frame series for benchmarks: beads in a cubic box
// taking small random steps, wrapped back into the box with image counts, one
// file per frame with the ids shuffled. The same arguments give the same bytes.
//
//   generate_frames PREFIX FRAMES BEADS DELTAT SEED
//
// writes PREFIX0, PREFIX<DELTAT>, PREFIX<2 DELTAT>, ...
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform, unlike the
// standard distributions.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
};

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

void writeFrame(const std::string& prefix, int k, int deltaT, double box, const Walk& walk,
                std::uint64_t seed) {
  const int beads = static_cast<int>(walk.x.size());
  std::vector<int> order(static_cast<std::size_t>(beads));
  for (int i = 0; i < beads; ++i) order[static_cast<std::size_t>(i)] = i;
  Random shuffle{seed ^ (0x5851f42d4c957f2dULL * static_cast<std::uint64_t>(k + 1))};
  for (int i = beads - 1; i > 0; --i) {
    const auto j = static_cast<int>(shuffle.next() % static_cast<std::uint64_t>(i + 1));
    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(beads) * 48 + 512);
  char line[256];
  const long long step = static_cast<long long>(k) * deltaT;
  std::snprintf(line, sizeof line, "ITEM: TIMESTEP\n%lld\nITEM: NUMBER OF ATOMS\n%d\nITEM: BOX BOUNDS pp pp pp\n",
                step, beads);
  text += line;
  for (int axis = 0; axis < 3; ++axis) {
    std::snprintf(line, sizeof line, "%.16e %.16e\n", 0.0, box);
    text += line;
  }
  text += "ITEM: ATOMS id type x y z ix iy iz\n";
  for (const int i : order) {
    const auto c = static_cast<std::size_t>(i);
    const int n = std::snprintf(line, sizeof line, "%d %d %g %g %g %d %d %d\n", i + 1, 1 + i % 3,
                                walk.x[c], walk.y[c], walk.z[c], walk.ix[c], walk.iy[c], walk.iz[c]);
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
  if (argc != 6) {
    std::fprintf(stderr, "usage: generate_frames PREFIX FRAMES BEADS DELTAT SEED\n");
    return 2;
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
        if (static_cast<unsigned>(k) % workers == w) writeFrame(prefix, k, deltaT, box, walk, seed);
      }
    });
  }
  for (auto& thread : pool) thread.join();
  return 0;
}
