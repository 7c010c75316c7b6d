#include "sources/decompression.h"

#include <zlib.h>
// The window a frame's header asks for, to count it.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "common/errors.h"
#include "common/number_format.h"
#include "sources/frame_buffer.h"

namespace msd {
namespace {

constexpr std::size_t InputChunk = std::size_t{1} << 16;

// The size the data says it expands to, or 0 where it does not say: a
// gzip member's trailer holds its size modulo 2^32, a zstd frame may hold
// its own (of a file of several, the last member's or the first frame's).
// A hint only: the data is not trusted until it is decompressed.
std::uint64_t expandedSizeHint(Compression compression, std::string_view compressed) {
  if (compression == Compression::Gzip && compressed.size() >= 18) {
    const std::string_view trailer = compressed.substr(compressed.size() - 4);
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      size |= std::uint64_t{static_cast<unsigned char>(trailer[i])} << (8 * i);
    }
    return size;
  }
  if (compression == Compression::Zstd) {
    const unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != ZSTD_CONTENTSIZE_ERROR) return size;
  }
  return 0;
}

// What both decompressors share: the input buffer, the cap and the errors.
class Decompressor : public ByteStream {
 protected:
  Decompressor(ByteStream& in, std::string name, std::uint64_t cap, const char* format)
      : in_(in), name_(std::move(name)), cap_(cap), format_(format), input_(InputChunk) {}

  std::size_t refill() { return in_.read(input_.data(), input_.size()); }
  [[noreturn]] void corrupt() const {
    throw MsdError(ExitFailure, name_ + ": corrupt " + format_ + " data");
  }
  [[noreturn]] void cutShort() const {
    throw MsdError(ExitFailure, name_ + ": truncated " + format_ + " data");
  }
  std::size_t produced(std::size_t bytes) {
    total_ += bytes;
    if (total_ > cap_) {
      std::string message = name_ + ": decompressed size exceeds the cap of ";
      appendInteger(message, static_cast<std::int64_t>(cap_));
      message += " bytes (256 x the file size, at least 16 MiB)";
      throw MsdError(ExitFailure, message);
    }
    return bytes;
  }

  ByteStream& in_;
  std::string name_;
  std::uint64_t cap_;
  const char* format_;
  std::vector<char> input_;
  std::uint64_t total_ = 0;
};

class GzipBytes final : public Decompressor {
 public:
  GzipBytes(ByteStream& in, std::string name, std::uint64_t cap)
      : Decompressor(in, std::move(name), cap, "gzip") {
    // 16 + MAX_WBITS: gzip wrapper only; a zlib or raw stream is corrupt.
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~GzipBytes() override { inflateEnd(&z_); }

  std::size_t read(char* out, std::size_t size) override {
    const auto room = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = room;
    while (!ended_ && z_.avail_out == room && room > 0) {
      if (z_.avail_in == 0 && !inputEnded_) {
        const std::size_t got = refill();
        inputEnded_ = got == 0;
        z_.next_in = reinterpret_cast<Bytef*>(input_.data());
        z_.avail_in = static_cast<uInt>(got);
      }
      if (z_.avail_in == 0 && inputEnded_ && betweenMembers_) {
        ended_ = true;
        break;
      }
      // With no input left, inflate may still hold output it had no room
      // for, or find the data damaged; only no progress at all is a cut.
      if (z_.avail_in > 0) betweenMembers_ = false;
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        // Another member may follow, as `cat a.gz b.gz` makes.
        if (inflateReset(&z_) != Z_OK) corrupt();
        betweenMembers_ = true;
      } else if (status == Z_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (status == Z_BUF_ERROR) {
        if (inputEnded_ && z_.avail_in == 0) cutShort();
      } else if (status != Z_OK) {
        corrupt();
      }
    }
    return produced(room - z_.avail_out);
  }

 private:
  z_stream z_{};
  bool betweenMembers_ = true;
  bool inputEnded_ = false;
  bool ended_ = false;
};

class ZstdBytes final : public Decompressor {
 public:
  ZstdBytes(ByteStream& in, std::string name, std::uint64_t cap)
      : Decompressor(in, std::move(name), cap, "zstd"), context_(ZSTD_createDCtx()) {
    if (!context_) throw std::bad_alloc();
  }
  ~ZstdBytes() override { ZSTD_freeDCtx(context_); }

  std::size_t read(char* out, std::size_t size) override {
    ZSTD_outBuffer output{out, size, 0};
    while (!ended_ && output.pos == 0 && size > 0) {
      if (pending_.pos == pending_.size && !inputEnded_) {
        const std::size_t got = refill();
        inputEnded_ = got == 0;
        pending_ = ZSTD_inBuffer{input_.data(), got, 0};
      }
      // Zero: every frame so far is complete and flushed.
      if (pending_.pos == pending_.size && inputEnded_ && hint_ == 0) {
        ended_ = true;
        break;
      }
      hint_ = ZSTD_decompressStream(context_, &output, &pending_);
      if (ZSTD_isError(hint_)) corrupt();
      // With no input left, only output it still held counts as progress.
      if (inputEnded_ && output.pos == 0 && hint_ != 0) cutShort();
    }
    return produced(output.pos);
  }

 private:
  ZSTD_DCtx* context_;
  ZSTD_inBuffer pending_{nullptr, 0, 0};
  std::size_t hint_ = 1;
  bool inputEnded_ = false;
  bool ended_ = false;
};

}  // namespace

std::uint64_t decompressingBytes(Compression compression, std::string_view first) {
  switch (compression) {
    case Compression::Gzip:
      // z_stream, inflate's state and its 32 KiB window.
      return InputChunk + sizeof(z_stream) + (std::uint64_t{16} << 10) + (std::uint64_t{1} << MAX_WBITS);
    case Compression::Zstd: {
      std::size_t state = ZSTD_estimateDStreamSize_fromFrame(first.data(), first.size());
      // The largest window the library takes by default.
      if (ZSTD_isError(state)) state = ZSTD_estimateDStreamSize(std::size_t{1} << 27);
      return InputChunk + state;
    }
    case Compression::None:
      break;
  }
  return 0;
}

Compression compressionOf(std::string_view first) {
  if (first.size() >= 2 && first[0] == '\x1f' && first[1] == '\x8b') return Compression::Gzip;
  if (first.size() >= 4 && first.substr(0, 4) == std::string_view("\x28\xb5\x2f\xfd", 4)) {
    return Compression::Zstd;
  }
  return Compression::None;
}

std::uint64_t decompressedCap(std::uint64_t compressedSize) {
  constexpr std::uint64_t Floor = std::uint64_t{16} << 20;
  constexpr std::uint64_t Ratio = 256;
  if (compressedSize > std::numeric_limits<std::uint64_t>::max() / Ratio) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return std::max(Floor, compressedSize * Ratio);
}

std::unique_ptr<ByteStream> decompressing(Compression compression, ByteStream& compressed,
                                          std::string name, std::uint64_t cap) {
  switch (compression) {
    case Compression::Gzip:
      return std::make_unique<GzipBytes>(compressed, std::move(name), cap);
    case Compression::Zstd:
      return std::make_unique<ZstdBytes>(compressed, std::move(name), cap);
    case Compression::None:
      break;
  }
  return nullptr;
}

void decompressAll(Compression compression, std::string_view compressed, const std::string& name,
                   std::string& out, std::uint64_t cap) {
  MemoryBytes source(compressed);
  const std::uint64_t limit = cap > 0 ? cap : decompressedCap(compressed.size());
  const auto stream = decompressing(compression, source, name, limit);
  // Room for the size the data gives, so that nothing grows (growing holds
  // the old and the new buffer at once) and nothing is touched in vain.
  // Without one: frame text compresses about 4 times, one doubling is the
  // usual case.
  const std::uint64_t hint = std::min(expandedSizeHint(compression, compressed), limit);
  std::size_t capacity = hint > 0 ? static_cast<std::size_t>(hint) + 1
                                  : std::max<std::size_t>(4096, compressed.size() * 4);
  makeRoomForFrame(out, capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) capacity *= 2;
    out.resize(capacity);
    const std::size_t got = stream->read(out.data() + size, capacity - size);
    if (got == 0) break;
    size += got;
  }
  out.resize(size);
}

}  // namespace msd
