// Validation of --conductivity's intervals: seeded frames of independent
// Brownian cations and anions with different D, run through the msd
// executable, and how often each interval holds the exact value: sigma_EH's
// and sigma_NE's the Nernst-Einstein sigma of the D put in (which sigma_EH
// equals in expectation), the Haven ratio's 1. For the default (time
// blocks) and --fit-method gls.
//
//   conductivity_coverage MSD [SEEDS [FRAMES [IONS]]]   (default 200 500 40)
//
// metal units: a box of 30 A, T = 300 K, frames 0.01 ps apart, cations of
// charge +1 and D 0.5 A^2/ps, anions of -1 and 0.2 A^2/ps.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Count {
  int runs = 0, eh = 0, ne = 0, haven = 0, ehNone = 0;
};

bool holds(const nlohmann::json& interval, double x) {
  if (!interval.is_array()) return false;
  const double low = interval[0].get<double>();
  const double high = interval[1].is_null() ? INFINITY : interval[1].get<double>();
  return low <= x && x <= high;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: conductivity_coverage MSD [SEEDS [FRAMES [IONS]]]\n");
    return 2;
  }
  const std::string msd = fs::absolute(argv[1]).string();
  const int seeds = argc > 2 ? std::atoi(argv[2]) : 200;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 500;
  const int ions = argc > 4 ? std::atoi(argv[4]) : 40;
  const double L = 30, T = 300, dt = 0.01, dPlus = 0.5, dMinus = 0.2;
  const double e = 1.602176634e-19, kB = 1.380649e-23;
  // e^2 / (V kB T) sum z^2 D, with D in A^2/ps = 1e-8 m^2/s.
  const double exact = e * e / (L * L * L * 1e-30 * kB * T) *
                       ((ions + 1) / 2 * dPlus + ions / 2 * dMinus) * 1e-8;
  const fs::path folder = fs::temp_directory_path() / ("msd-coverage-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  Count blocks, gls;
  for (int seed = 0; seed < seeds; ++seed) {
    std::mt19937_64 random(static_cast<std::uint64_t>(seed) + 1);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(0, L);
    std::vector<double> r(3 * static_cast<std::size_t>(ions));
    for (double& x : r) x = uniform(random);
    for (int k = 0; k < frames; ++k) {
      std::ofstream out(folder / ("t." + std::to_string(k)));
      out << "ITEM: UNITS\nmetal\nITEM: TIMESTEP\n" << k << "\nITEM: NUMBER OF ATOMS\n" << ions
          << "\nITEM: BOX BOUNDS pp pp pp\n0 30\n0 30\n0 30\nITEM: ATOMS id type q xu yu zu\n";
      out.precision(17);
      for (int i = 0; i < ions; ++i) {
        const bool cation = i % 2 == 0;
        out << i + 1 << (cation ? " 1 1" : " 2 -1");
        for (int a = 0; a < 3; ++a) out << ' ' << r[3 * std::size_t(i) + std::size_t(a)];
        out << '\n';
        const double step = std::sqrt(2 * (cation ? dPlus : dMinus) * dt);
        for (int a = 0; a < 3; ++a) r[3 * std::size_t(i) + std::size_t(a)] += step * normal(random);
      }
    }
    for (Count* c : {&blocks, &gls}) {
      const std::string command = "cd " + folder.string() + " && " + msd + " -q --conductivity 300 " +
                                  (c == &gls ? "--fit-method gls " : "") + "t. c " +
                                  std::to_string(frames) + " " + std::to_string(ions) +
                                  " 1 > /dev/null 2>&1";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "seed %d: msd failed\n", seed);
        return 1;
      }
      std::ifstream in(folder / "MSD_c.json");
      const auto j = nlohmann::json::parse(in)["conductivity"];
      ++c->runs;
      c->eh += holds(j["sigma_EH_ci95"], exact);
      c->ehNone += !j["sigma_EH_ci95"].is_array();
      c->ne += holds(j["sigma_NE_ci95"], exact);
      c->haven += holds(j["haven_ratio_ci95"], 1.0);
    }
  }
  fs::remove_all(folder);
  std::printf("%d seeds, %d frames, %d ions; exact sigma %.6g S/m\n", seeds, frames, ions, exact);
  std::printf("%-8s %10s %10s %10s %10s\n", "method", "sigma_EH", "sigma_NE", "H_R", "no EH ci");
  for (const auto& [name, c] : {std::pair{"blocks", blocks}, std::pair{"gls", gls}}) {
    std::printf("%-8s %9.1f%% %9.1f%% %9.1f%% %10d\n", name, 100.0 * c.eh / c.runs,
                100.0 * c.ne / c.runs, 100.0 * c.haven / c.runs, c.ehNone);
  }
  return 0;
}
