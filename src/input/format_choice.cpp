#include "input/format_choice.h"

#include "input/frame_formats.h"
#include "input/series_probe.h"

namespace msd {

std::unique_ptr<FrameDecoder> chooseFrameDecoder(const SeriesDescription& series) {
  const std::shared_ptr<SeriesProbe> probe = probeOf(series);
  const FrameFormat& format = probe->format();
  if (series.select.empty()) {
    return formatDecoder(format, series, probe->oneFile(), probe->firstFile(), nullptr);
  }
  // A format that refuses the series says so before frame 0 is read.
  refuseSeries(format, probe->oneFile(), probe->firstFile());
  FirstFrame frame0;
  const bool there = probe->firstFrame().load(0, frame0.origin, frame0.bytes);
  return formatDecoder(format, series, probe->oneFile(), probe->firstFile(), there ? &frame0 : nullptr);
}

}  // namespace msd
