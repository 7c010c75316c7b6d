#include "sources/frame_format.h"

#include <array>

#include "formats/dcd/dcd_layout.h"
#include "formats/h5md/h5md_decoder.h"
#include "formats/lammps_binary/lammps_binary_decoder.h"
#include "formats/netcdf/netcdf_frame.h"
#include "sources/frame_file.h"
#include "sources/frame_source.h"

namespace msd {
namespace {

struct FrameFormat {
  std::string_view name;  // what a --format option names it by
  // Whether a file's first bytes are this format's; null for a format
  // without magic bytes.
  bool (*claims)(std::string_view firstBytes);
  std::array<std::string_view, 2> extensions;  // empty entries unused
};

// Enough for every format's magic bytes.
constexpr std::size_t LeadingBytes = 16;

// A new format: a line here, its decoder in src/formats/ and its line in
// input/format_choice.cpp. Text has no magic bytes, so it comes last and
// takes what no other format claims.
constexpr FrameFormat Formats[] = {
    {"dcd", claimsDcd, {".dcd", ""}},
    {"h5md", claimsH5md, {".h5", ".h5md"}},
    {"lammps-binary", claimsLammpsBinary, {".bin", ""}},
    {"netcdf", claimsNetcdf, {".nc", ""}},
    {"lammps-text", nullptr, {".lammpstrj", ".dump"}},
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

const FrameFormat& formatOf(std::string_view firstBytes, std::string_view fileName) {
  // Two formats may claim the same bytes (netCDF-4 is HDF5, as H5MD is):
  // the name's extension then tells them apart, else the first claims it.
  const std::string_view extension = extensionOf(fileName);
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

}  // namespace

std::string_view frameFormatName(const SeriesDescription& series) {
  for (const FrameFormat& format : Formats) {
    if (format.name == series.format) return format.name;
  }
  const std::string file = firstFrameFile(series);
  return formatOf(leadingBytes(file, LeadingBytes), file).name;
}

std::string frameFormatNames() {
  std::string names;
  for (const FrameFormat& format : Formats) {
    if (!names.empty()) names += '|';
    names += format.name;
  }
  return names;
}

}  // namespace msd
