#include "analysis/msd_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "common/parallel_for.h"

namespace msd {
namespace {

// FFTW's planner is not thread-safe; executing a plan on other arrays is.
std::mutex plannerLock;

struct FftwFree {
  void operator()(void* p) const noexcept { fftw_free(p); }
};
using RealBuffer = std::unique_ptr<double[], FftwFree>;
using ComplexBuffer = std::unique_ptr<fftw_complex[], FftwFree>;

RealBuffer realBuffer(std::size_t n) {
  RealBuffer b(fftw_alloc_real(std::max<std::size_t>(n, 1)));
  if (!b) throw std::bad_alloc();
  return b;
}

ComplexBuffer complexBuffer(std::size_t n) {
  ComplexBuffer b(fftw_alloc_complex(std::max<std::size_t>(n, 1)));
  if (!b) throw std::bad_alloc();
  return b;
}

// One forward (real to half spectrum) and one backward plan of a length,
// made once per run under the lock and shared by every worker; fftw_malloc
// gives every worker's arrays the alignment the plans were made for.
class FftPlans {
 public:
  explicit FftPlans(std::size_t length) {
    const std::lock_guard<std::mutex> lock(plannerLock);
    RealBuffer real = realBuffer(length);
    ComplexBuffer spectrum = complexBuffer(length / 2 + 1);
    const int n = static_cast<int>(length);
    forward_ = fftw_plan_dft_r2c_1d(n, real.get(), spectrum.get(), FFTW_ESTIMATE);
    backward_ = fftw_plan_dft_c2r_1d(n, spectrum.get(), real.get(), FFTW_ESTIMATE);
    if (forward_ == nullptr || backward_ == nullptr) throw std::bad_alloc();
  }
  ~FftPlans() {
    const std::lock_guard<std::mutex> lock(plannerLock);
    if (forward_ != nullptr) fftw_destroy_plan(forward_);
    if (backward_ != nullptr) fftw_destroy_plan(backward_);
  }
  FftPlans(const FftPlans&) = delete;
  FftPlans& operator=(const FftPlans&) = delete;

  fftw_plan forward() const { return forward_; }
  fftw_plan backward() const { return backward_; }

 private:
  fftw_plan forward_ = nullptr;
  fftw_plan backward_ = nullptr;
};

struct Workspace {
  Workspace(std::size_t frames, std::size_t length, std::size_t rows)
      : real(realBuffer(length)),
        spectrum(complexBuffer(length / 2 + 1)),
        centred(frames),
        before(frames + 1),
        after(frames + 1),
        axis(3 * rows) {}
  RealBuffer real;
  ComplexBuffer spectrum;
  std::vector<double> centred;
  std::vector<double> before;  // [j]: sum of squares of values 0 .. j - 1
  std::vector<double> after;   // [j]: sum of squares of values j .. frames - 1
  std::vector<double> axis;    // [axis][row]: the per-axis MSD
};

// The per-axis MSD of one series for every row of the store.
template <typename Real>
void axisMsd(const Real* column, std::size_t stride, std::size_t frames, std::size_t length,
             const FftPlans& plans, const MsdStore& store, Workspace& w, double* out) {
  double sum = 0;
  for (std::size_t k = 0; k < frames; ++k) sum += static_cast<double>(column[k * stride]);
  const double mean = sum / static_cast<double>(frames);
  double* c = w.centred.data();
  for (std::size_t k = 0; k < frames; ++k) c[k] = static_cast<double>(column[k * stride]) - mean;

  double* real = w.real.get();
  std::copy(c, c + frames, real);
  std::fill(real + frames, real + length, 0.0);
  fftw_execute_dft_r2c(plans.forward(), real, w.spectrum.get());
  for (std::size_t k = 0; k < length / 2 + 1; ++k) {
    double* z = w.spectrum[k];
    z[0] = z[0] * z[0] + z[1] * z[1];
    z[1] = 0;
  }
  fftw_execute_dft_c2r(plans.backward(), w.spectrum.get(), real);  // length x autocorrelation

  w.before[0] = 0;
  for (std::size_t k = 0; k < frames; ++k) w.before[k + 1] = w.before[k] + c[k] * c[k];
  w.after[frames] = 0;
  for (std::size_t k = frames; k-- > 0;) w.after[k] = w.after[k + 1] + c[k] * c[k];

  const double scale = 1.0 / static_cast<double>(length);
  for (std::int32_t r = 0; r < store.lags; ++r) {
    const auto L = static_cast<std::size_t>(store.lagList[static_cast<std::size_t>(r)]);
    if (L == 0) {
      out[r] = 0;
      continue;
    }
    const double squares = w.before[frames - L] + w.after[L];
    const double value = (squares - 2 * (real[L] * scale)) / static_cast<double>(frames - L);
    out[r] = std::max(value, 0.0);
  }
}

}  // namespace

std::size_t fftLength(std::size_t n) {
  const std::size_t need = n > 0 ? 2 * n - 1 : 1;
  for (std::size_t m = need;; ++m) {
    std::size_t rest = m;
    for (const std::size_t f : {2, 3, 5, 7})
      while (rest % f == 0) rest /= f;
    if (rest == 1) return m;
  }
}

void computeMsdFft(const PositionView& trajectory, MsdStore& store, std::int32_t firstColumn,
                   unsigned threads, std::atomic<std::uint64_t>* done, AxisSet axes,
                   const AxisStores& perAxis) {
  if (trajectory.frames <= 0 || trajectory.beads <= 0 || store.lags <= 0) return;
  const auto frames = static_cast<std::size_t>(trajectory.frames);
  const auto beads = static_cast<std::size_t>(trajectory.beads);
  const auto rows = static_cast<std::size_t>(store.lags);
  const std::size_t length = fftLength(frames);
  const FftPlans plans(length);
  std::vector<std::unique_ptr<Workspace>> spaces(workersFor(beads, threads));
  parallelFor(beads, threads, [&](std::size_t i, unsigned worker) {
    if (!spaces[worker]) spaces[worker] = std::make_unique<Workspace>(frames, length, rows);
    Workspace& w = *spaces[worker];
    for (std::size_t a = 0; a < 3; ++a) {
      if (!axes.on[a]) continue;
      double* out = w.axis.data() + a * rows;
      if (trajectory.single()) {
        axisMsd(trajectory.axis32[a] + i * trajectory.beadStride, trajectory.frameStride, frames,
                length, plans, store, w, out);
      } else {
        axisMsd(trajectory.axis[a] + i * trajectory.beadStride, trajectory.frameStride, frames,
                length, plans, store, w, out);
      }
    }
    const auto column = firstColumn + static_cast<std::int32_t>(i);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t cell = store.cell(static_cast<std::int32_t>(r), column);
      double total = 0;
      bool first = true;
      for (std::size_t a = 0; a < 3; ++a) {
        if (!axes.on[a]) continue;
        const double v = w.axis[a * rows + r];
        total = first ? v : total + v;
        first = false;
        if (perAxis.of[a] != nullptr) perAxis.of[a]->msds[cell] = v;
      }
      store.msds[cell] = total;
    }
    if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
  });
}

}  // namespace msd
