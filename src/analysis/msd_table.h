#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/trajectory.h"

namespace msd {

// Appends the table row of store row r, lag L = store.lagList[r]: the time
// (DeltaT x L) x dt, then every bead's total MSD (none in a mean-only
// store) and the mean over beads, space-separated, and a line end. Throws
// MsdError (status 1) naming the first value that is not finite.
void appendMsdRow(std::string& out, const MsdStore& store, std::int32_t r, std::int32_t DeltaT);

// The table file "MSD_" + suffix, written so that it appears complete or not
// at all: rows go to a temporary file beside it, which closeMsdTable syncs
// and renames over the table. A table that is never closed (error, signal)
// takes its temporary file with it and leaves any earlier table untouched.
class MsdTable {
 public:
  // Throws MsdError (status 1) naming the table when it cannot be created.
  explicit MsdTable(std::string_view suffix);
  MsdTable(const MsdTable&) = delete;
  MsdTable& operator=(const MsdTable&) = delete;
  ~MsdTable();

  const std::string& path() const { return path_; }

  // Throws MsdError (status 1) when the write fails (a full disk, say).
  void write(std::string_view text);

  // Syncs, renames over the table and syncs its folder. Throws on failure.
  void commit();

 private:
  [[noreturn]] void failed(const char* what, int error) const;

  std::string path_;
  std::string temporaryPath_;
  int fd_ = -1;
  std::size_t synced_ = 0;    // bytes handed to the disk early
  std::size_t unsynced_ = 0;  // bytes written after those
};

}  // namespace msd
