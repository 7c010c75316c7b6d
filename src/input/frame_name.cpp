#include "input/frame_name.h"

#include "common/number_format.h"
#include "common/run_parameters.h"

namespace msd {

std::string frameFileName(std::string_view prefix, std::int32_t k, std::int32_t DeltaT) {
  const std::int64_t n = std::int64_t{k} + Kstart;
  std::string name(prefix);
  appendInteger(name, n * DeltaT);
  return name;
}

}  // namespace msd
