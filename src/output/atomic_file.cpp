#include "output/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/errors.h"
#include "output/pending_temporaries.h"

namespace msd {
namespace {

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

AtomicFile::AtomicFile(std::string path, std::string noun)
    : path_(std::move(path)), noun_(std::move(noun)) {
  struct stat status {};
  if (::stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) failed("create", EISDIR);

  installCleanupHandlers();
  std::string name = path_ + ".tmp.XXXXXX";
  {
    const CleanupSignalsHeld held;
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) failed("create", errno);
    temporaryPath_ = std::move(name);
    try {
      slot_ = registerTemporary(temporaryPath_.c_str());
    } catch (...) {
      ::close(fd_);
      ::unlink(temporaryPath_.c_str());
      throw;
    }
    pending_ = true;
  }
  // mkostemp makes the file private; the output gets the mode a newly
  // created file of the user would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

AtomicFile::~AtomicFile() {
  if (!pending_) return;
  const CleanupSignalsHeld held;
  if (fd_ >= 0) ::close(fd_);
  ::unlink(temporaryPath_.c_str());
  releaseTemporary(slot_);
}

void AtomicFile::write(std::string_view text) {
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
  // Start the disk writing now, behind the bytes still being formatted, so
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

void AtomicFile::sync() {
  if (fd_ < 0) return;
  if (::fsync(fd_) != 0) failed("write", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) failed("write", errno);
}

void AtomicFile::rename() {
  if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) failed("write", errno);
  pending_ = false;
  releaseTemporary(slot_);
}

// The rename is durable only once the folder itself is synced.
void AtomicFile::syncFolder() const {
  const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void AtomicFile::commit() {
  AtomicFile* const self[] = {this};
  commitTogether(self);
}

void AtomicFile::failed(const char* what, int error) const {
  throw MsdError(ExitFailure,
                 std::string("cannot ") + what + " " + noun_ + " " + path_ + ": " + std::strerror(error));
}

void commitTogether(std::span<AtomicFile* const> files) {
  for (AtomicFile* file : files) file->sync();
  {
    const CleanupSignalsHeld held;
    for (AtomicFile* file : files) file->rename();
  }
  std::string lastFolder;
  for (AtomicFile* file : files) {
    // Outputs are siblings as a rule: one folder sync serves them all.
    const std::string folder = folderOf(file->path());
    if (folder != lastFolder) file->syncFolder();
    lastFolder = folder;
  }
}

}  // namespace msd
