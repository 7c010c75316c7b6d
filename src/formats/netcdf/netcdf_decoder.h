#pragma once

#include <cstdint>

#include "formats/frame_decoder.h"

namespace msd {

// One NetCDF frame as NetcdfFrames yields it (see NetcdfFrameHead). The
// frame is read as the text frame of the same step, box and columns would
// be: id (else atom j of the file is bead j + 1), type, mol, then xu yu zu,
// x y z or xs ys zs, with ix iy iz where the file has them, so that the
// column rules, the unwrapping and the echo are the text's. An orthogonal
// cell is the box from cell_origin with the cell's lengths as they are; a
// tilted one (an angle other than 90) is rebuilt as DCD's and read only
// with unwrapped coordinates, since lengths and angles give no exact tilt
// factors. A frame whose cell, ids or positions cannot be read is refused,
// naming the file and the frame.
class NetcdfDecoder final : public FrameDecoder {
 public:
  NetcdfDecoder(std::int32_t DeltaT, bool asRead) : DeltaT_(DeltaT), asRead_(asRead) {}
  FrameSummary decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                      FrameRow row, std::string& echo) const override;

 private:
  std::int32_t DeltaT_;
  bool asRead_;
};

}  // namespace msd
