#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/frame_origin.h"
#include "sources/byte_stream.h"
#include "sources/series_description.h"

namespace msd {

// Yields the bytes of frame k of a series, decompressed, and where they come
// from. Knows nothing of the frame format beyond where frames begin.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // True when frames must be loaded in order 0, 1, 2, ..., one at a time
  // (a compressed one-file dump is read as a stream); otherwise load may be
  // called for any frames from several threads at once.
  virtual bool sequential() const = 0;
  // Fills origin (before anything can fail, where it is known), then frame
  // k's text. Returns false when frame k's file is not there; throws
  // MsdError (status 1) when it cannot be read or decompressed.
  virtual bool load(std::int32_t k, FrameOrigin& origin, std::string& text) = 0;
  // The bytes one loading thread holds for frame 0, for the memory plan;
  // 0 when it cannot be found. May throw what load throws.
  virtual std::uint64_t firstFrameBytes() = 0;
  // What the source holds for the whole run beside the frames' bytes (a
  // stream's decompressor and what it read ahead), for the memory plan.
  virtual std::uint64_t heldBytes() const { return 0; }
};

// The frames a loading thread holds ahead of those taken (FramePrefetch).
constexpr std::size_t PrefetchedFrames = 4;

// Whether datain is one file holding every frame: no '*' in it, no file
// datain + first step, and datain a regular file. Otherwise the frames
// are numbered files.
bool holdsEveryFrame(const SeriesDescription& series);

// The numbered file of frame 0 (it need not exist).
std::string numberedFirstFile(const SeriesDescription& series);

// The bytes loading a numbered frame file holds: its text, and for a
// compressed file its compressed bytes too.
std::uint64_t frameFileBytes(const FileBytes& file);

// Up to `count` bytes from the start of the file, decompressed if it is
// gzip or zstd, for telling its format; fewer at its end. Leaves the
// file's read() where it is. Never throws.
std::string leadingBytes(const FileBytes& file, std::size_t count);

}  // namespace msd
