#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace msd {

// Bytes read front to back: a file, a buffer, or what a decompressor makes
// of another stream. Knows nothing of frames.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to size bytes into out and returns how many; 0 only at the
  // end. Throws MsdError (status 1) naming the file.
  virtual std::size_t read(char* out, std::size_t size) = 0;
};

// A plain file, also read at any offset: a splitter can step over a
// frame's values without reading them.
class OffsetBytes : public ByteStream {
 public:
  // The size when opened: a hint only, the file may change.
  virtual std::uint64_t size() const = 0;
  virtual const std::string& path() const = 0;
  // Reads exactly size bytes at offset, whatever read() has reached; safe
  // to call from several threads at once. Throws if the file is shorter.
  virtual void readAt(std::uint64_t offset, char* out, std::size_t size) const = 0;
};

// Where one frame of a file holding many lies, and the step it holds.
struct SplitFrame {
  std::uint64_t offset = 0;  // its first byte in the (decompressed) file
  std::uint64_t end = 0;     // one past its last byte
  std::int64_t line = 1;     // line of the file on which it starts (text)
  // A format that gives the step as a number (binary); else it is read from
  // a line of text:
  bool stepIsNumber = false;
  std::int64_t stepLine = 0;  // line after its ITEM: TIMESTEP (0: no such item)
  bool hasStep = false;       // that line starts with a step number
  std::int64_t step = 0;
  std::string stepText;  // the start of that line, for a message
};

// Finds the frames of one file, in order. Throws MsdError (status 1)
// naming the file and the frame where they cannot be found.
class FrameSplitter {
 public:
  virtual ~FrameSplitter() = default;
  // Moves to the next frame; false at the end. A splitter of a stream
  // hands the frame's bytes to text when it is not null.
  virtual bool next(SplitFrame& frame, std::string* text) = 0;
  // Frames next() has moved past or to.
  virtual std::size_t count() const = 0;
};

// How a format's frames are found in one file: its splitter of a plain
// file (no frame's bytes kept), and of a decompressed stream.
struct Splitting {
  std::unique_ptr<FrameSplitter> (*plain)(OffsetBytes& file);
  std::unique_ptr<FrameSplitter> (*stream)(ByteStream& in, const std::string& name);
  // What the stream's splitter holds beside the frame, for the memory plan.
  std::uint64_t streamBytes;
};

}  // namespace msd
