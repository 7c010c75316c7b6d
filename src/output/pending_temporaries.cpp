#include "output/pending_temporaries.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "common/errors.h"

namespace msd {
namespace {

std::atomic<const char*> pending[MaxPendingTemporaries];

static_assert(std::atomic<const char*>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

extern "C" void removeTemporariesAndDie(int signal) {
  for (auto& slot : pending) {
    if (const char* path = slot.load()) ::unlink(path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU};

}  // namespace

void installCleanupHandlers() {
  static const bool installed = [] {
    for (const int s : CleanupSignals) {
      struct sigaction action {};
      action.sa_handler = removeTemporariesAndDie;
      sigemptyset(&action.sa_mask);
      // One handler run at a time, whichever cleanup signal comes second.
      for (const int other : CleanupSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(s, &action, nullptr);
    }
    // Past the file size limit a write then fails with EFBIG and is reported
    // like a full disk, instead of the signal killing the run mid-file.
    ::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)installed;
}

std::size_t registerTemporary(const char* path) {
  for (std::size_t s = 0; s < MaxPendingTemporaries; ++s) {
    const char* expected = nullptr;
    if (pending[s].compare_exchange_strong(expected, path)) return s;
  }
  throw MsdError(ExitFailure, "more than " + std::to_string(MaxPendingTemporaries) +
                                  " output files pending at once");
}

void releaseTemporary(std::size_t slot) noexcept { pending[slot].store(nullptr); }

CleanupSignalsHeld::CleanupSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : CleanupSignals) sigaddset(&set, s);
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

CleanupSignalsHeld::~CleanupSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace msd
