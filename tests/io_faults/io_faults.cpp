// Preloaded into msd by the tests to see and break what the commit of the
// outputs does, which leaves no trace in the files, and to cut its reads of
// the frames short:
//   MSD_IO_LOG=file         appends "sync PATH" for every fsync and fdatasync
//                           (PATH: what the descriptor names), "rename OLD
//                           NEW" for every rename and "interrupt PATH" for
//                           every read MSD_IO_SLOW_READS interrupts, in call
//                           order;
//   MSD_IO_FAIL_RENAME=N    makes every rename fail with errno N;
//   MSD_IO_FAIL_CLOSE=N:NAME  makes every close of a descriptor whose file's
//                           name starts with NAME fail with errno N, after
//                           closing it, as Linux does with a write error that
//                           surfaces late (NFS, a quota);
//   MSD_IO_SIGNAL_AT_SYNC=S raises signal S in the calling thread at every
//                           fsync and fdatasync, before the sync: the moment
//                           every output of a run is pending;
//   MSD_IO_SLOW_READS=NAME  makes every other read and pread of a file whose
//                           name starts with NAME fail with EINTR, and the
//                           others read at most half the bytes asked (at
//                           least one), as a network filesystem or a signal
//                           may make them.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int realClose(int fd) { return next<int (*)(int)>("close")(fd); }

// What descriptor fd names, or "" when it cannot tell.
void descriptorPath(int fd, char (&target)[4096]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  target[length > 0 ? length : 0] = '\0';
}

void log(const char* what, const char* first, const char* second) {
  const char* path = std::getenv("MSD_IO_LOG");
  if (path == nullptr) return;
  char line[2 * 4096 + 64];
  const int length = std::snprintf(line, sizeof line, "%s %s%s%s\n", what, first,
                                   second ? " " : "", second ? second : "");
  if (length <= 0) return;
  const int saved = errno;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // One write per line, so that lines of threads do not mix.
    [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
    realClose(fd);
  }
  errno = saved;
}

void beforeSync(int fd) {
  if (std::getenv("MSD_IO_LOG") != nullptr) {
    char target[4096];
    descriptorPath(fd, target);
    log("sync", target, nullptr);
  }
  if (const char* value = std::getenv("MSD_IO_SIGNAL_AT_SYNC")) ::raise(std::atoi(value));
}

// The errno the close of fd is to fail with, or 0.
int closeFailure(int fd) {
  const char* value = std::getenv("MSD_IO_FAIL_CLOSE");
  if (value == nullptr) return 0;
  const char* name = std::strchr(value, ':');
  if (name == nullptr) return 0;
  ++name;
  char target[4096];
  descriptorPath(fd, target);
  const char* slash = std::strrchr(target, '/');
  const char* file = slash ? slash + 1 : target;
  return std::strncmp(file, name, std::strlen(name)) == 0 ? std::atoi(value) : 0;
}

// Whether reads of fd are slowed (MSD_IO_SLOW_READS names its file); target
// receives what fd names.
bool slowed(int fd, char (&target)[4096]) {
  const char* name = std::getenv("MSD_IO_SLOW_READS");
  if (name == nullptr) return false;
  descriptorPath(fd, target);
  const char* slash = std::strrchr(target, '/');
  return std::strncmp(slash ? slash + 1 : target, name, std::strlen(name)) == 0;
}

template <typename Function, typename... Offset>
ssize_t slowRead(const char* name, int fd, void* out, std::size_t size, Offset... offset) {
  static std::atomic<unsigned> calls{0};
  char target[4096];
  if (size > 0 && slowed(fd, target)) {
    if (calls.fetch_add(1, std::memory_order_relaxed) % 2 == 1) {
      log("interrupt", target, nullptr);
      errno = EINTR;
      return -1;
    }
    if (size > 1) size /= 2;
  }
  return next<Function>(name)(fd, out, size, offset...);
}

// True when the rename is to fail; errno is then set.
bool renameFails() {
  const char* value = std::getenv("MSD_IO_FAIL_RENAME");
  if (value == nullptr) return false;
  errno = std::atoi(value);
  return true;
}

}  // namespace

extern "C" {

int fsync(int fd) {
  beforeSync(fd);
  return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  beforeSync(fd);
  return next<int (*)(int)>("fdatasync")(fd);
}

int close(int fd) {
  const int failure = closeFailure(fd);
  const int closed = realClose(fd);
  if (closed != 0 || failure == 0) return closed;
  errno = failure;
  return -1;
}

ssize_t read(int fd, void* out, size_t size) {
  return slowRead<ssize_t (*)(int, void*, size_t)>("read", fd, out, size);
}

ssize_t pread(int fd, void* out, size_t size, off_t offset) {
  return slowRead<ssize_t (*)(int, void*, size_t, off_t)>("pread", fd, out, size, offset);
}

ssize_t pread64(int fd, void* out, size_t size, off64_t offset) {
  return slowRead<ssize_t (*)(int, void*, size_t, off64_t)>("pread64", fd, out, size, offset);
}

int rename(const char* from, const char* to) {
  log("rename", from, to);
  if (renameFails()) return -1;
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  log("rename", from, to);
  if (renameFails()) return -1;
  return next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  log("rename", from, to);
  if (renameFails()) return -1;
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDir, from,
                                                                                toDir, to, flags);
}

}  // extern "C"
