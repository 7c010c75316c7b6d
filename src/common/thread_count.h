#pragma once

namespace msd {

// The number of threads a run uses: MSD_THREADS when set, else every hardware
// thread (at least 1). Reads the environment once per call.
// Throws MsdError (status 2) naming MSD_THREADS when it is set but is not a
// positive decimal integer.
unsigned threadCount();

// The same rule applied to a given value of MSD_THREADS (nullptr: unset).
unsigned threadCount(const char* environmentValue);

}  // namespace msd
