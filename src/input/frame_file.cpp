#include "input/frame_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace msd {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void readFailed(const std::string& path, int error) {
  throw MsdError(ExitFailure, path + ": cannot read: " + std::strerror(error));
}

}  // namespace

bool loadFrameFile(const std::string& path, std::string& buffer) {
  buffer.clear();
  if (path.empty()) return false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes
  // nothing for the regular files that are read.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return false;

  struct stat status {};
  if (::fstat(file.get(), &status) != 0) readFailed(path, errno);
  if (S_ISDIR(status.st_mode)) readFailed(path, EISDIR);
  // A FIFO or a device such as /dev/zero could hang the run or fill memory.
  if (!S_ISREG(status.st_mode)) {
    throw MsdError(ExitFailure, path + ": cannot read: not a regular file");
  }
  // The size is a hint only: the file may grow or shrink while it is read.
  std::size_t capacity = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096;
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) capacity *= 2;
    buffer.resize(capacity);
    const ssize_t got = ::read(file.get(), buffer.data() + size, capacity - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      readFailed(path, errno);
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  buffer.resize(size);
  return true;
}

}  // namespace msd
