#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // The values of frame 0's per-atom column `name` (mass, q) for the run's
  // beads 0 to beads - 1, in a format that names its columns, after decode
  // has taken the same bytes; empty where the frame has no such column.
  // Throws MsdError (status 1) naming a bead whose value is not a finite
  // number or, for a mass, not positive.
  virtual std::vector<double> namedColumn(std::string_view, const FrameOrigin&, std::int32_t,
                                          std::string_view) const {
    return {};
  }
};

}  // namespace msd
