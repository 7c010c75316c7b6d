#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/frame_splitter.h"

namespace msd {

// Where one frame of a one-file dump lies, and the step it says it holds.
using DumpFrame = SplitFrame;

// Finds the frames of a dump in text fed piece by piece, however it is cut.
// A frame starts at its first line; the next one starts at the first line
// beginning with "ITEM:" after the frame's "ITEM: ATOMS" line, since records
// never begin with "ITEM:". Items before it (UNITS, TIME, TIMESTEP, ...)
// belong to the frame. Only the first bytes of each line are looked at.
class DumpScanner {
 public:
  void feed(const char* data, std::size_t size);
  // At the end of the text: completes the last frame.
  void finish();
  // Frames found so far; the last one's end is final only after finish().
  const std::vector<DumpFrame>& frames() const { return frames_; }
  std::uint64_t bytes() const { return offset_; }

 private:
  void classify(bool lineEnded);
  void startFrame();

  bool inRecords_ = false;
  bool stepNext_ = false;    // the current line holds the step
  bool classified_ = false;  // the current line needs no more looking at
  std::string head_;         // first bytes of the current line
  std::uint64_t offset_ = 0;     // of the next byte fed
  std::uint64_t lineStart_ = 0;  // offset of the current line
  std::int64_t line_ = 1;
  std::vector<DumpFrame> frames_;
};

// The frames of a dump read from a stream, in order. With keepText it
// holds no more than one frame and one read of text at a time; without, only
// one read.
class DumpFrames final : public FrameSplitter {
 public:
  static constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
  // Reads `chunk` bytes at a time.
  DumpFrames(ByteStream& in, bool keepText, std::size_t chunk = ChunkBytes)
      : in_(in), keepText_(keepText), chunk_(chunk) {}
  // Moves to the next frame; false at the end.
  bool next(DumpFrame& frame);
  // With keepText: the text of the frame next() moved to.
  void text(std::string& out) const;
  // With keepText: next(frame), with the frame's text in `text`, gathered
  // there as it is read: the stream then keeps no frame of its own, only
  // the bytes read past it (less than one read), and a reader that hands
  // over its own buffer holds one frame's text, not two.
  bool next(DumpFrame& frame, std::string& text);
  // next(frame), or with text not null next(frame, *text).
  bool next(SplitFrame& frame, std::string* text) override {
    return text != nullptr ? next(frame, *text) : next(frame);
  }
  std::size_t count() const override { return next_; }

 private:
  ByteStream& in_;
  bool keepText_;
  DumpScanner scanner_;
  std::string pending_;  // text from pendingStart_ on, when kept
  std::uint64_t pendingStart_ = 0;
  std::uint64_t currentStart_ = 0, currentEnd_ = 0;
  bool ended_ = false;
  std::size_t next_ = 0;
  std::vector<char> chunk_;
};

// The text dump's splitting: its stream holds a read chunk and what was
// read past the frame (less than one).
extern const Splitting TextDumpSplitting;

}  // namespace msd
