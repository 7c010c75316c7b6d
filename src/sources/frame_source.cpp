#include "sources/frame_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "sources/decompression.h"
#include "sources/frame_name.h"

namespace msd {
namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool isRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

Compression compressionOfFile(const FileBytes& file) {
  char magic[MagicBytes];
  const std::size_t got = file.peek(magic, sizeof magic);
  return compressionOf(std::string_view(magic, got));
}

std::uint64_t bytesLeft(ByteStream& in) {
  std::vector<char> chunk(std::size_t{1} << 20);
  std::uint64_t total = 0;
  for (std::size_t got; (got = in.read(chunk.data(), chunk.size())) > 0;) total += got;
  return total;
}

}  // namespace

bool holdsEveryFrame(const SeriesDescription& s) {
  const std::string& datain = s.datain;
  return datain.find('*') == std::string::npos && !exists(frameFileName(datain, s.firstStep)) &&
         isRegularFile(datain);
}

std::string numberedFirstFile(const SeriesDescription& s) {
  return frameFileName(s.datain, frameStep(s.firstStep, 0, s.DeltaT));
}

// loadFrameFile keeps a compressed file's bytes beside its text.
std::uint64_t frameFileBytes(const FileBytes& file) {
  const Compression compression = compressionOfFile(file);
  if (compression == Compression::None) return file.size();
  FileStream bytes(file);
  const auto text = decompressing(compression, bytes, file.path(), decompressedCap(file.size()));
  return file.size() + bytesLeft(*text);
}

std::string leadingBytes(const FileBytes& file, std::size_t count) {
  std::string out(count, '\0');
  try {
    const std::size_t got = file.peek(out.data(), out.size());
    const Compression compression = compressionOf(std::string_view(out).substr(0, got));
    if (compression == Compression::None) {
      out.resize(got);
      return out;
    }
    FileStream bytes(file);
    const auto text = decompressing(compression, bytes, file.path(), decompressedCap(file.size()));
    std::size_t size = 0;
    for (std::size_t part; size < count && (part = text->read(out.data() + size, count - size)) > 0;) {
      size += part;
    }
    out.resize(size);
    return out;
  } catch (...) {
    return {};
  }
}

}  // namespace msd
