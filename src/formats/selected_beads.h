#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/frame_decoder.h"

namespace msd {

// --select over any format: each frame is decoded whole, ids 1 to frame
// 0's atom count, into a scratch row per thread, and the selected beads'
// cells are copied out in increasing id. A format that places atoms by
// index gives them ids 1, 2, ... in file order. The text dump keeps its
// own SelectedRecordsDecoder, which reads only the selected records.
class SelectedBeadsDecoder final : public FrameDecoder {
 public:
  // Decodes frame 0 (twice: for its atom count, then whole) and keeps the
  // beads `select` chooses. Throws MsdError (status 1) when the selection
  // asks for types or molecules the frames lack, or selects other than
  // `beads` beads; frame 0 not there (nullptr) is left for the run to
  // report. format: the name the messages give the frames.
  SelectedBeadsDecoder(std::unique_ptr<FrameDecoder> inner, const std::string& select,
                       std::int32_t beads, const FirstFrame* frame0, std::string_view format);
  FrameSummary decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                      FrameRow row, std::string& echo) const override;
  // The wrapped decoder's over every atom, of the selected beads.
  std::vector<double> namedColumn(std::string_view bytes, const FrameOrigin& origin,
                                  std::int32_t beads, std::string_view name) const override;

 private:
  std::unique_ptr<FrameDecoder> inner_;
  bool ready_ = false;
  std::int32_t atoms_ = 0;            // the scratch row's beads
  std::vector<std::int32_t> picks_;   // bead index: its index in the scratch row
};

// What SelectedBeadsDecoder holds per decoding thread for a frame of
// `frameBytes` bytes: a bound, since the atom count is not known before
// frame 0 is read.
std::uint64_t selectedBeadsScratchBytes(std::uint64_t frameBytes);

}  // namespace msd
