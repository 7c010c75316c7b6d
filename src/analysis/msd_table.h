#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/time_axis.h"
#include "common/trajectory.h"
#include "output/atomic_file.h"

namespace msd {

// Appends the table row of store row r, lag L = store.lagList[r]: the time
// (time.at(L)), then every bead's total MSD (none in a mean-only store) and
// the mean over beads, space-separated, and a line end. Throws MsdError
// (status 1) naming the first value that is not finite.
void appendMsdRow(std::string& out, const MsdStore& store, std::int32_t r, TimeAxis time);

// The table file "MSD_" + suffix, an AtomicFile: it appears complete or not
// at all. A table that is never committed (error, signal) takes its
// temporary file with it and leaves any earlier table untouched.
class MsdTable {
 public:
  // Throws MsdError (status 1) naming the table when it cannot be created.
  explicit MsdTable(std::string_view suffix);
  MsdTable(const MsdTable&) = delete;
  MsdTable& operator=(const MsdTable&) = delete;

  const std::string& path() const { return file_.path(); }

  // Throws MsdError (status 1) when the write fails (a full disk, say).
  void write(std::string_view text) { file_.write(text); }

  // Syncs, renames over the table and syncs its folder. Throws on failure.
  void commit() { file_.commit(); }

  // For committing the table together with the run's other outputs.
  AtomicFile& file() { return file_; }

 private:
  AtomicFile file_;
};

}  // namespace msd
