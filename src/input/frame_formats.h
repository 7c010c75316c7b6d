#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/frame_decoder.h"
#include "formats/frame_splitter.h"
#include "sources/byte_stream.h"
#include "sources/frame_source.h"
#include "sources/series_description.h"

namespace msd {

// Everything about one frame format, in one row of the registry
// (frame_formats.cpp); nothing outside it names a format.
struct FrameFormat {
  std::string_view name;  // what --format names it by
  // Whether a file's (decompressed) first bytes are this format's; null
  // for a format without magic bytes.
  bool (*claims)(std::string_view firstBytes);
  std::array<std::string_view, 2> extensions;  // empty entries unused
  // How the frames of one file holding them all are found: by a splitter
  // (indexed in a plain file, streamed from a compressed one), or, when it
  // is null, by the format's own source.
  const Splitting* splitting;
  std::unique_ptr<FrameSource> (*ownSource)(std::unique_ptr<FileBytes> file,
                                            const SeriesDescription& series);
  // Why files of one frame each are not read in this format (null: they are).
  const char* numberedRefusal;
  std::unique_ptr<FrameDecoder> (*decoder)(const SeriesDescription& series);
  // --select's decoder around the format's and what it adds to a frame's
  // bytes (null: selected_beads.h's, which decodes each frame whole).
  std::unique_ptr<FrameDecoder> (*selecting)(std::unique_ptr<FrameDecoder> decoder,
                                             const SeriesDescription& series,
                                             const FirstFrame* frame0);
  std::uint64_t (*selectingBytes)(std::uint64_t frameBytes, std::int32_t beads);
  // A library the format loads and what it holds (measured), for the memory plan.
  std::uint64_t libraryBytes;
  // Its frames are loaded by a thread of their own, ahead of the decoders
  // (its library is serial and faster kept on one core).
  bool loadsAhead;
};

// The format of a series: series.format when given; else the one the first
// bytes of frame 0's file (firstBytes, decompressed) claim, two formats
// claiming the same bytes told apart by that file's name extension (after
// .gz or .zst); else by the extension alone; else the text dump.
const FrameFormat& frameFormatOf(const SeriesDescription& series, std::string_view firstBytes,
                                 const std::string& firstFile);

// Enough of a file's first bytes for every format's claim.
constexpr std::size_t FormatLeadingBytes = 16;

// The names --format takes, separated by '|': "dcd|h5md|...".
std::string frameFormatNames();
// Whether --format takes `name`.
bool isFrameFormatName(std::string_view name);

// The source of the frames of `format` in one file holding them all.
// Throws MsdError (status 1) where they cannot be found.
std::unique_ptr<FrameSource> oneFileSource(const FrameFormat& format, std::unique_ptr<FileBytes> file,
                                           const SeriesDescription& series);

// Throws MsdError (status 1) for numbered files of a format that refuses them.
void refuseSeries(const FrameFormat& format, bool oneFile, const std::string& firstFile);

// The decoder of a series of `format`, with --select's around it when
// given (frame0: frame 0 as the source yields it, null when not there).
// Throws as refuseSeries does.
std::unique_ptr<FrameDecoder> formatDecoder(const FrameFormat& format, const SeriesDescription& series,
                                            bool oneFile, const std::string& firstFile,
                                            const FirstFrame* frame0);

// What --select adds to a frame's bytes in `format`.
std::uint64_t selectingBytes(const FrameFormat& format, std::uint64_t frameBytes, std::int32_t beads);

}  // namespace msd
