#include "common/simd_level.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/errors.h"

namespace msd {

SimdLevel simdLevel(const char* value) {
  if (value == nullptr || std::strcmp(value, "auto") == 0) return SimdLevel::Auto;
  if (std::strcmp(value, "portable") == 0) return SimdLevel::Portable;
  throw MsdError(ExitUsage,
                 std::string("MSD_SIMD must be 'auto' or 'portable', got '") + value + "'");
}

SimdLevel simdLevel() { return simdLevel(std::getenv("MSD_SIMD")); }

}  // namespace msd
