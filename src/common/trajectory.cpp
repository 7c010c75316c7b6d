#include "common/trajectory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <string>

#include "common/errors.h"

namespace msd {
namespace {

std::size_t cells(std::int32_t rows, std::int32_t columns) {
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
}

// Large tables go on huge pages where the system offers them: a few
// thousand page faults instead of a million when the reader first touches
// them, and far fewer TLB misses when the kernel walks their columns.
constexpr std::size_t HugePage = std::size_t{2} << 20;

// Uninitialised: pages are first touched by whoever fills them, and nothing
// is cleared twice.
void* allocateBytes(std::size_t bytes) {
  const bool huge = bytes >= HugePage;
  const std::size_t rounded = huge ? (bytes + HugePage - 1) / HugePage * HugePage : bytes;
  void* cells = huge ? std::aligned_alloc(HugePage, rounded) : std::malloc(rounded);
  if (cells == nullptr) {
    throw MsdError(ExitFailure, "out of memory: cannot allocate " + std::to_string(bytes) +
                                    " bytes for the stores");
  }
#ifdef MADV_HUGEPAGE
  if (huge) ::madvise(cells, rounded, MADV_HUGEPAGE);  // a hint: failure changes nothing
#endif
  return cells;
}

StoreCells allocate(std::size_t count) {
  return StoreCells(
      static_cast<double*>(allocateBytes(std::max<std::size_t>(count, 1) * sizeof(double))));
}

}  // namespace

void StoreDeleter::operator()(double* cells) const noexcept { std::free(cells); }
void ImageDeleter::operator()(std::int32_t* cells) const noexcept { std::free(cells); }

void Trajectory::keepImages() {
  const std::size_t bytes = std::max<std::size_t>(cells(frames, beads), 1) * sizeof(std::int32_t);
  for (ImageCells& axis : image) {
    axis = ImageCells(static_cast<std::int32_t*>(allocateBytes(bytes)));
  }
}

Trajectory::Trajectory(std::int32_t frameCount, std::int32_t beadCount)
    : frames(frameCount),
      beads(beadCount),
      posx(allocate(cells(frameCount, beadCount))),
      posy(allocate(cells(frameCount, beadCount))),
      posz(allocate(cells(frameCount, beadCount))) {}

MsdStore::MsdStore(std::int32_t lagCount, std::int32_t beadCount)
    : lags(lagCount),
      beads(beadCount),
      columns(beadCount),
      lagList(static_cast<std::size_t>(std::max(lagCount, 0))),
      msds(allocate(cells(lagCount, beadCount))),
      msd(allocate(static_cast<std::size_t>(lagCount))) {
  for (std::int32_t L = 0; L < lagCount; ++L) lagList[static_cast<std::size_t>(L)] = L;
}

MsdStore::MsdStore(std::vector<std::int32_t> lagValues, std::int32_t beadCount, bool meanOnlyStore,
                   std::int32_t columnCount)
    : lags(static_cast<std::int32_t>(lagValues.size())),
      beads(beadCount),
      columns(columnCount),
      meanOnly(meanOnlyStore),
      lagList(std::move(lagValues)),
      msds(allocate(cells(lags, columns))),
      msd(allocate(static_cast<std::size_t>(lags))) {
  std::fill(msd.get(), msd.get() + lags, 0.0);
}

void checkStoresFit(std::int32_t frames, std::int32_t beads) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return;
  const std::uint64_t memory =
      static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  // Three position tables and the per-bead totals, plus the mean per lag;
  // 128 bits, so that no product of two 32-bit counts overflows.
  using Wide = unsigned __int128;
  const Wide need = static_cast<Wide>(cells(frames, beads)) * (4 * sizeof(double)) +
                    static_cast<Wide>(frames) * sizeof(double);
  if (need <= memory) return;
  constexpr std::uint64_t MiB = 1024 * 1024;
  throw MsdError(ExitFailure,
                 std::to_string(frames) + " frames x " + std::to_string(beads) +
                     " beads need " + std::to_string(static_cast<std::uint64_t>(need / MiB)) +
                     " MiB of memory, but this machine has " +
                     std::to_string(memory / MiB) + " MiB");
}

std::uint64_t defaultMemoryLimit() {
  std::uint64_t available = 0;
  if (std::FILE* info = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, info) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        available = static_cast<std::uint64_t>(kib) * 1024;
        break;
      }
    }
    std::fclose(info);
  }
  if (available == 0) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
      available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
  }
  return available - available / 8;
}

}  // namespace msd
