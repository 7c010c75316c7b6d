#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/frame_splitter.h"

namespace msd {

// A regular file opened for reading.
class FileBytes final : public OffsetBytes {
 public:
  // nullptr when path cannot be opened (absent, unreadable, empty name).
  // Throws MsdError (status 1) for a folder, a FIFO or a device, which could
  // hang the run or fill memory.
  static std::unique_ptr<FileBytes> open(const std::string& path);
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::size_t read(char* out, std::size_t size) override;
  void readAt(std::uint64_t offset, char* out, std::size_t size) const override;
  // Up to size bytes at offset, as read() reads them (0 only at the end),
  // from any thread.
  std::size_t readSomeAt(std::uint64_t offset, char* out, std::size_t size) const;
  // Up to size bytes from the start, without moving read()'s position.
  std::size_t peek(char* out, std::size_t size) const;
  std::uint64_t size() const override { return size_; }
  const std::string& path() const override { return path_; }

 private:
  FileBytes(int fd, std::string path, std::uint64_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  [[noreturn]] void failed(int error) const;

  int fd_;
  std::string path_;
  std::uint64_t size_;
};

// The bytes of an open file from its start, read at offsets: streams of
// their own over one file, which leave its read() where it is.
class FileStream final : public ByteStream {
 public:
  explicit FileStream(const FileBytes& file) : file_(file) {}
  std::size_t read(char* out, std::size_t size) override {
    const std::size_t got = file_.readSomeAt(at_, out, size);
    at_ += got;
    return got;
  }

 private:
  const FileBytes& file_;
  std::uint64_t at_ = 0;
};

// The bytes of a buffer, handed out at most `chunk` at a time (tests and
// the fuzz target use small chunks to reach every boundary).
class MemoryBytes final : public ByteStream {
 public:
  explicit MemoryBytes(std::string_view bytes, std::size_t chunk = SIZE_MAX)
      : bytes_(bytes), chunk_(chunk) {}
  std::size_t read(char* out, std::size_t size) override;

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

}  // namespace msd
