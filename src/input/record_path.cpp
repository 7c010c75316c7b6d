#include "input/record_path.h"

namespace msd {

RecordPath fastestRecordPath() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2");
  return avx2 ? RecordPath::Avx2 : RecordPath::Portable;
#else
  return RecordPath::Portable;
#endif
}

}  // namespace msd
