#include "frame_builder.h"

#include "run_process.h"

namespace msd::test {

void writeFrameSeries(const std::filesystem::path& prefix, std::int32_t frames, std::int64_t DeltaT,
                      const std::function<std::string(std::int32_t k)>& frameOf) {
  for (std::int32_t k = 0; k < frames; ++k) {
    msd::testing::writeFile(prefix.string() + std::to_string(k * DeltaT), frameOf(k));
  }
}

}  // namespace msd::test
