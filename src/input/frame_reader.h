#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msd {

// Where one frame's unwrapped positions go: bead index i (record id i + 1)
// of the analysed beads 0 to beads - 1.
struct FrameRow {
  double* posx;
  double* posy;
  double* posz;
  std::int32_t beads;
};

// Parses the text of frame file fileName, frame k, whose first line is line
// firstLine of that file: a nine-line header, then
// its records (id type x y z ix iy iz). Appends the header echo to echo and
// stores Lx * ix + x (and so on for y and z) of every record whose id is at
// most row.beads; records with larger ids are skipped, a later record with the
// same id wins. Every cell of the row is written, or the call throws MsdError
// (status 1) naming the file and line: malformed or cut-short text, a count
// below 0 or beyond the records present, an id below 1, a non-finite box or
// position, or an analysed bead without a record. Allocates nothing but echo.
void readFrame(std::string_view text, std::string_view fileName, std::int64_t firstLine,
               std::int32_t k,
               std::int32_t DeltaT, FrameRow row, std::string& echo);

}  // namespace msd
