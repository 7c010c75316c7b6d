#pragma once

#include <signal.h>

#include <cstddef>

namespace msd {

// The temporary files this process has open for its outputs, so that a
// signal that ends the run can remove every one of them. The registry is a
// fixed array of atomic slots: the signal handler only loads pointers and
// calls unlink, both async-signal-safe, and never sees a half-made entry.
//
// installCleanupHandlers sets up SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT
// and SIGXCPU to remove every registered temporary and then die of the
// signal, and ignores SIGXFSZ so that the file size limit shows as a write
// error (EFBIG). It acts once per process; later calls do nothing.
void installCleanupHandlers();

// Most temporaries one process has pending at a time.
inline constexpr std::size_t MaxPendingTemporaries = 32;

// Registers a temporary's path, which must stay valid until it is released.
// Returns its slot. Throws MsdError (status 1) when every slot is taken.
std::size_t registerTemporary(const char* path);
void releaseTemporary(std::size_t slot) noexcept;

// Holds the cleanup signals off while it lives, so that a temporary file and
// its registration change together, and so that a group of renames is seen
// by a signal either all done or none done.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace msd
