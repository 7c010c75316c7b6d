#pragma once

#include "sources/series_description.h"

namespace msd {

// Whether frame 0 of the series, read with --unwrap jumps, gives image
// counts beside its positions (FrameSummary::hasImages): the run then keeps
// them (Trajectory::keepImages) so that they count the crossings. False
// where frame 0 cannot be read: the run's own read reports it.
bool firstFrameHasImages(const SeriesDescription& series);

}  // namespace msd
