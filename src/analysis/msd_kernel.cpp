#include "analysis/msd_kernel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/simd_level.h"

namespace msd {
namespace {

// Four doubles, one bead per lane. In the AVX2 instantiation a Vec is one
// ymm register; in the portable one the compiler splits it into two SSE2
// halves. Lanes never mix, so each bead's sums keep their own order.
typedef double Vec __attribute__((vector_size(32)));
constexpr int Lanes = 4;
constexpr int VecsPerBlock = MsdBlockBeads / Lanes;
static_assert(MsdBlockBeads % Lanes == 0);

// Rows of the packed block: row (axis, frame) holds the block's beads.
constexpr std::size_t RowDoubles = MsdBlockBeads;

// Vecs pass by reference only: by value they would change the calling
// convention between the AVX2 and the portable code.
[[gnu::always_inline]] inline void load(Vec& v, const double* p) { std::memcpy(&v, p, sizeof v); }

[[gnu::always_inline]] inline void store(double* p, const Vec& v) { std::memcpy(p, &v, sizeof v); }

// The origins 0 .. common - 1 that all R lags share, each loaded once.
template <int R, bool Consecutive>
[[gnu::always_inline]] inline void commonOrigins(const double* P, std::int32_t common,
                                                 const std::size_t* offset,
                                                 Vec (&acc)[R][VecsPerBlock]) {
  for (std::int32_t j = 0; j < common; ++j) {
    const double* origin = P + static_cast<std::size_t>(j) * RowDoubles;
    Vec o[VecsPerBlock];
    for (int w = 0; w < VecsPerBlock; ++w) load(o[w], origin + w * Lanes);
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
      const double* later = Consecutive
                                ? origin + offset[0] + static_cast<std::size_t>(r) * RowDoubles
                                : origin + offset[r];
#pragma GCC unroll 4
      for (int w = 0; w < VecsPerBlock; ++w) {
        Vec d;
        load(d, later + w * Lanes);
        d -= o[w];
        acc[r][w] += d * d;
      }
    }
  }
}

// Accumulates the R lags lags[0] < ... < lags[R - 1] of one axis over the
// packed rows P (P[k] is frame k). Origins that all R lags have run first,
// together, so each loaded origin serves R lags; then each lag finishes its
// own remaining origins. Every accumulator still adds j = 0, 1, ..., n - 1
// in order.
template <int R>
[[gnu::always_inline]] inline void sumLags(const double* P, std::int32_t frames,
                                           const std::int32_t* lags,
                                           double* sums /* [R][MsdBlockBeads] */) {
  Vec acc[R][VecsPerBlock];
  for (int r = 0; r < R; ++r)
    for (int w = 0; w < VecsPerBlock; ++w) acc[r][w] = Vec{};
  // Offsets of the later frames from the origin; consecutive lags (every
  // lag of a full run) keep them compile-time steps from the first.
  std::size_t offset[R];
  for (int r = 0; r < R; ++r) offset[r] = static_cast<std::size_t>(lags[r]) * RowDoubles;
  const bool consecutive = lags[R - 1] - lags[0] == R - 1;
  const std::int32_t common = frames - lags[R - 1];
  if (consecutive) {
    commonOrigins<R, true>(P, common, offset, acc);
  } else {
    commonOrigins<R, false>(P, common, offset, acc);
  }
  for (int r = 0; r < R; ++r) {
    const std::int32_t n = frames - lags[r];
    for (std::int32_t j = std::max(common, 0); j < n; ++j) {
      const double* origin = P + static_cast<std::size_t>(j) * RowDoubles;
      const double* later = origin + offset[r];
      for (int w = 0; w < VecsPerBlock; ++w) {
        Vec d, o;
        load(d, later + w * Lanes);
        load(o, origin + w * Lanes);
        d -= o;
        acc[r][w] += d * d;
      }
    }
    for (int w = 0; w < VecsPerBlock; ++w) store(sums + r * MsdBlockBeads + w * Lanes, acc[r][w]);
  }
}

// The chosen axes of a run, in x, y, z order, and where each axis's own
// MSD goes (null when not wanted). Packed axis c is axis axis[c].
struct AxisPlan {
  int axis[3];
  int count;
  double* out[3];  // [packed axis]: first cell of the block's columns
};

// Every chosen lag of one packed block, R lags at a time, every chosen
// axis per group; row g of the store gets lags[g].
template <int R>
[[gnu::always_inline]] inline void blockKernelByGroup(const double* packed, std::int32_t frames,
                                               const std::int32_t* lags, std::int32_t lagCount,
                                               double* msdsFirst, std::size_t lagStride,
                                               std::int32_t beads, const AxisPlan& axes) {
  const std::size_t axisStride = static_cast<std::size_t>(frames) * RowDoubles;
  const auto rowBytes = static_cast<std::size_t>(beads) * sizeof(double);
  alignas(64) double sums[3][R][MsdBlockBeads];
  for (std::int32_t g0 = 0; g0 < lagCount; g0 += R) {
    const int group = static_cast<int>(std::min<std::int32_t>(R, lagCount - g0));
    for (int c = 0; c < axes.count; ++c) {
      const double* P = packed + static_cast<std::size_t>(c) * axisStride;
      double* out = &sums[c][0][0];
      // A short last group gets its own instantiations so that the hot
      // loop keeps a constant R.
      if (group == R) {
        sumLags<R>(P, frames, lags + g0, out);
      } else {
        [&]<int... G>(std::integer_sequence<int, G...>) {
          ((group == G + 1 ? sumLags<G + 1>(P, frames, lags + g0, out) : void()), ...);
        }(std::make_integer_sequence<int, R - 1>{});
      }
    }
    for (int r = 0; r < group; ++r) {
      const double n = static_cast<double>(frames - lags[g0 + r]);
      const Vec d = Vec{} + n;
      const std::size_t rowOffset = static_cast<std::size_t>(g0 + r) * lagStride;
      alignas(64) double s[MsdBlockBeads];
      alignas(64) double a[3][MsdBlockBeads];
      for (int w = 0; w < VecsPerBlock; ++w) {
        // (x / d + y / d) + z / d over the chosen axes.
        Vec total = Vec{};
        for (int c = 0; c < axes.count; ++c) {
          Vec v;
          load(v, &sums[c][r][w * Lanes]);
          const Vec q = v / d;
          store(&a[c][w * Lanes], q);
          total = c == 0 ? q : total + q;
        }
        store(s + w * Lanes, total);
      }
      std::memcpy(msdsFirst + rowOffset, s, rowBytes);
      for (int c = 0; c < axes.count; ++c) {
        if (axes.out[c] != nullptr) std::memcpy(axes.out[c] + rowOffset, a[c], rowBytes);
      }
    }
  }
}

// The same, one axis after the other, for long series: only one axis of
// the block (frames x 64 bytes) is walked again by every group of lags, so
// more of it stays in cache. The cells gather x / d, then + y / d, then
// + z / d: the order (x / d + y / d) + z / d.
template <int R>
[[gnu::always_inline]] inline void blockKernelByAxis(const double* packed, std::int32_t frames,
                                               const std::int32_t* lags, std::int32_t lagCount,
                                               double* msdsFirst, std::size_t lagStride,
                                               std::int32_t beads, const AxisPlan& axes) {
  const std::size_t axisStride = static_cast<std::size_t>(frames) * RowDoubles;
  const auto rowBytes = static_cast<std::size_t>(beads) * sizeof(double);
  alignas(64) double sums[R][MsdBlockBeads];
  for (int c = 0; c < axes.count; ++c) {
    const double* P = packed + static_cast<std::size_t>(c) * axisStride;
    for (std::int32_t g0 = 0; g0 < lagCount; g0 += R) {
      const int group = static_cast<int>(std::min<std::int32_t>(R, lagCount - g0));
      double* out = &sums[0][0];
      // A short last group gets its own instantiations so that the hot
      // loop keeps a constant R.
      if (group == R) {
        sumLags<R>(P, frames, lags + g0, out);
      } else {
        [&]<int... G>(std::integer_sequence<int, G...>) {
          ((group == G + 1 ? sumLags<G + 1>(P, frames, lags + g0, out) : void()), ...);
        }(std::make_integer_sequence<int, R - 1>{});
      }
      for (int r = 0; r < group; ++r) {
        const double n = static_cast<double>(frames - lags[g0 + r]);
        const Vec d = Vec{} + n;
        const std::size_t rowOffset = static_cast<std::size_t>(g0 + r) * lagStride;
        double* row = msdsFirst + rowOffset;
        alignas(64) double s[MsdBlockBeads] = {};
        alignas(64) double a[MsdBlockBeads];
        if (c > 0) std::memcpy(s, row, rowBytes);
        for (int w = 0; w < VecsPerBlock; ++w) {
          Vec v, total;
          load(v, &sums[r][w * Lanes]);
          load(total, s + w * Lanes);
          const Vec q = v / d;
          store(a + w * Lanes, q);
          store(s + w * Lanes, c == 0 ? q : total + q);
        }
        std::memcpy(row, s, rowBytes);
        if (axes.out[c] != nullptr) std::memcpy(axes.out[c] + rowOffset, a, rowBytes);
      }
    }
  }
}

// Past this many frames the three axes of a block (frames x 192 bytes)
// no longer fit in a core's L2 and the kernel goes axis by axis; below it
// the per-group order writes each cell once. Both give the same bits.
constexpr std::int32_t AxisByAxisFrames = 1400;

template <int R>
[[gnu::always_inline]] inline void blockKernel(const double* packed, std::int32_t frames,
                                               const std::int32_t* lags, std::int32_t lagCount,
                                               double* msdsFirst, std::size_t lagStride,
                                               std::int32_t beads, const AxisPlan& axes) {
  if (frames > AxisByAxisFrames) {
    blockKernelByAxis<R>(packed, frames, lags, lagCount, msdsFirst, lagStride, beads, axes);
  } else {
    blockKernelByGroup<R>(packed, frames, lags, lagCount, msdsFirst, lagStride, beads, axes);
  }
}

// Lags per pass: as many accumulators as the registers hold.
constexpr int PortableLags = 3;  // 12 xmm accumulators

#if defined(__x86_64__)
constexpr int Avx2Lags = 6;  // 12 ymm accumulators

__attribute__((target("avx2"))) void blockKernelAvx2(const double* packed, std::int32_t frames,
                                                      const std::int32_t* lags,
                                                      std::int32_t lagCount, double* msdsFirst,
                                                      std::size_t lagStride, std::int32_t beads,
                                                      const AxisPlan& axes) {
  blockKernel<Avx2Lags>(packed, frames, lags, lagCount, msdsFirst, lagStride, beads, axes);
}
#endif

void blockKernelPortable(const double* packed, std::int32_t frames, const std::int32_t* lags,
                         std::int32_t lagCount, double* msdsFirst, std::size_t lagStride,
                         std::int32_t beads, const AxisPlan& axes) {
  blockKernel<PortableLags>(packed, frames, lags, lagCount, msdsFirst, lagStride, beads, axes);
}

// Copies the block's columns of all frames, chosen axes only, into rows of
// MsdBlockBeads, zero-padding past the last bead (their sums are computed
// and dropped). Interleaved positions are gathered here, in the copy every
// block makes anyway, so they need no transposed copy of the whole array.
void pack(const PositionView& t, std::int32_t first, std::int32_t beads, const AxisPlan& plan,
          double* packed) {
  double* out = packed;
  for (int c = 0; c < plan.count; ++c) {
    const double* axis = t.axis[plan.axis[c]];
    const float* axis32 = t.axis32[plan.axis[c]];
    for (std::int32_t k = 0; k < t.frames; ++k, out += RowDoubles) {
      if (axis32 != nullptr) {
        // Single precision, widened exactly in the same copy.
        const float* row = axis32 + t.cell(k, first);
        for (std::int32_t i = 0; i < beads; ++i) {
          out[i] = static_cast<double>(row[static_cast<std::size_t>(i) * t.beadStride]);
        }
        std::fill(out + beads, out + RowDoubles, 0.0);
        continue;
      }
      const double* row = axis + t.cell(k, first);
      if (t.beadStride == 1) {
        std::memcpy(out, row, static_cast<std::size_t>(beads) * sizeof(double));
      } else {
        for (std::int32_t i = 0; i < beads; ++i) {
          out[i] = row[static_cast<std::size_t>(i) * t.beadStride];
        }
      }
      std::fill(out + beads, out + RowDoubles, 0.0);
    }
  }
}

}  // namespace

bool avx2Supported() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

MsdKernel fastestMsdKernel() {
  return simdLevel() == SimdLevel::Auto && avx2Supported() ? MsdKernel::Avx2
                                                            : MsdKernel::Portable;
}

MsdScratch::MsdScratch(std::int32_t frames)
    : storage_(3 * static_cast<std::size_t>(std::max(frames, 1)) * RowDoubles + 8) {
  auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
  data_ = storage_.data() + ((64 - address % 64) % 64) / sizeof(double);
}

void computeMsdBlock(MsdKernel kernel, const PositionView& trajectory, std::int32_t block,
                     MsdScratch& scratch, MsdStore& store, std::int32_t firstColumn,
                     AxisSet axes, const AxisStores& perAxis) {
  const std::int32_t first = block * MsdBlockBeads;
  const std::int32_t beads = std::min(MsdBlockBeads, trajectory.beads - first);
  if (beads <= 0 || trajectory.frames <= 0 || store.lags <= 0) return;
  const std::size_t firstCell = store.cell(0, firstColumn + first);
  AxisPlan plan{{0, 0, 0}, 0, {nullptr, nullptr, nullptr}};
  for (int a = 0; a < 3; ++a) {
    if (!axes.on[static_cast<std::size_t>(a)]) continue;
    MsdStore* own = perAxis.of[a];
    plan.out[plan.count] = own != nullptr ? own->msds.get() + firstCell : nullptr;
    plan.axis[plan.count++] = a;
  }
  if (plan.count == 0) return;
  pack(trajectory, first, beads, plan, scratch.data());
  double* msdsFirst = store.msds.get() + firstCell;
  const auto lagStride = static_cast<std::size_t>(store.columns);
  const std::int32_t* lags = store.lagList.data();
#if defined(__x86_64__)
  if (kernel == MsdKernel::Avx2) {
    blockKernelAvx2(scratch.data(), trajectory.frames, lags, store.lags, msdsFirst, lagStride,
                    beads, plan);
    return;
  }
#else
  (void)kernel;  // never Avx2 here: avx2Supported() is false
#endif
  blockKernelPortable(scratch.data(), trajectory.frames, lags, store.lags, msdsFirst, lagStride,
                      beads, plan);
}

}  // namespace msd
