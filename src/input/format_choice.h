#pragma once

#include <memory>

#include "formats/frame_decoder.h"
#include "sources/series_description.h"

namespace msd {

// The decoder of a series' frames, of the format its probe tells
// (input/series_probe.h), with --select's wrapped around it when given.
std::unique_ptr<FrameDecoder> chooseFrameDecoder(const SeriesDescription& series);

}  // namespace msd
