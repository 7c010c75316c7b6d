#pragma once

namespace msd {

// The instruction sets the hot loops may use. Auto: the fastest the
// processor has (AVX2 on x86-64 where present); Portable: the portable
// kernels and record readers only, the paths that other processors run.
enum class SimdLevel { Auto, Portable };

// The level MSD_SIMD asks for: unset or "auto" gives Auto, "portable"
// gives Portable. Reads the environment once per call. Throws MsdError
// (status 2) naming MSD_SIMD for any other value.
SimdLevel simdLevel();

// The same rule applied to a given value of MSD_SIMD (nullptr: unset).
SimdLevel simdLevel(const char* environmentValue);

}  // namespace msd
