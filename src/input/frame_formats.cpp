#include "input/frame_formats.h"

#include <algorithm>

#include "common/errors.h"
#include "formats/dcd/dcd_decoder.h"
#include "formats/dcd/dcd_layout.h"
#include "formats/h5md/h5md_decoder.h"
#include "formats/lammps_binary/binary_dump_frames.h"
#include "formats/lammps_binary/lammps_binary_decoder.h"
#include "formats/lammps_text/lammps_text_decoder.h"
#include "formats/lammps_text/selected_records.h"
#include "formats/netcdf/netcdf_decoder.h"
#include "formats/netcdf/netcdf_frame.h"
#include "formats/selected_beads.h"
#include "sources/dcd_frames.h"
#include "sources/decompression.h"
#include "sources/dump_frames.h"
#include "sources/h5md_frames.h"
#include "sources/netcdf_frames.h"
#include "sources/one_file_frames.h"

namespace msd {
namespace {

template <typename Decoder>
std::unique_ptr<FrameDecoder> decoderOf(const SeriesDescription& s) {
  return std::make_unique<Decoder>(s.DeltaT, s.unwrapJumps);
}

// A new format: its folder in src/formats/ and a row here. Text has no
// magic bytes, so it comes last and takes what no other format claims.
constexpr FrameFormat Formats[] = {
    {.name = "dcd",
     .claims = claimsDcd,
     .extensions = {".dcd", ""},
     .splitting = nullptr,
     // Its frames lie at fixed offsets: no bytes to scan for them.
     .ownSource = [](std::unique_ptr<FileBytes> file, const SeriesDescription& s)
         -> std::unique_ptr<FrameSource> { return std::make_unique<DcdFrames>(std::move(file), s); },
     .numberedRefusal = nullptr,
     .decoder = decoderOf<DcdDecoder>,
     .selecting = nullptr,
     .selectingBytes = nullptr,
     .libraryBytes = 0,
     .loadsAhead = false},
    {.name = "h5md",
     .claims = claimsH5md,
     .extensions = {".h5", ".h5md"},
     .splitting = nullptr,
     // The HDF5 library reads the file itself.
     .ownSource = [](std::unique_ptr<FileBytes>, const SeriesDescription& s)
         -> std::unique_ptr<FrameSource> { return std::make_unique<H5mdFrames>(s); },
     .numberedRefusal = nullptr,
     .decoder = decoderOf<H5mdDecoder>,
     .selecting = nullptr,
     .selectingBytes = nullptr,
     // The HDF5 library and what it loads (about 7 MiB), and its buffers,
     // held small, 4 MiB at most.
     .libraryBytes = std::uint64_t{12} << 20,
     .loadsAhead = true},
    {.name = "lammps-binary",
     .claims = claimsLammpsBinary,
     .extensions = {".bin", ""},
     .splitting = &BinaryDumpSplitting,
     .ownSource = nullptr,
     .numberedRefusal = nullptr,
     .decoder = decoderOf<LammpsBinaryDecoder>,
     .selecting = nullptr,
     .selectingBytes = nullptr,
     .libraryBytes = 0,
     .loadsAhead = false},
    {.name = "netcdf",
     .claims = claimsNetcdf,
     .extensions = {".nc", ""},
     .splitting = nullptr,
     // The netCDF library reads the file itself.
     .ownSource = [](std::unique_ptr<FileBytes> file, const SeriesDescription& s)
         -> std::unique_ptr<FrameSource> { return std::make_unique<NetcdfFrames>(file->path(), s); },
     .numberedRefusal = "NetCDF files of one frame each are not read; dump every frame into one "
                        "file (no * in its name)",
     .decoder = decoderOf<NetcdfDecoder>,
     .selecting = nullptr,
     .selectingBytes = nullptr,
     // The netCDF library and the libraries it pulls in once loaded
     // (measured at 14 MB).
     .libraryBytes = std::uint64_t{16} << 20,
     .loadsAhead = false},
    {.name = "lammps-text",
     .claims = nullptr,
     .extensions = {".lammpstrj", ".dump"},
     .splitting = &TextDumpSplitting,
     .ownSource = nullptr,
     .numberedRefusal = nullptr,
     .decoder = [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<LammpsTextDecoder>(s.DeltaT, std::nullopt, s.unwrapJumps);
     },
     // Each frame rewritten to the records frame 0 selects, for the text's
     // own record paths.
     .selecting = [](std::unique_ptr<FrameDecoder> decoder, const SeriesDescription& s,
                     const FirstFrame* frame0) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<SelectedRecordsDecoder>(std::move(decoder), s.select, s.beads, frame0);
     },
     // A frame's selected records (at most its text) and a mark per bead seen.
     .selectingBytes = [](std::uint64_t frameBytes, std::int32_t beads) -> std::uint64_t {
       return frameBytes + static_cast<std::uint64_t>(std::max(beads, 0));
     },
     .libraryBytes = 0,
     .loadsAhead = false},
};
constexpr const FrameFormat& Fallback = Formats[std::size(Formats) - 1];

std::string_view extensionOf(std::string_view name) {
  for (const std::string_view compressed : {".gz", ".zst"}) {
    if (name.ends_with(compressed)) name.remove_suffix(compressed.size());
  }
  const std::size_t dot = name.find_last_of("./");
  return dot == std::string_view::npos || name[dot] == '/' ? std::string_view() : name.substr(dot);
}

bool hasExtension(const FrameFormat& format, std::string_view extension) {
  for (const std::string_view e : format.extensions) {
    if (!e.empty() && e == extension) return true;
  }
  return false;
}

}  // namespace

const FrameFormat& frameFormatOf(const SeriesDescription& series, std::string_view firstBytes,
                                 const std::string& firstFile) {
  for (const FrameFormat& format : Formats) {
    if (format.name == series.format) return format;
  }
  // Two formats may claim the same bytes (netCDF-4 is HDF5, as H5MD is):
  // the name's extension then tells them apart, else the first claims it.
  const std::string_view extension = extensionOf(firstFile);
  const FrameFormat* claimed = nullptr;
  for (const FrameFormat& format : Formats) {
    if (format.claims == nullptr || !format.claims(firstBytes)) continue;
    if (hasExtension(format, extension)) return format;
    if (claimed == nullptr) claimed = &format;
  }
  if (claimed != nullptr) return *claimed;
  for (const FrameFormat& format : Formats) {
    if (hasExtension(format, extension)) return format;
  }
  return Fallback;
}

std::string frameFormatNames() {
  std::string names;
  for (const FrameFormat& format : Formats) {
    if (!names.empty()) names += '|';
    names += format.name;
  }
  return names;
}

bool isFrameFormatName(std::string_view name) {
  for (const FrameFormat& format : Formats) {
    if (format.name == name) return true;
  }
  return false;
}

std::unique_ptr<FrameSource> oneFileSource(const FrameFormat& format, std::unique_ptr<FileBytes> file,
                                           const SeriesDescription& s) {
  if (format.splitting == nullptr) return format.ownSource(std::move(file), s);
  char magic[MagicBytes];
  const Compression compression = compressionOf(std::string_view(magic, file->peek(magic, sizeof magic)));
  if (compression == Compression::None) {
    return std::make_unique<IndexedFrames>(std::move(file), *format.splitting, s);
  }
  return std::make_unique<StreamedFrames>(std::move(file), compression, *format.splitting, s);
}

void refuseSeries(const FrameFormat& format, bool oneFile, const std::string& firstFile) {
  if (!oneFile && format.numberedRefusal != nullptr) {
    throw MsdError(ExitFailure, firstFile + ": " + format.numberedRefusal);
  }
}

std::unique_ptr<FrameDecoder> formatDecoder(const FrameFormat& format, const SeriesDescription& s,
                                            bool oneFile, const std::string& firstFile,
                                            const FirstFrame* frame0) {
  refuseSeries(format, oneFile, firstFile);
  std::unique_ptr<FrameDecoder> decoder = format.decoder(s);
  if (s.select.empty()) return decoder;
  if (format.selecting != nullptr) return format.selecting(std::move(decoder), s, frame0);
  return std::make_unique<SelectedBeadsDecoder>(std::move(decoder), s.select, s.beads, frame0,
                                                format.name);
}

std::uint64_t selectingBytes(const FrameFormat& format, std::uint64_t frameBytes, std::int32_t beads) {
  return format.selectingBytes != nullptr ? format.selectingBytes(frameBytes, beads)
                                          : selectedBeadsScratchBytes(frameBytes);
}

}  // namespace msd
