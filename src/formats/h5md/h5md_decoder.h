#pragma once

#include <cstdint>
#include <string_view>

#include "formats/frame_decoder.h"

namespace msd {

// Whether a file's first bytes are HDF5's signature. Which HDF5 files are
// H5MD only the file's groups tell (H5mdFrames checks them when opened).
bool claimsH5md(std::string_view firstBytes);

// One H5MD frame as H5mdFrames yields it (h5md_record.h). Atom j of the
// particle group is bead j + 1 (the engine writes its atoms sorted by id),
// or bead id[j] where the file has an id element. Positions with image
// counts unwrap as the text dump's x + ix lx; without, they are refused
// with the text dump's message unless kept as read for --unwrap jumps.
// The box is the edges from the origin (H5MD keeps no box origin); the
// echo is the one the same header in text gives, then the elements read.
// A record cut short, a bead id out of place or missing, or a position
// that is not finite is refused, naming the file and the frame.
class H5mdDecoder final : public FrameDecoder {
 public:
  H5mdDecoder(std::int32_t DeltaT, bool asRead) : DeltaT_(DeltaT), asRead_(asRead) {}
  FrameSummary decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                      FrameRow row, std::string& echo) const override;

 private:
  std::int32_t DeltaT_;
  bool asRead_;
};

}  // namespace msd
