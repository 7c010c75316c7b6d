#pragma once

#include <cstdint>
#include <optional>

#include "formats/frame_decoder.h"
#include "formats/lammps_text/record_path.h"

namespace msd {

// The engine's text dump: a header of ITEM lines, then records in the
// layout the ATOMS line names (see readFrame).
class LammpsTextDecoder final : public FrameDecoder {
 public:
  // DeltaT: the steps between two frames, for the echo's time line. The
  // record path is fastestRecordPath() unless one is given. asRead: see
  // readFrame.
  explicit LammpsTextDecoder(std::int32_t DeltaT, std::optional<RecordPath> path = std::nullopt,
                             bool asRead = false)
      : DeltaT_(DeltaT), path_(path), asRead_(asRead) {}
  FrameSummary decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                      FrameRow row, std::string& echo) const override;
  // The column the ATOMS line names, by each record's id.
  std::vector<double> namedColumn(std::string_view bytes, const FrameOrigin& origin,
                                  std::int32_t beads, std::string_view name) const override;

 private:
  std::int32_t DeltaT_;
  std::optional<RecordPath> path_;
  bool asRead_;
};

}  // namespace msd
