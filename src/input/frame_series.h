#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "common/trajectory.h"
#include "formats/frame_row.h"
#include "sources/series_description.h"

namespace msd {

// Where each frame's row goes when not into row k of the trajectory (a
// block of the beads, say): rowFor(k, worker) gives the row the reader
// fills, and placed(k, worker, frame) is called once frame k is in it (frame
// its summary), on the
// same worker, before that worker reads another frame.
struct FrameRowSink {
  std::function<FrameRow(std::int32_t k, unsigned worker)> rowFor;
  std::function<void(std::int32_t k, unsigned worker, const FrameSummary& frame)> placed;
  // Where the trajectory's columns start among the run's, for messages;
  // with molecules, the run's columns are the centres of those molecules.
  const std::int32_t* firstBead = nullptr;
  const std::vector<std::int64_t>* molecules = nullptr;
  // The rows are whole and placed combines their beads (centres, drift):
  // with --unwrap jumps each row is then unwrapped (RowUnwrap) before it is
  // placed, so placed is called in frame order, one frame at a time, and the
  // trajectory is taken as unwrapped.
  bool combinesBeads = false;
};

// How a frame series read ended.
enum class SeriesEnd { Complete, MissingFrame };

// Reads the series' frames into the trajectory (or the sink's rows) from
// the source datain names (openFrameSource), with the decoder chosen for
// it (chooseFrameDecoder), up to series.threads of them at once
// (a streamed source hands them out in order while they are parsed in
// parallel), and hands each frame's console log (its name, then its header
// echo) to `console` in frame order, as one piece per frame. The run ends where a
// serial read would end, with the same log: at the first missing frame, in
// frame order, its name and "file NAME is not there" are logged and
// MissingFrame is returned; at the first frame that cannot be read or
// parsed, what a serial read logs (the name, for a rejected frame) is logged
// and its MsdError is rethrown. Nothing of any later frame is logged. A
// source that fails when opened (a one-file dump's steps) throws before
// anything is logged. `console` is called by one thread at a time.
SeriesEnd readFrameSeries(const SeriesDescription& series, Trajectory& trajectory,
                          const std::function<void(std::string_view)>& console,
                          const FrameRowSink* sink = nullptr);

}  // namespace msd
