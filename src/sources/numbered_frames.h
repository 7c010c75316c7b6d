#pragma once

#include "sources/frame_source.h"

namespace msd {

// One file per frame, named by its step: frame k is the file
// frameFileName(datain, firstStep + k DeltaT), decompressed if it is gzip or zstd.
class NumberedFrames final : public FrameSource {
 public:
  explicit NumberedFrames(const SeriesDescription& s)
      : datain_(s.datain), firstStep_(s.firstStep), DeltaT_(s.DeltaT) {}
  bool sequential() const override { return false; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;
  std::uint64_t firstFrameBytes() override;

 private:
  std::string datain_;
  std::int64_t firstStep_;
  std::int32_t DeltaT_;
};

}  // namespace msd
