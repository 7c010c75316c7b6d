#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/frame_splitter.h"

namespace msd {

// Where one frame of a one-file binary dump lies, and its step.
using BinaryDumpFrame = SplitFrame;

// Finds the frames of a binary dump (the engine's format, as
// lammps_binary_decoder.h describes it, and the older one without a magic
// header) from each header's counts, in order. From a plain file it reads
// only the headers and the chunks' value counts, never the values; from a
// stream it reads every byte. Throws MsdError (status 1) naming the file
// and the frame for a frame cut short or whose counts cannot be.
class BinaryDumpFrames final : public FrameSplitter {
 public:
  explicit BinaryDumpFrames(const OffsetBytes& file) : file_(&file), name_(file.path()) {}
  BinaryDumpFrames(ByteStream& in, std::string name) : in_(&in), name_(std::move(name)) {}
  // Moves to the next frame; false at the end. From a stream, text (when
  // not null) receives the frame's bytes.
  bool next(SplitFrame& frame, std::string* text) override;
  bool next(SplitFrame& frame) { return next(frame, nullptr); }
  std::size_t count() const override { return count_; }

 private:
  template <typename T>
  T get(const char* what);
  void take(char* out, std::size_t size, const char* what);
  std::size_t pull(char* out, std::size_t size);
  void skip(std::uint64_t size, const char* what);
  [[noreturn]] void fail(const std::string& message) const;

  const OffsetBytes* file_ = nullptr;
  ByteStream* in_ = nullptr;
  std::string name_;
  std::string* text_ = nullptr;
  std::uint64_t at_ = 0;  // of the next byte
  std::string window_;    // from a plain file: its bytes from windowAt_
  std::uint64_t windowAt_ = 0;
  std::size_t count_ = 0;
};

// The binary dump's splitting (its stream holds nothing beside the frame).
extern const Splitting BinaryDumpSplitting;

}  // namespace msd
