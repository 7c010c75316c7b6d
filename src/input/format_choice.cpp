#include "input/format_choice.h"

#include <array>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "formats/dcd/dcd_decoder.h"
#include "formats/dcd/dcd_layout.h"
#include "formats/lammps_binary/lammps_binary_decoder.h"
#include "formats/lammps_text/lammps_text_decoder.h"
#include "formats/lammps_text/selected_records.h"
#include "formats/netcdf/netcdf_decoder.h"
#include "formats/netcdf/netcdf_frame.h"
#include "formats/selected_beads.h"
#include "sources/frame_file.h"
#include "sources/frame_source.h"

namespace msd {
namespace {

struct FrameFormat {
  std::string_view name;  // what a --format option would name it by
  // Whether a file's first bytes are this format's; null for a format
  // without magic bytes.
  bool (*claims)(std::string_view firstBytes);
  std::array<std::string_view, 2> extensions;  // empty entries unused
  std::unique_ptr<FrameDecoder> (*decoder)(const SeriesDescription& series);
};

// Enough for every format's magic bytes.
constexpr std::size_t LeadingBytes = 16;

// A new format: its decoder in src/formats/, and a line here. Text has no
// magic bytes, so it comes last and takes what no other format claims.
const FrameFormat Formats[] = {
    {"dcd", claimsDcd, {".dcd", ""},
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<DcdDecoder>(s.DeltaT, s.unwrapJumps);
     }},
    {"lammps-binary", claimsLammpsBinary, {".bin", ""},
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<LammpsBinaryDecoder>(s.DeltaT, s.unwrapJumps);
     }},
    {"netcdf", claimsNetcdf, {".nc", ""},
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       if (firstFrameFile(s) != s.datain) {
         throw MsdError(ExitFailure, firstFrameFile(s) +
                                         ": NetCDF files of one frame each are not read; dump "
                                         "every frame into one file (no * in its name)");
       }
       return std::make_unique<NetcdfDecoder>(s.DeltaT, s.unwrapJumps);
     }},
    {"lammps-text", nullptr, {".lammpstrj", ".dump"},
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<LammpsTextDecoder>(s.DeltaT, std::nullopt, s.unwrapJumps);
     }},
};
const FrameFormat& Fallback = Formats[std::size(Formats) - 1];

std::string_view extensionOf(std::string_view name) {
  for (const std::string_view compressed : {".gz", ".zst"}) {
    if (name.ends_with(compressed)) name.remove_suffix(compressed.size());
  }
  const std::size_t dot = name.find_last_of("./");
  return dot == std::string_view::npos || name[dot] == '/' ? std::string_view() : name.substr(dot);
}

const FrameFormat& formatOf(std::string_view firstBytes, std::string_view fileName) {
  for (const FrameFormat& format : Formats) {
    if (format.claims != nullptr && format.claims(firstBytes)) return format;
  }
  const std::string_view extension = extensionOf(fileName);
  for (const FrameFormat& format : Formats) {
    for (const std::string_view e : format.extensions) {
      if (!e.empty() && e == extension) return format;
    }
  }
  return Fallback;
}

const FrameFormat& chosenFormat(const SeriesDescription& series) {
  for (const FrameFormat& format : Formats) {
    if (format.name == series.format) return format;
  }
  const std::string file = firstFrameFile(series);
  return formatOf(leadingBytes(file, LeadingBytes), file);
}

}  // namespace

std::unique_ptr<FrameDecoder> chooseFrameDecoder(const SeriesDescription& series) {
  const FrameFormat& format = chosenFormat(series);
  std::unique_ptr<FrameDecoder> decoder = format.decoder(series);
  if (series.select.empty()) return decoder;
  if (&format == &Fallback) return std::make_unique<SelectedRecordsDecoder>(std::move(decoder), series);
  return std::make_unique<SelectedBeadsDecoder>(std::move(decoder), series, format.name);
}

std::string_view frameFormatName(const SeriesDescription& series) {
  return chosenFormat(series).name;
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
