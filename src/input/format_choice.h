#pragma once

#include <memory>

#include "formats/frame_decoder.h"
#include "sources/series_description.h"

namespace msd {

// The decoder of a series' frames, chosen once per series, here and
// nowhere else: by the first bytes of the file holding frame 0
// (decompressed), then by that file's name extension (after .gz or .zst);
// a file that neither tells of, or that cannot be read (its source then
// reports why), is LAMMPS text. series.format, when given, names the
// format instead.
std::unique_ptr<FrameDecoder> chooseFrameDecoder(const SeriesDescription& series);

// The name of the format chooseFrameDecoder takes for series, for a source
// that reads the file itself (a library's format).
std::string_view frameFormatName(const SeriesDescription& series);

// The names --format takes, separated by '|': "lammps-text|lammps-binary".
std::string frameFormatNames();

}  // namespace msd
