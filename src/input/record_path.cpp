#include "input/record_path.h"

#include "common/simd_level.h"

namespace msd {

RecordPath fastestRecordPath() {
#if defined(__x86_64__)
  // MSD_SIMD=portable runs what processors without AVX2 run.
  static const bool avx2 = simdLevel() == SimdLevel::Auto && __builtin_cpu_supports("avx2") &&
                           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return avx2 ? RecordPath::Avx2 : RecordPath::Portable;
#else
  return RecordPath::Portable;
#endif
}

}  // namespace msd
