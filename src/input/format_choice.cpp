#include "input/format_choice.h"

#include <array>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "formats/dcd/dcd_decoder.h"
#include "formats/h5md/h5md_decoder.h"
#include "formats/lammps_binary/lammps_binary_decoder.h"
#include "formats/lammps_text/lammps_text_decoder.h"
#include "formats/lammps_text/selected_records.h"
#include "formats/netcdf/netcdf_decoder.h"
#include "formats/selected_beads.h"
#include "sources/frame_format.h"
#include "sources/frame_source.h"

namespace msd {
namespace {

struct FormatDecoder {
  std::string_view name;  // as frameFormatName tells it
  std::unique_ptr<FrameDecoder> (*decoder)(const SeriesDescription& series);
};

// A new format: its decoder in src/formats/, a line here and one in
// sources/frame_format.cpp.
const FormatDecoder Decoders[] = {
    {"dcd",
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<DcdDecoder>(s.DeltaT, s.unwrapJumps);
     }},
    {"h5md",
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<H5mdDecoder>(s.DeltaT, s.unwrapJumps);
     }},
    {"lammps-binary",
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<LammpsBinaryDecoder>(s.DeltaT, s.unwrapJumps);
     }},
    {"netcdf",
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       if (firstFrameFile(s) != s.datain) {
         throw MsdError(ExitFailure, firstFrameFile(s) +
                                         ": NetCDF files of one frame each are not read; dump "
                                         "every frame into one file (no * in its name)");
       }
       return std::make_unique<NetcdfDecoder>(s.DeltaT, s.unwrapJumps);
     }},
    {"lammps-text",
     [](const SeriesDescription& s) -> std::unique_ptr<FrameDecoder> {
       return std::make_unique<LammpsTextDecoder>(s.DeltaT, std::nullopt, s.unwrapJumps);
     }},
};

}  // namespace

std::unique_ptr<FrameDecoder> chooseFrameDecoder(const SeriesDescription& series) {
  const std::string_view name = frameFormatName(series);
  const FormatDecoder* chosen = &Decoders[std::size(Decoders) - 1];
  for (const FormatDecoder& d : Decoders) {
    if (d.name == name) chosen = &d;
  }
  std::unique_ptr<FrameDecoder> decoder = chosen->decoder(series);
  if (series.select.empty()) return decoder;
  FirstFrame frame0;
  const bool there = openFrameSource(series)->load(0, frame0.origin, frame0.bytes);
  const FirstFrame* first = there ? &frame0 : nullptr;
  if (name == "lammps-text") {
    return std::make_unique<SelectedRecordsDecoder>(std::move(decoder), series.select, series.beads, first);
  }
  return std::make_unique<SelectedBeadsDecoder>(std::move(decoder), series.select, series.beads, first, name);
}

}  // namespace msd
