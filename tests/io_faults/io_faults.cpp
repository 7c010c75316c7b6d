// Preloaded into msd by the tests to see and break what the table's commit
// does, which leaves no trace in the files:
//   MSD_IO_LOG=file         appends "sync PATH" for every fsync and fdatasync
//                           (PATH: what the descriptor names) and
//                           "rename OLD NEW" for every rename, in call order;
//   MSD_IO_FAIL_RENAME=N    makes every rename fail with errno N.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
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
    ::close(fd);
  }
  errno = saved;
}

void logSync(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  target[length > 0 ? length : 0] = '\0';
  log("sync", target, nullptr);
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
  logSync(fd);
  return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  logSync(fd);
  return next<int (*)(int)>("fdatasync")(fd);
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
