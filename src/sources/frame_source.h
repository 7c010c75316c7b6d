#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/frame_origin.h"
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
};

// The frames a loading thread holds ahead of those taken (FramePrefetch).
constexpr std::size_t PrefetchedFrames = 4;

// What loading the series' frames on one thread of their own, ahead of the
// decoding threads, would hold: PrefetchedFrames frames of `frameBytes`
// for H5MD, whose serial library is faster kept on one core; 0 for every
// other format, which is not loaded so (doc/performance.md says why NetCDF
// is not). Never throws.
std::uint64_t framesAheadBytes(const SeriesDescription& series, std::uint64_t frameBytes);

// The source of a series' frames, chosen from datain:
// - with a '*', the files named by datain with the step in place of the '*';
// - else, when the file datain + first step exists or datain is no regular
//   file, the files datain + step (numbered files);
// - else datain itself, one file holding consecutive frames (text, or the
//   binary dump when isBinaryDump says so); it is indexed now, or,
//   compressed, read as a stream as frames are loaded; an H5MD file
//   a NetCDF file or a DCD file is read at its frames' places.
std::unique_ptr<FrameSource> openFrameSource(const SeriesDescription& series);

// The file that holds frame 0 in the source openFrameSource chooses (it
// need not exist).
std::string firstFrameFile(const SeriesDescription& series);

// The bytes one loading thread holds for frame 0's text, for the memory
// plan: the text, and for a compressed numbered file its compressed bytes
// too. A one-file dump is scanned (and decompressed) up to the end of the
// frame a run takes first. 0 when that frame cannot be found or read: the
// run then stops at it with the reader's message. Never throws.
std::uint64_t firstFrameBytes(const SeriesDescription& series);

// What the source holds for the whole run beside the frames' texts, for
// the memory plan: for a compressed one-file dump, read as one stream, the
// decompressor and the bytes read ahead of the frame; for NetCDF, the
// netCDF library and the libraries it pulls in once loaded (measured at
// 14 MB, counted as 16 MiB). Never throws (0 where nothing is known).
std::uint64_t sourceFixedBytes(const SeriesDescription& series);

}  // namespace msd
