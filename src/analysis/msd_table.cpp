#include "analysis/msd_table.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/errors.h"
#include "common/number_format.h"
#include "common/run_parameters.h"

namespace msd {
namespace {

// The temporary table of this process, for the signal handler to remove.
std::atomic<const char*> pendingTemporary{nullptr};

extern "C" void removeTemporaryAndDie(int signal) {
  if (const char* path = pendingTemporary.load()) ::unlink(path);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU};

void installCleanupHandlers() {
  static const bool installed = [] {
    for (const int s : CleanupSignals) {
      struct sigaction action {};
      action.sa_handler = removeTemporaryAndDie;
      sigemptyset(&action.sa_mask);
      ::sigaction(s, &action, nullptr);
    }
    // Past the file size limit a write then fails with EFBIG and is reported
    // like a full disk, instead of the signal killing the run mid-table.
    ::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)installed;
}

// Holds the cleanup signals off while the temporary file and its
// registration change together, so no signal sees one without the other.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : CleanupSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Finite positions can still be far enough apart for a sum of squares to
// overflow; an inf in the table would pass for a result.
[[noreturn]] void overflowed(const std::string& what, std::int32_t L) {
  throw MsdError(ExitFailure, what + " at lag " + std::to_string(L) +
                                  " overflows a double: the positions are too far apart");
}

}  // namespace

void appendMsdRow(std::string& out, const MsdStore& store, std::int32_t r, std::int32_t DeltaT) {
  // Formatted in place into room for the longest row, then cut to size.
  const std::int32_t L = store.lagList[static_cast<std::size_t>(r)];
  const std::int32_t beads = store.meanOnly ? 0 : store.beads;
  const std::size_t start = out.size();
  const std::size_t cells = static_cast<std::size_t>(beads > 0 ? beads : 0) + 2;
  out.resize(start + cells * (MaxNumberChars + 1));
  char* p = out.data() + start;
  p = formatReal(p, static_cast<double>(std::int64_t{DeltaT} * L) * dt);
  *p++ = ' ';
  const double* msds = store.msds.get() + store.cell(r, 0);
  for (std::int32_t i = 0; i < beads; ++i) {
    if (!std::isfinite(msds[i])) overflowed("the MSD of bead " + std::to_string(i + 1), L);
    p = formatReal(p, msds[i]);
    *p++ = ' ';
  }
  const double mean = store.msd[r] / static_cast<double>(store.beads);
  if (!std::isfinite(mean)) overflowed("the mean MSD", L);
  p = formatReal(p, mean);
  *p++ = '\n';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

MsdTable::MsdTable(std::string_view suffix) : path_("MSD_" + std::string(suffix)) {
  struct stat status {};
  if (::stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) failed("create", EISDIR);

  installCleanupHandlers();
  std::string name = path_ + ".tmp.XXXXXX";
  {
    const SignalsHeld held;
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) failed("create", errno);
    temporaryPath_ = std::move(name);
    pendingTemporary.store(temporaryPath_.c_str());
  }
  // mkostemp makes the file private; the table gets the mode a newly
  // created file of the user would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

MsdTable::~MsdTable() {
  if (fd_ < 0) return;
  const SignalsHeld held;
  ::close(fd_);
  ::unlink(temporaryPath_.c_str());
  pendingTemporary.store(nullptr);
}

void MsdTable::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failed("write", errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
    unsynced_ += static_cast<std::size_t>(written);
  }
#ifdef __linux__
  // Start the disk writing now, behind the rows still being formatted, so
  // that the sync in commit has little left to wait for. Only a hint.
  constexpr std::size_t Batch = std::size_t{8} << 20;
  if (unsynced_ >= Batch) {
    ::sync_file_range(fd_, static_cast<off64_t>(synced_), static_cast<off64_t>(unsynced_),
                      SYNC_FILE_RANGE_WRITE);
    synced_ += unsynced_;
    unsynced_ = 0;
  }
#endif
}

void MsdTable::commit() {
  if (::fsync(fd_) != 0) failed("write", errno);
  {
    const SignalsHeld held;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 || ::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporaryPath_.c_str());
      pendingTemporary.store(nullptr);
      failed("write", error);
    }
    pendingTemporary.store(nullptr);
  }
  // The rename is durable only once the folder itself is synced.
  const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void MsdTable::failed(const char* what, int error) const {
  throw MsdError(ExitFailure,
                 std::string("cannot ") + what + " table " + path_ + ": " + std::strerror(error));
}

}  // namespace msd
