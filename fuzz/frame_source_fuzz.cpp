// Fuzz target for the frame source layer: decompression and splitting a
// one-file dump into frames. The first bytes of an input choose the run:
//   byte 0  the size of the pieces the input stream hands out (1 to 64, or
//           all at once from 192 on)
//   byte 1  DeltaT - 1;  byte 2  (Tmax - 1) modulo 8, and in bit 3 whether
//           frame texts are gathered in the reader's buffer (as the
//           streamed source reads them) or copied out after each frame
//   byte 3  first step + 128, or below 128 for none
// the rest is the file. Beyond the sanitizers' checks it asserts: a gzip or
// zstd file gives the same bytes, or the same error, whole and as a stream
// read in pieces (past the cap either error may come first; one libzstd
// quirk is let pass, see below), and any
// error is one of status 1 naming the file; the
// frames found tile the text, each after the first starts with "ITEM:" on
// a line start, with the line number of its first byte, and come out the
// same from the stream in pieces; the frames a run takes have consecutive
// numbers and steps DeltaT apart. The same text walked as a binary dump
// (checkBinaryFrames) keeps the same invariants.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "formats/lammps_binary/binary_dump_frames.h"
#include "sources/byte_stream.h"
#include "sources/decompression.h"
#include "sources/dump_frames.h"
#include "sources/dump_steps.h"

namespace {

constexpr std::size_t ShapeBytes = 4;
// The cap of the run is 16 MiB at least; a smaller one keeps runs fast and
// reaches the same code.
constexpr std::uint64_t Cap = 1 << 16;
const std::string FileName = "fuzz.dump";

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

void checkError(const msd::MsdError& error) {
  if (error.status() != 1) broken("status is not 1", error.what());
  if (std::string_view(error.what()).substr(0, FileName.size() + 1) != FileName + ":" &&
      std::string_view(error.what()).substr(0, FileName.size() + 1) != FileName + " ") {
    broken("message does not name the file", error.what());
  }
}

// The text a stream gives, read in pieces of varying size, or its error.
std::string drain(msd::ByteStream& stream, std::size_t piece, std::string& error) {
  std::string out, buffer(std::max<std::size_t>(piece, 1), '\0');
  try {
    for (std::size_t got; (got = stream.read(buffer.data(), buffer.size())) > 0;) {
      out.append(buffer, 0, got);
    }
  } catch (const msd::MsdError& e) {
    checkError(e);
    error = e.what();
  }
  return out;
}

std::vector<msd::DumpFrame> scanWhole(std::string_view text) {
  msd::DumpScanner scanner;
  scanner.feed(text.data(), text.size());
  scanner.finish();
  return scanner.frames();
}

bool sameFrame(const msd::DumpFrame& a, const msd::DumpFrame& b) {
  return a.offset == b.offset && a.end == b.end && a.line == b.line && a.stepLine == b.stepLine &&
         a.hasStep == b.hasStep && (!a.hasStep || a.step == b.step) && a.stepText == b.stepText;
}

void checkFrames(std::string_view text, const std::vector<msd::DumpFrame>& frames) {
  if (text.empty() != frames.empty()) broken("frames of an empty text", std::to_string(frames.size()));
  std::uint64_t at = 0;
  std::int64_t line = 1;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const msd::DumpFrame& f = frames[i];
    if (f.offset != at || f.end <= f.offset || f.end > text.size()) {
      broken("frames do not tile the text", std::to_string(i));
    }
    if (i > 0 && (text[f.offset - 1] != '\n' || text.substr(f.offset, 5) != "ITEM:")) {
      broken("frame does not start with ITEM: on a line start", std::to_string(i));
    }
    if (f.line != line) broken("wrong first line", std::to_string(i));
    if (f.stepLine != 0 && f.stepLine <= f.line) broken("step line before the frame", std::to_string(i));
    if (f.hasStep && f.step < 0) broken("negative step", std::to_string(i));
    line += std::count(text.begin() + static_cast<std::ptrdiff_t>(f.offset),
                       text.begin() + static_cast<std::ptrdiff_t>(f.end), '\n');
    at = f.end;
  }
  if (!frames.empty() && at != text.size()) broken("frames end before the text", "");
}

// The text walked as a binary dump, from a stream in pieces and whole:
// the same frames, which tile the text up to where a frame fails; each
// frame's gathered bytes are its part of the text; the frames taken are
// consecutive, with steps DeltaT apart.
void checkBinaryFrames(std::string_view text, std::size_t piece, std::int32_t DeltaT,
                       std::int32_t Tmax, std::optional<std::int64_t> first, bool gathered) {
  std::vector<msd::BinaryDumpFrame> whole;
  std::string wholeError;
  {
    msd::MemoryBytes in(text);
    msd::BinaryDumpFrames frames(in, FileName);
    try {
      for (msd::BinaryDumpFrame f; frames.next(f);) whole.push_back(f);
    } catch (const msd::MsdError& e) {
      checkError(e);
      wholeError = e.what();
    }
  }
  std::uint64_t at = 0;
  for (const msd::BinaryDumpFrame& f : whole) {
    if (f.offset != at || f.end <= f.offset || f.end > text.size()) broken("binary frames do not tile", "");
    at = f.end;
  }
  if (wholeError.empty() && at != text.size()) broken("binary frames end before the text", "");

  msd::MemoryBytes in(text, piece);
  msd::BinaryDumpFrames frames(in, FileName);
  msd::DumpSteps steps(FileName, first, DeltaT, Tmax);
  std::vector<std::int64_t> taken;
  std::string frameText;
  std::size_t index = 0;
  try {
    for (msd::BinaryDumpFrame f; frames.next(f, gathered ? &frameText : nullptr); ++index) {
      if (index >= whole.size() || f.offset != whole[index].offset || f.end != whole[index].end ||
          f.step != whole[index].step) {
        broken("binary frame in pieces differs", std::to_string(index));
      }
      if (gathered && frameText != text.substr(f.offset, f.end - f.offset)) {
        broken("binary frame bytes differ", std::to_string(index));
      }
      if (steps.offerStep(f.step, index)) taken.push_back(f.step);
    }
  } catch (const msd::MsdError& e) {
    checkError(e);
    // A step error may come before the walk's own.
    if (index > whole.size() || (index == whole.size() && wholeError.empty())) {
      broken("binary walk in pieces fails where whole does not", e.what());
    }
    return;
  }
  if (index != whole.size() || !wholeError.empty()) broken("binary walks differ in length", wholeError);
  for (std::size_t k = 1; k < taken.size(); ++k) {
    if (taken[k] != taken[0] + static_cast<std::int64_t>(k) * DeltaT) broken("binary steps not DeltaT apart", "");
  }
  if (first && !taken.empty() && taken[0] != *first) broken("binary first step not honoured", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < ShapeBytes) return 0;
  const std::size_t piece = data[0] >= 192 ? SIZE_MAX : std::size_t{1} + data[0] % 64;
  const std::int32_t DeltaT = 1 + data[1];
  const std::int32_t Tmax = 1 + data[2] % 8;
  const bool gathered = (data[2] & 8) != 0;
  const std::optional<std::int64_t> first =
      data[3] >= 128 ? std::optional<std::int64_t>(data[3] - 128) : std::nullopt;
  const std::string_view file(reinterpret_cast<const char*>(data) + ShapeBytes, size - ShapeBytes);

  // The text, whole and as a stream in pieces.
  const msd::Compression compression = msd::compressionOf(file.substr(0, msd::MagicBytes));
  std::string text(file);
  std::string wholeError;
  if (compression != msd::Compression::None) {
    try {
      msd::decompressAll(compression, file, FileName, text, Cap);
    } catch (const msd::MsdError& e) {
      checkError(e);
      wholeError = e.what();
    }
    msd::MemoryBytes in(file, piece);
    const auto stream = msd::decompressing(compression, in, FileName, Cap);
    std::string streamError;
    const std::string streamed = drain(*stream, piece == SIZE_MAX ? 65536 : piece * 3, streamError);
    // Where data past the cap is also corrupt, which error comes first
    // depends on how much each read asks for.
    const auto capped = [](const std::string& e) { return e.find(" exceeds the cap of ") != std::string::npos; };
    // libzstd 1.5.4 decodes a frame with an RLE block of size 0 (which no
    // encoder writes) when it has all the input at once, but calls it
    // corrupt when that block's input comes split (whole, the data may still
    // end cut short later): an error, never wrong bytes, so it is let pass.
    const bool zstdSplitQuirk =
        compression == msd::Compression::Zstd && streamError == FileName + ": corrupt zstd data" &&
        (wholeError.empty() || wholeError == FileName + ": truncated zstd data");
    if (streamError != wholeError && !zstdSplitQuirk &&
        (streamError.empty() || wholeError.empty() || !(capped(streamError) || capped(wholeError)))) {
      broken("stream and whole differ in error", streamError + " | " + wholeError);
    }
    if (wholeError.empty() && streamed != text) broken("stream and whole differ in bytes", "");
    if (!wholeError.empty()) return 0;
  }

  checkBinaryFrames(text, piece, DeltaT, Tmax, first, gathered);

  const auto frames = scanWhole(text);
  checkFrames(text, frames);

  // The same frames, with their texts, from the source stream in pieces.
  msd::MemoryBytes in(file, piece);
  std::unique_ptr<msd::ByteStream> decompressed;
  msd::ByteStream* source = &in;
  if (compression != msd::Compression::None) {
    decompressed = msd::decompressing(compression, in, FileName, Cap);
    source = decompressed.get();
  }
  msd::DumpFrames streamed(*source, true, 1 + std::size_t{data[0]} * 17);
  msd::DumpSteps steps(FileName, first, DeltaT, Tmax);
  std::string frameText;
  std::vector<std::size_t> taken;
  try {
    for (msd::DumpFrame frame; gathered ? streamed.next(frame, frameText) : streamed.next(frame);) {
      const std::size_t index = streamed.count() - 1;
      if (index >= frames.size() || !sameFrame(frame, frames[index])) {
        broken("streamed frame differs", std::to_string(index));
      }
      if (!gathered) streamed.text(frameText);
      if (frameText != std::string_view(text).substr(frame.offset, frame.end - frame.offset)) {
        broken("streamed frame text differs", std::to_string(index));
      }
      if (!steps.complete() && steps.offer(frame, index)) taken.push_back(index);
    }
    if (streamed.count() != frames.size()) broken("streamed frame count differs", "");
    if (!steps.complete()) steps.endedEarly();
  } catch (const msd::MsdError& e) {
    checkError(e);
    return 0;
  }
  for (std::size_t k = 0; k < taken.size(); ++k) {
    const msd::DumpFrame& f = frames[taken[k]];
    if (taken[k] != taken[0] + k) broken("taken frames are not consecutive", std::to_string(k));
    if (f.step != frames[taken[0]].step + static_cast<std::int64_t>(k) * DeltaT) {
      broken("taken steps are not DeltaT apart", std::to_string(k));
    }
  }
  if (first && (taken.empty() || frames[taken[0]].step != *first)) broken("first step not honoured", "");
  return 0;
}
