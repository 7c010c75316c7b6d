// Validation of the interval on D: seeded trajectories of independent
// particles with a known D, analysed with the tool's own MSD and fit code,
// and how often the 95% interval holds the true D. For contrast, the same
// for the interval from the residuals of a least-squares line through the
// mean MSD, which treats the lags as independent.
//
//   fit_coverage [TRAJECTORIES [PARTICLES [FRAMES]]]   (default 400 256 500)
//
// Kinds: Brownian steps, and Langevin dynamics with a velocity relaxation
// time of 10 frames, sampled exactly (so lags below about 10 frames are
// ballistic). Both have D = 0.5 length^2 per frame; time is in frames.
#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/lag_selection.h"
#include "analysis/msd_compute.h"
#include "common/run_parameters.h"
#include "common/thread_count.h"
#include "common/trajectory.h"
#include "report/diffusion_fit.h"
#include "report/fit_units.h"
#include "report/fit_window.h"
#include "report/line_fit.h"
#include "report/type_means.h"
#include "common/splitmix64.h"

namespace {

struct Random : msd::SplitMix64 {
  double normal() {  // Box-Muller, one value per call
    return std::sqrt(-2 * std::log(uniformOpen())) * std::cos(2 * M_PI * uniformOpen());
  }
};

constexpr double TrueD = 0.5;
constexpr double Tau = 10;  // velocity relaxation time of the Langevin kind, in frames

enum class Kind { Brownian, Langevin };

void fill(msd::Trajectory& t, Kind kind, Random& random) {
  // Langevin, exact over one frame: velocity variance s2 per axis, friction
  // 1/Tau, so D = s2 Tau; position and velocity increments are correlated
  // Gaussians (covariance from the Ornstein-Uhlenbeck solution).
  const double s2 = TrueD / Tau, g = 1 / Tau, e = std::exp(-g), e2 = std::exp(-2 * g);
  const double vv = s2 * (1 - e2);
  const double xx = s2 / (g * g) * (2 * g - 3 + 4 * e - e2);
  const double xv = s2 / g * (1 - e) * (1 - e);
  const double a = std::sqrt(xx), b = xv / a, c = std::sqrt(vv - b * b);  // Cholesky
  double* axes[3] = {t.posx.get(), t.posy.get(), t.posz.get()};
  for (std::int32_t i = 0; i < t.beads; ++i) {
    for (double* pos : axes) {
      double x = 0, v = std::sqrt(s2) * random.normal();
      for (std::int32_t k = 0; k < t.frames; ++k) {
        pos[t.cell(k, i)] = x;
        if (kind == Kind::Brownian) {
          x += std::sqrt(2 * TrueD) * random.normal();
        } else {
          const double n1 = random.normal(), n2 = random.normal();
          x += v * (1 - e) / g + a * n1;
          v = v * e + b * n1 + c * n2;
        }
      }
    }
  }
}

struct Tally {
  int ours = 0, residual = 0, runs = 0;
  double sumD = 0, sumHalf = 0, sumResidualHalf = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int trajectories = argc > 1 ? std::atoi(argv[1]) : 400;
  const std::int32_t particles = argc > 2 ? std::atoi(argv[2]) : 256;
  const std::int32_t frames = argc > 3 ? std::atoi(argv[3]) : 500;
  const unsigned threads = msd::threadCount();

  msd::RunParameters p;
  p.Kmax = frames;
  p.DeltaT = 1;
  p.timestep = 1;
  const msd::LagWindow window = msd::fitLags(p, msd::chooseLags(frames, 0, 0));  // the default 10% to 90%
  const msd::TimeAxis time = msd::timeAxisOf(p);

  std::printf("%d trajectories per kind, %d particles, %d frames, window lags %d to %d, true D %g\n",
              trajectories, particles, frames, window.first, window.last, TrueD);
  std::printf("%-10s %12s %16s %12s %12s %14s\n", "kind", "msd holds D", "residual holds D",
              "mean D/true", "half-width", "residual half");
  for (const Kind kind : {Kind::Brownian, Kind::Langevin}) {
    Tally tally;
    for (int r = 0; r < trajectories; ++r) {
      Random random{0x5eed0000u + static_cast<std::uint64_t>(r) * 2 + (kind == Kind::Langevin)};
      msd::Trajectory t(frames, particles);
      t.type.assign(static_cast<std::size_t>(particles), 1);
      fill(t, kind, random);
      msd::MsdStore store(frames, particles);
      msd::computeMsd(t, store, threads);

      const auto e = msd::estimateDiffusion(msd::beadSlopes(store, time, window), msd::fitUnits(t));
      tally.ours += e.low <= TrueD && TrueD <= e.high;
      tally.sumD += e.D / TrueD;
      tally.sumHalf += (e.high - e.D) / TrueD;

      const std::vector<double> mean = msd::overallMean(store);
      std::vector<double> x, y;
      for (std::int32_t L = window.first; L <= window.last; ++L) {
        x.push_back(time.at(L));
        y.push_back(mean[static_cast<std::size_t>(L)]);
      }
      const msd::LineFit line = msd::fitLine(x.data(), y.data(), x.size());
      const boost::math::students_t dist(static_cast<double>(x.size() - 2));
      const double half = boost::math::quantile(dist, 0.975) * line.slopeStderr / 6;
      tally.residual += std::abs(line.slope / 6 - TrueD) <= half;
      tally.sumResidualHalf += half / TrueD;
      ++tally.runs;
    }
    const double n = tally.runs;
    const double ours = tally.ours / n, residual = tally.residual / n;
    std::printf("%-10s %7.1f%% ±%.1f %11.1f%% ±%.1f %12.4f %11.4f %14.4f\n",
                kind == Kind::Brownian ? "Brownian" : "Langevin", 100 * ours,
                100 * std::sqrt(ours * (1 - ours) / n), 100 * residual,
                100 * std::sqrt(residual * (1 - residual) / n), tally.sumD / n, tally.sumHalf / n,
                tally.sumResidualHalf / n);
  }
  std::printf("(± one binomial standard error; half-widths relative to the true D)\n");
  return 0;
}
