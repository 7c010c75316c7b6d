#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/bead_selection.h"
#include "formats/frame_decoder.h"

namespace msd {

// --select over the engine's text dump: the beads frame 0's records
// select (by id, type and molecule), in increasing id, become bead indices
// 0 to beads - 1. Each frame's text is rewritten to those records alone,
// their ids replaced by index + 1 and the count by theirs, and handed to
// the decoder it wraps; so the fast record paths stay as they are, and a
// run without --select never comes here. Line numbers in the wrapped
// decoder's messages then count the selected records only.
class SelectedRecordsDecoder final : public FrameDecoder {
 public:
  // Keeps the beads `select` chooses in frame 0. Throws MsdError (status
  // 1) when the selection names a column the frames lack, or selects other
  // than `beads` beads; frame 0 not there (nullptr) is left for the run to
  // report.
  SelectedRecordsDecoder(std::unique_ptr<FrameDecoder> inner, const std::string& select,
                         std::int32_t beads, const FirstFrame* frame0);
  FrameSummary decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                      FrameRow row, std::string& echo) const override;
  // The wrapped decoder's, over the selected records.
  std::vector<double> namedColumn(std::string_view bytes, const FrameOrigin& origin,
                                  std::int32_t beads, std::string_view name) const override;

 private:
  // The frame's text rewritten to the selected records (a buffer of the
  // calling thread's).
  const std::string& selectedText(std::string_view text, const FrameOrigin& origin) const;

  std::unique_ptr<FrameDecoder> inner_;
  bool ready_ = false;
  std::unordered_map<std::int64_t, std::int32_t> index_;  // id: bead index
  std::vector<std::int64_t> ids_;                          // bead index: id
};

}  // namespace msd
