#pragma once

#include <cmath>
#include <cstdint>

#include "formats/frame_row.h"
#include "formats/lammps_text/frame_header.h"
#include "formats/lammps_text/frame_layout.h"

namespace msd {

// Where the records of one frame go, and how their positions unwrap.
struct RecordTarget {
  FrameRow row;
  FrameBox box;
  PositionForm form;
};

// The unwrapped position from a record's values p (x y z, or its scaled or
// unwrapped form) and i (image counts, when the form has them), by the
// engine's conventions, each formula in the order they state it.
inline void unwrap(const RecordTarget& t, const double p[3], const double i[3], double u[3]) {
  const FrameBox& b = t.box;
  switch (t.form) {
    case PositionForm::Wrapped:
      if (!b.tilted) {  // the orthogonal box's formula
        u[0] = b.L[0] * i[0] + p[0];
        u[1] = b.L[1] * i[1] + p[1];
        u[2] = b.L[2] * i[2] + p[2];
      } else {
        u[0] = p[0] + i[0] * b.L[0] + i[1] * b.xy + i[2] * b.xz;
        u[1] = p[1] + i[1] * b.L[1] + i[2] * b.yz;
        u[2] = p[2] + i[2] * b.L[2];
      }
      return;
    case PositionForm::Unwrapped:
      break;
    case PositionForm::Scaled:
    case PositionForm::ScaledUnwrapped: {
      // With image counts, xs + ix stands in for xs.
      const bool images = t.form == PositionForm::Scaled;
      const double s[3] = {images ? p[0] + i[0] : p[0], images ? p[1] + i[1] : p[1],
                           images ? p[2] + i[2] : p[2]};
      if (!b.tilted) {
        u[0] = b.lo[0] + s[0] * b.L[0];
        u[1] = b.lo[1] + s[1] * b.L[1];
        u[2] = b.lo[2] + s[2] * b.L[2];
      } else {
        u[0] = b.lo[0] + s[0] * b.L[0] + s[1] * b.xy + s[2] * b.xz;
        u[1] = b.lo[1] + s[1] * b.L[1] + s[2] * b.yz;
        u[2] = b.lo[2] + s[2] * b.L[2];
      }
      return;
    }
  }
  u[0] = p[0];
  u[1] = p[1];
  u[2] = p[2];
}

// Whether image counts i fit the row's 32-bit image cells exactly.
inline bool imagesFit(const double i[3]) {
  for (int a = 0; a < 3; ++a) {
    if (!(i[a] >= -2147483648.0 && i[a] <= 2147483647.0) || std::trunc(i[a]) != i[a]) return false;
  }
  return true;
}

// Stores the record of bead `id` (1 to row.beads): its unwrapped position,
// and its type and molecule where the row keeps them. False, storing
// nothing, if the position is not finite.
inline bool storeRecord(const RecordTarget& t, std::int64_t id, std::int64_t type,
                        std::int64_t mol, const double p[3], const double i[3]) {
  double u[3];
  unwrap(t, p, i, u);
  if (!std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2])) return false;
  const auto c = static_cast<std::size_t>(id - 1);
  t.row.posx[c] = u[0];
  t.row.posy[c] = u[1];
  t.row.posz[c] = u[2];
  if (t.row.type) t.row.type[c] = type;
  if (t.row.mol) t.row.mol[c] = mol;
  return true;
}

// storeRecord for a row that keeps image counts (its image cells not
// null): the counts too. False, storing nothing, where they do not fit
// (imagesFit).
inline bool storeRecordImages(const RecordTarget& t, std::int64_t id, std::int64_t type,
                              std::int64_t mol, const double p[3], const double i[3]) {
  if (!imagesFit(i) || !storeRecord(t, id, type, mol, p, i)) return false;
  const auto c = static_cast<std::size_t>(id - 1);
  for (int a = 0; a < 3; ++a) t.row.image[a][c] = static_cast<std::int32_t>(i[a]);
  return true;
}

// The one a row takes.
inline bool storeRecordOf(const RecordTarget& t, std::int64_t id, std::int64_t type,
                          std::int64_t mol, const double p[3], const double i[3]) {
  return t.row.image[0] ? storeRecordImages(t, id, type, mol, p, i)
                        : storeRecord(t, id, type, mol, p, i);
}

}  // namespace msd
