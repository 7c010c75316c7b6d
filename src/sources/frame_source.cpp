#include "sources/frame_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "formats/dcd/dcd_layout.h"
#include "sources/binary_dump_frames.h"
#include "sources/dcd_frames.h"
#include "sources/decompression.h"
#include "sources/dump_file_frames.h"
#include "sources/frame_format.h"
#include "sources/frame_name.h"
#include "sources/netcdf_frames.h"
#include "sources/h5md_frames.h"
#include "sources/numbered_frames.h"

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

bool isOneFile(const SeriesDescription& s) {
  const std::string& datain = s.datain;
  return datain.find('*') == std::string::npos && !exists(frameFileName(datain, s.firstStep)) &&
         isRegularFile(datain);
}

// The one-file dump datain names, opened; null for numbered files.
std::unique_ptr<FileBytes> openOneFile(const SeriesDescription& s) {
  return isOneFile(s) ? FileBytes::open(s.datain) : nullptr;
}

std::string numberedFirstFile(const SeriesDescription& s) {
  return frameFileName(s.datain, frameStep(s.firstStep, 0, s.DeltaT));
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

// loadFrameFile keeps a compressed file's bytes beside its text.
std::uint64_t numberedFrameBytes(const std::string& name) {
  const auto file = FileBytes::open(name);
  if (!file) return 0;
  const Compression compression = compressionOfFile(*file);
  if (compression == Compression::None) return file->size();
  const auto text = decompressing(compression, *file, name, decompressedCap(file->size()));
  return file->size() + bytesLeft(*text);
}

std::uint64_t dumpFrameBytes(FileBytes& file, const SeriesDescription& s) {
  const Compression compression = compressionOfFile(file);
  std::unique_ptr<ByteStream> decompressed;
  ByteStream* text = &file;
  if (compression != Compression::None) {
    decompressed = decompressing(compression, file, file.path(), decompressedCap(file.size()));
    text = decompressed.get();
  }
  DumpFrames frames(*text, false);
  DumpSteps steps = dumpStepsFor(file.path(), s);
  for (DumpFrame frame; frames.next(frame);) {
    if (steps.offer(frame, frames.count() - 1)) return frame.end - frame.offset;
  }
  return 0;
}

bool isDcd(const FileBytes& file) {
  char first[8];
  return claimsDcd(std::string_view(first, file.peek(first, sizeof first)));
}

}  // namespace

std::unique_ptr<FrameSource> openFrameSource(const SeriesDescription& s) {
  auto file = openOneFile(s);
  if (!file) return std::make_unique<NumberedFrames>(s);
  if (frameFormatName(s) == "h5md") return std::make_unique<H5mdFrames>(s);
  // DCD frames lie at fixed offsets: no text to scan for them.
  if (isDcd(*file)) return std::make_unique<DcdFrames>(std::move(file), s);
  // The netCDF library reads the file itself.
  if (frameFormatName(s) == "netcdf") return std::make_unique<NetcdfFrames>(file->path(), s);
  const Compression compression = compressionOfFile(*file);
  if (isBinaryDump(*file, s)) {
    if (compression == Compression::None) return std::make_unique<IndexedBinaryDump>(std::move(file), s);
    return std::make_unique<StreamedBinaryDump>(std::move(file), compression, s);
  }
  if (compression == Compression::None) return std::make_unique<IndexedDump>(std::move(file), s);
  return std::make_unique<StreamedDump>(std::move(file), compression, s);
}

std::string firstFrameFile(const SeriesDescription& s) {
  return isOneFile(s) ? s.datain : numberedFirstFile(s);
}

std::uint64_t firstFrameBytes(const SeriesDescription& s) {
  if (s.frames <= 0) return 0;
  try {
    const auto file = openOneFile(s);
    if (!file) return numberedFrameBytes(numberedFirstFile(s));
    if (frameFormatName(s) == "h5md") return H5mdFrames(s).frameBytes();
    if (isDcd(*file)) {
      const DcdLayout layout = readDcdLayout(dcdHeaderBytes(*file), file->path());
      return layout.headerBytes + layout.frameBytes;
    }
    if (frameFormatName(s) == "netcdf") return NetcdfFrames(file->path(), s).frameBytes();
    if (isBinaryDump(*file, s)) return binaryDumpFrameBytes(*file, compressionOfFile(*file), s);
    return dumpFrameBytes(*file, s);
  } catch (...) {
    return 0;
  }
}

std::uint64_t sourceFixedBytes(const SeriesDescription& s) {
  try {
    if (frameFormatName(s) == "netcdf") return std::uint64_t{16} << 20;
    // The HDF5 library and what it loads (about 7 MiB, loaded for H5MD
    // alone), and its buffers, held small, 4 MiB at most.
    if (frameFormatName(s) == "h5md") return std::uint64_t{12} << 20;
    const auto file = openOneFile(s);
    if (!file || isDcd(*file)) return 0;
    const Compression compression = compressionOfFile(*file);
    if (compression == Compression::None) return 0;
    char first[32];
    const std::string_view head(first, file->peek(first, sizeof first));
    const std::uint64_t state = decompressingBytes(compression, head);
    if (isBinaryDump(*file, s)) return state;
    // The text's read chunk, and what was read past the frame (less than one).
    return state + 2 * DumpFrames::ChunkBytes;
  } catch (...) {
    return 0;
  }
}

std::uint64_t framesAheadBytes(const SeriesDescription& s, std::uint64_t frameBytes) {
  try {
    return frameFormatName(s) == "h5md" ? PrefetchedFrames * frameBytes : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace msd
