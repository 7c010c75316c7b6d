#pragma once

#include <cstdint>
#include <string_view>

#include "formats/frame_decoder.h"

namespace msd {

// The engine's binary dump (dump custom ... file.bin), as its binary2txt
// tool reads it, in this machine's byte order: per frame an optional magic
// header (-length, the magic string DUMPCUSTOM or DUMPATOM, the byte-order
// word 1, a revision), the step (64 bits), the atom count (64 bits), the
// triclinic flag and six boundary flags (32 bits each), the box (six
// doubles, three tilts when triclinic), the values per atom (32 bits); from
// revision 2 the units, an optional time and the column names; then the
// number of chunks, and each chunk's value count and its doubles. The
// column names map as in the text dump's ATOMS line, and the header's echo
// is the one the same frame in text gives. A frame without column names
// (the format before revision 2) is refused, as is one in the other byte
// order, cut short, or whose counts or values disagree.
class LammpsBinaryDecoder final : public FrameDecoder {
 public:
  // DeltaT: for the echo. asRead: see readFrame.
  LammpsBinaryDecoder(std::int32_t DeltaT, bool asRead) : DeltaT_(DeltaT), asRead_(asRead) {}
  FrameSummary decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                      FrameRow row, std::string& echo) const override;
  // The column the header names, by each record's id.
  std::vector<double> namedColumn(std::string_view bytes, const FrameOrigin& origin,
                                  std::int32_t beads, std::string_view name) const override;

 private:
  std::int32_t DeltaT_;
  bool asRead_;
};

// Whether a file's first bytes are a binary dump's magic header.
bool claimsLammpsBinary(std::string_view firstBytes);

}  // namespace msd
