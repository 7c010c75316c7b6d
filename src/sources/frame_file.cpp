#include "sources/frame_file.h"

#include <cstdint>
#include <cstring>

#include "sources/byte_stream.h"
#include "sources/decompression.h"
#include "sources/frame_buffer.h"

namespace msd {

namespace {

// The kernel copied the cached pages of frame files written by the engine
// four times slower into glibc's large buffers, 16 bytes past a page, than
// into one whose address lines up with the file offset modulo 64 (AMD
// EPYC; doc/performance.md). A file's first byte therefore goes this far
// into the buffer, and its bytes are moved to the start once read.
std::size_t alignedStart(const char* buffer) {
  return (64 - reinterpret_cast<std::uintptr_t>(buffer) % 64) % 64;
}

void readWhole(const FileBytes& file, std::string& buffer) {
  FileStream bytes(file);
  buffer.clear();
  // The size is a hint only: the file may grow or shrink while it is read.
  std::size_t capacity = file.size() > 0 ? static_cast<std::size_t>(file.size()) + 1 : 4096;
  makeRoomForFrame(buffer, capacity + 63);
  const std::size_t start = alignedStart(buffer.data());
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) capacity *= 2;
    buffer.resize(start + capacity);
    const std::size_t got = bytes.read(buffer.data() + start + size, capacity - size);
    if (got == 0) break;
    size += got;
  }
  if (start != 0) std::memmove(buffer.data(), buffer.data() + start, size);
  buffer.resize(size);
}

}  // namespace

bool loadFrameFile(const std::string& path, std::string& buffer) {
  const auto file = FileBytes::open(path);
  if (!file) {
    buffer.clear();
    return false;
  }
  loadFrameFile(*file, buffer);
  return true;
}

void loadFrameFile(const FileBytes& file, std::string& buffer) {
  const std::string& path = file.path();
  // Per thread, so that each worker keeps one compressed buffer.
  thread_local std::string compressed;
  char magic[MagicBytes];
  const bool looksCompressed =
      compressionOf(std::string_view(magic, file.peek(magic, sizeof magic))) != Compression::None;
  // Compressed bytes are read beside the last frame's text, whose buffer
  // then takes the new text, mostly without growing.
  std::string& into = looksCompressed ? compressed : buffer;
  readWhole(file, into);
  // The bytes read decide, should the file have changed since.
  const Compression compression = compressionOf(std::string_view(into).substr(0, MagicBytes));
  if (compression == Compression::None) {
    if (&into != &buffer) buffer.swap(into);
    return;
  }
  if (&into == &buffer) compressed.swap(buffer);
  decompressAll(compression, compressed, path, buffer);
}

}  // namespace msd
