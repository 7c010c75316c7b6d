#pragma once

#include <cstdint>

#include "formats/lammps_text/record_path.h"
#include "formats/lammps_text/record_store.h"

namespace msd {

// Records the fast paths took: all of them, and of them the AVX2 path's.
struct RecordsTaken {
  std::int64_t all = 0;
  std::int64_t vector = 0;
};

// The fixed layout: reads up to count records from p (at 1-based line `line`)
// by the fast paths that `path` allows, while each is in a usual shape with
// an id of at least 1 and a finite unwrapped position; stores the analysed
// ones as readFrame does. first is the start of the text, last its end.
// Returns how many records it read, with p and line moved past them: the
// next record, if any is left, is for the careful path, which gives its
// verdict.
RecordsTaken readFixedRecords(const char* first, const char*& p, const char* last,
                              std::int64_t& line, std::int64_t count, const RecordTarget& target,
                              RecordPath path);

// Named layouts: the same for records of the layout's columns, one line
// each.
RecordsTaken readNamedRecords(const char* first, const char*& p, const char* last,
                              std::int64_t& line, std::int64_t count, const RecordTarget& target,
                              const FrameLayout& layout, RecordPath path);

// The same two for a row that keeps image counts (--unwrap jumps), apart
// in fast_records_images.cpp so that the paths above compile as they did.
RecordsTaken readFixedImageRecords(const char* first, const char*& p, const char* last,
                                   std::int64_t& line, std::int64_t count,
                                   const RecordTarget& target, RecordPath path);
RecordsTaken readNamedImageRecords(const char* first, const char*& p, const char* last,
                                   std::int64_t& line, std::int64_t count,
                                   const RecordTarget& target, const FrameLayout& layout,
                                   RecordPath path);

}  // namespace msd
