#pragma once

#include <string>
#include <string_view>

#include "sources/series_description.h"

namespace msd {

// The format of a series' frames, told once per series, here and nowhere
// else: series.format when given; else by the first bytes of the file
// holding frame 0 (decompressed), two formats claiming the same bytes told
// apart by that file's name extension (after .gz or .zst); else by the
// extension alone; else (also for a file that cannot be read: its source
// then reports why) "lammps-text".
std::string_view frameFormatName(const SeriesDescription& series);

// The names --format takes, separated by '|': "dcd|h5md|...".
std::string frameFormatNames();

}  // namespace msd
