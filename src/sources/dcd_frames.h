#pragma once

#include <memory>
#include <string>

#include "formats/dcd/dcd_layout.h"
#include "sources/byte_stream.h"
#include "sources/frame_source.h"

namespace msd {

// A DCD file: every frame has the same size after the file header, so
// frame j starts at a known offset and holds step ISTART + j NSAVC. The
// run takes Tmax frames, DeltaT steps apart, from the one of step
// --first-step (else the first). Each load yields the file header and the
// frame, so that a decoder reads them together. Throws MsdError (status 1)
// when opened for steps the file does not hold.
class DcdFrames final : public FrameSource {
 public:
  DcdFrames(std::unique_ptr<FileBytes> file, const SeriesDescription& s);
  bool sequential() const override { return false; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;
  std::uint64_t firstFrameBytes() override { return layout_.headerBytes + layout_.frameBytes; }

 private:
  std::unique_ptr<FileBytes> file_;
  std::string header_;
  DcdLayout layout_;
  std::uint64_t first_ = 0;   // file frame of run frame 0
  std::uint64_t stride_ = 1;  // file frames between run frames
};

// The file header of a DCD file, up to its end (at most 1 MiB read).
std::string dcdHeaderBytes(const FileBytes& file);

}  // namespace msd
