#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/byte_stream.h"
#include "sources/decompression.h"
#include "sources/dump_steps.h"
#include "sources/frame_source.h"
#include "sources/series_description.h"

namespace msd {

// Where one frame of a one-file binary dump lies, and its step.
struct BinaryDumpFrame {
  std::uint64_t offset = 0;  // its first byte in the (decompressed) file
  std::uint64_t end = 0;     // one past its last byte
  std::int64_t step = 0;
};

// Finds the frames of a binary dump (the engine's format, as
// lammps_binary_decoder.h describes it, and the older one without a magic
// header) from each header's counts, in order. From a plain file it reads
// only the headers and the chunks' value counts, never the values; from a
// stream it reads every byte. Throws MsdError (status 1) naming the file
// and the frame for a frame cut short or whose counts cannot be.
class BinaryDumpFrames {
 public:
  explicit BinaryDumpFrames(const FileBytes& file) : file_(&file), name_(file.path()) {}
  BinaryDumpFrames(ByteStream& in, std::string name) : in_(&in), name_(std::move(name)) {}
  // Moves to the next frame; false at the end. From a stream, text (when
  // not null) receives the frame's bytes.
  bool next(BinaryDumpFrame& frame, std::string* text = nullptr);
  // Frames next() has moved past or to.
  std::size_t count() const { return count_; }

 private:
  template <typename T>
  T get(const char* what);
  void take(char* out, std::size_t size, const char* what);
  std::size_t pull(char* out, std::size_t size);
  void skip(std::uint64_t size, const char* what);
  [[noreturn]] void fail(const std::string& message) const;

  const FileBytes* file_ = nullptr;
  ByteStream* in_ = nullptr;
  std::string name_;
  std::string* text_ = nullptr;
  std::uint64_t at_ = 0;  // of the next byte
  std::string window_;    // from a plain file: its bytes from windowAt_
  std::uint64_t windowAt_ = 0;
  std::size_t count_ = 0;
};

// A plain one-file binary dump: its frames' offsets found when it is
// opened, each then read from any thread.
class IndexedBinaryDump final : public FrameSource {
 public:
  IndexedBinaryDump(std::unique_ptr<FileBytes> file, const SeriesDescription& series);
  bool sequential() const override { return false; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;

 private:
  struct Taken {
    std::uint64_t offset, end;
    std::size_t index;  // frame number in the file
  };
  std::unique_ptr<FileBytes> file_;
  std::vector<Taken> frames_;
};

// A compressed one-file binary dump: decompressed as a stream, one frame at
// a time, in order.
class StreamedBinaryDump final : public FrameSource {
 public:
  StreamedBinaryDump(std::unique_ptr<FileBytes> file, Compression compression,
                     const SeriesDescription& series);
  bool sequential() const override { return true; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;

 private:
  std::unique_ptr<FileBytes> file_;
  std::unique_ptr<ByteStream> decompressed_;
  BinaryDumpFrames frames_;
  DumpSteps steps_;
};

// Whether the one file of a series is read as a binary dump: --format
// lammps-binary, else its (decompressed) first bytes or a .bin name.
bool isBinaryDump(const FileBytes& file, const SeriesDescription& series);

// The size of the frame a run takes first from a one-file binary dump.
std::uint64_t binaryDumpFrameBytes(FileBytes& file, Compression compression,
                                   const SeriesDescription& series);

}  // namespace msd
