#include "sources/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace msd {

std::unique_ptr<FileBytes> FileBytes::open(const std::string& path) {
  if (path.empty()) return nullptr;
  // O_NONBLOCK: opening a FIFO must not wait for a writer. It changes
  // nothing for the regular files that are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  std::unique_ptr<FileBytes> file(new FileBytes(fd, path, 0));
  struct stat status {};
  if (::fstat(fd, &status) != 0) file->failed(errno);
  if (S_ISDIR(status.st_mode)) file->failed(EISDIR);
  if (!S_ISREG(status.st_mode)) {
    throw MsdError(ExitFailure, path + ": cannot read: not a regular file");
  }
  file->size_ = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return file;
}

FileBytes::~FileBytes() { ::close(fd_); }

void FileBytes::failed(int error) const {
  throw MsdError(ExitFailure, path_ + ": cannot read: " + std::strerror(error));
}

std::size_t FileBytes::read(char* out, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, out, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) failed(errno);
  }
}

void FileBytes::readAt(std::uint64_t offset, char* out, std::size_t size) const {
  while (size > 0) {
    const ssize_t got = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      failed(errno);
    }
    if (got == 0) throw MsdError(ExitFailure, path_ + ": cannot read: the file shrank while it was read");
    out += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

std::size_t FileBytes::readSomeAt(std::uint64_t offset, char* out, std::size_t size) const {
  for (;;) {
    const ssize_t got = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) failed(errno);
  }
}

std::size_t FileBytes::peek(char* out, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd_, out + done, size - done, static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      failed(errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t MemoryBytes::read(char* out, std::size_t size) {
  const std::size_t n = std::min({size, chunk_, bytes_.size()});
  if (n == 0) return 0;
  std::memcpy(out, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

}  // namespace msd
