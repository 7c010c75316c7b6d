#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/frame_row.h"
#include "formats/frame_origin.h"

namespace msd {

// Turns the bytes of one frame, as a frame source yields them, into its
// row. One decoder reads every frame of a series (see chooseFrameDecoder);
// decode is called for several frames from several threads at once.
class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  // Decodes frame k, loaded from `origin`, into row: every cell of the row
  // is written, or the call throws MsdError (status 1) naming the file and
  // where in it. Appends the frame's console echo to echo; a frame that is
  // rejected may leave part of it there.
  virtual FrameSummary decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                              FrameRow row, std::string& echo) const = 0;
};

}  // namespace msd
