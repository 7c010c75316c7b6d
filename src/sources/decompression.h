#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sources/byte_stream.h"

namespace msd {

enum class Compression { None, Gzip, Zstd };

// Bytes a file must start with to be read as compressed.
inline constexpr std::size_t MagicBytes = 4;

// What the first bytes of a file say it is: gzip (1f 8b), zstd
// (28 b5 2f fd), or anything else, taken as text.
Compression compressionOf(std::string_view firstBytes);

// The most a compressed file of compressedSize bytes may expand to: 256
// times its size, and at least 16 MiB. Real frame text compresses by 3 to
// 10 times; a file past this is a decompression bomb, not a frame.
std::uint64_t decompressedCap(std::uint64_t compressedSize);

// The decompressed bytes of `compressed` (gzip members or zstd frames one
// after the other). Throws MsdError (status 1) naming `name` for corrupt
// or cut-short data and once more than `cap` bytes come out.
std::unique_ptr<ByteStream> decompressing(Compression compression, ByteStream& compressed,
                                          std::string name, std::uint64_t cap);

// What a decompressing stream holds beside its output: its input buffer
// and the decompressor's state and window, for data that starts with
// firstBytes (a zstd frame's header gives its window).
std::uint64_t decompressingBytes(Compression compression, std::string_view firstBytes);

// Replaces out with the decompressed `compressed`, within `cap` bytes
// (0: decompressedCap of its size).
void decompressAll(Compression compression, std::string_view compressed, const std::string& name,
                   std::string& out, std::uint64_t cap = 0);

}  // namespace msd
