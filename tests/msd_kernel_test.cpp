// The blocked kernels against the plain direct sum, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "analysis/msd_compute.h"
#include "analysis/msd_reference.h"
#include "common/errors.h"
#include "common/simd_level.h"

namespace msd {
namespace {

// Random walks with a drift, some far from the origin so that differences
// lose low bits: any change in operation order shows in the last bits.
void fillWalks(Trajectory& t, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> step(0.0, 0.3);
  std::uniform_real_distribution<double> start(-1e3, 1e3);
  for (std::int32_t i = 0; i < t.beads; ++i) {
    double x = start(random), y = start(random) * 1e-3, z = start(random) * 1e2;
    for (std::int32_t k = 0; k < t.frames; ++k) {
      x += step(random);
      y += step(random) * 1e-2;
      z += step(random) + 0.01;
      t.posx[t.cell(k, i)] = x;
      t.posy[t.cell(k, i)] = y;
      t.posz[t.cell(k, i)] = z;
    }
  }
}

std::string firstMismatch(const double* got, const double* want, std::size_t count,
                          std::int32_t beads) {
  for (std::size_t c = 0; c < count; ++c) {
    if (std::memcmp(&got[c], &want[c], sizeof(double)) != 0) {
      std::ostringstream out;
      out << std::hexfloat << "cell [lag " << c / static_cast<std::size_t>(beads) << "][bead "
          << c % static_cast<std::size_t>(beads) << "]: " << got[c] << " instead of " << want[c];
      return out.str();
    }
  }
  return "";
}

struct Shape {
  std::int32_t frames;
  std::int32_t beads;
};

// Not multiples of the vector width, the block or the lags per pass;
// 1 frame and 1 bead; primes.
constexpr Shape Shapes[] = {{1, 1},  {1, 13}, {2, 1},  {3, 8},   {7, 9},
                            {13, 17}, {31, 4}, {64, 23}, {101, 37}, {2, 1031}};

std::vector<MsdKernel> kernels() {
  std::vector<MsdKernel> all{MsdKernel::Portable};
  if (avx2Supported()) all.push_back(MsdKernel::Avx2);
  return all;
}

TEST(MsdKernel, EqualsReferenceBitForBit) {
  std::uint64_t seed = 1;
  for (const Shape shape : Shapes) {
    Trajectory t(shape.frames, shape.beads);
    fillWalks(t, seed++);
    MsdStore want(shape.frames, shape.beads);
    computeMsdReference(t, want);
    const std::size_t cells = static_cast<std::size_t>(shape.frames) * static_cast<std::size_t>(shape.beads);
    for (const MsdKernel kernel : kernels()) {
      for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(::testing::Message() << shape.frames << " frames x " << shape.beads
                                          << " beads, kernel " << static_cast<int>(kernel)
                                          << ", " << threads << " threads");
        MsdStore got(shape.frames, shape.beads);
        computeMsd(t, got, threads, kernel);
        EXPECT_EQ(firstMismatch(got.msds.get(), want.msds.get(), cells, shape.beads), "");
        EXPECT_EQ(firstMismatch(got.msd.get(), want.msd.get(), static_cast<std::size_t>(shape.frames), 1), "");
      }
    }
  }
}

TEST(MsdKernel, KnownValuesOfOneBead) {
  // x alternates 0, 1, 0, 1: lag 1 gives 3 / 3, lag 2 gives 0 / 2, lag 3 gives 1 / 1.
  Trajectory t(4, 1);
  for (std::int32_t k = 0; k < 4; ++k) {
    t.posx[t.cell(k, 0)] = k % 2;
    t.posy[t.cell(k, 0)] = 0;
    t.posz[t.cell(k, 0)] = 0;
  }
  for (const MsdKernel kernel : kernels()) {
    MsdStore got(4, 1);
    computeMsd(t, got, 2, kernel);
    EXPECT_EQ(got.msds[0], 0.0);
    EXPECT_EQ(got.msds[1], 1.0);
    EXPECT_EQ(got.msds[2], 0.0);
    EXPECT_EQ(got.msds[3], 1.0);
  }
}

TEST(SimdLevel, ReadsAutoAndPortableOnly) {
  EXPECT_EQ(simdLevel(nullptr), SimdLevel::Auto);
  EXPECT_EQ(simdLevel("auto"), SimdLevel::Auto);
  EXPECT_EQ(simdLevel("portable"), SimdLevel::Portable);
  for (const char* bad : {"", "avx2", "sse2", "Portable", "portable ", "0"}) {
    SCOPED_TRACE(bad);
    try {
      simdLevel(bad);
      ADD_FAILURE() << "accepted";
    } catch (const MsdError& error) {
      EXPECT_EQ(error.status(), ExitUsage);
      EXPECT_EQ(error.what(), std::string("MSD_SIMD must be 'auto' or 'portable', got '") + bad + "'");
    }
  }
}

// The kernel a run uses follows MSD_SIMD.
TEST(SimdLevel, ChoosesTheKernel) {
  const char* inherited = std::getenv("MSD_SIMD");
  const std::string saved = inherited ? inherited : "";
  ::unsetenv("MSD_SIMD");
  EXPECT_EQ(fastestMsdKernel(), avx2Supported() ? MsdKernel::Avx2 : MsdKernel::Portable);
  ::setenv("MSD_SIMD", "portable", 1);
  EXPECT_EQ(fastestMsdKernel(), MsdKernel::Portable);
  ::setenv("MSD_SIMD", "fast", 1);
  EXPECT_THROW(fastestMsdKernel(), MsdError);
  if (inherited) {
    ::setenv("MSD_SIMD", saved.c_str(), 1);
  } else {
    ::unsetenv("MSD_SIMD");
  }
}

}  // namespace
}  // namespace msd
