#pragma once

#include <atomic>
#include <cstdint>

#include "analysis/msd_table.h"
#include "common/trajectory.h"

namespace msd {

// Appends every lag's row (appendMsdRow) to the table, in lag order. Rows
// are formatted by up to `threads` threads at once and written as soon as
// all rows before them are out, so only a few rows are held in memory.
// `written`, if given, counts the rows out. Throws what MsdTable::write
// throws.
void writeMsdRows(MsdTable& table, const MsdStore& store, TimeAxis time, unsigned threads,
                  std::atomic<std::uint64_t>* written = nullptr);

}  // namespace msd
