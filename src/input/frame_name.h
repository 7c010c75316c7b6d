#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msd {

// Name of the file that holds frame k: the prefix, verbatim, followed by the
// decimal time step (k + Kstart) x DeltaT, so frame 0 is always prefix + "0".
// The product is formed in 64 bits and cannot overflow.
std::string frameFileName(std::string_view prefix, std::int32_t k, std::int32_t DeltaT);

}  // namespace msd
