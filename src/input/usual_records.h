#pragma once

#include <cmath>
#include <cstdint>

#include "input/frame_reader.h"

namespace msd {

// Where the records of one frame go: the row, and the box lengths that
// unwrap them.
struct RecordTarget {
  FrameRow row;
  double Lx, Ly, Lz;
};

// Stores the unwrapped position of the record with this id (1 to
// row.beads) and fields x y z ix iy iz; false, storing nothing, if it is not
// finite.
inline bool storeUnwrapped(const RecordTarget& target, std::int64_t id, const double field[6]) {
  const double x = target.Lx * field[3] + field[0];
  const double y = target.Ly * field[4] + field[1];
  const double z = target.Lz * field[5] + field[2];
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
  const auto i = static_cast<std::size_t>(id - 1);
  target.row.posx[i] = x;
  target.row.posy[i] = y;
  target.row.posz[i] = z;
  return true;
}

// Reads up to count records from p (at 1-based line `line`) by the fast
// paths, while each is in a usual shape with an id of at least 1 and a
// finite unwrapped position; stores the analysed ones as readFrame does.
// first is the start of the text, last its end. Returns how many records it
// read, with p and line moved past them: the next record, if any is left, is
// for the careful path, which gives its verdict.
std::int64_t readUsualRecords(const char* first, const char*& p, const char* last,
                              std::int64_t& line, std::int64_t count, const RecordTarget& target);

}  // namespace msd
