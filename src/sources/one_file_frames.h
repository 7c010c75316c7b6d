#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/frame_splitter.h"
#include "sources/byte_stream.h"
#include "sources/decompression.h"
#include "sources/dump_steps.h"
#include "sources/frame_source.h"
#include "sources/series_description.h"

namespace msd {

// A plain file holding every frame: the frames the run takes are found by
// one pass of the format's splitter when it is opened (a frame's bytes are
// not kept), then each is read from its offset, from any thread.
class IndexedFrames final : public FrameSource {
 public:
  IndexedFrames(std::unique_ptr<FileBytes> file, const Splitting& splitting,
                const SeriesDescription& series);
  bool sequential() const override { return false; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;
  std::uint64_t firstFrameBytes() override;

 private:
  struct Taken {
    std::uint64_t offset, end;
    std::int64_t line;
    std::size_t index;  // frame number in the file
  };
  std::unique_ptr<FileBytes> file_;
  std::vector<Taken> frames_;
};

// A compressed file holding every frame: decompressed as a stream, one
// frame at a time, in order.
class StreamedFrames final : public FrameSource {
 public:
  StreamedFrames(std::unique_ptr<FileBytes> file, Compression compression,
                 const Splitting& splitting, const SeriesDescription& series);
  bool sequential() const override { return true; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;
  // Found by a stream of its own over the same file: the frames loaded are
  // not disturbed.
  std::uint64_t firstFrameBytes() override;
  std::uint64_t heldBytes() const override;

 private:
  std::unique_ptr<FileBytes> file_;
  Compression compression_;
  const Splitting& splitting_;
  std::unique_ptr<ByteStream> decompressed_;
  std::unique_ptr<FrameSplitter> frames_;
  DumpSteps steps_;
  const DumpSteps unread_;  // as steps_ was before any frame
};

// The size of the frame `steps` takes first from a file holding every
// frame (compressed or not), found by a stream of its own: no frame after
// it is looked at. Throws what the splitter or steps throw.
std::uint64_t firstTakenFrameBytes(const FileBytes& file, const Splitting& splitting, DumpSteps steps);

// The frames a series takes from the one-file dump fileName.
DumpSteps dumpStepsFor(const std::string& fileName, const SeriesDescription& series);

// "dump.lammpstrj frame 7": the frame number in the file, from 0.
std::string dumpFrameName(const std::string& fileName, std::size_t index);

}  // namespace msd
