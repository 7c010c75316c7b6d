#include "input/frame_series.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/parallel_for.h"
#include "formats/frame_decoder.h"
#include "input/format_choice.h"
#include "input/frame_attempt.h"
#include "input/frame_prefetch.h"
#include "input/image_wraps.h"
#include "input/jump_unwrap.h"
#include "input/row_unwrap.h"
#include "input/series_probe.h"

namespace msd {
namespace {

struct FrameOutcome : FrameAttempt {
  bool done = false;
  FrameRow row{};  // where it was decoded
};

// Decodes a loaded frame into row k, or the sink's row (and places it
// there, unless frames are placed in order).
void decodeOne(const SeriesDescription& s, const FrameDecoder& decoder, Trajectory& trajectory,
               std::int32_t k, const std::string& text, FrameOutcome& outcome,
               const FrameRowSink* sink, unsigned worker, bool inOrder) {
  FrameRow row{};
  try {
    const std::size_t cell = trajectory.cell(k, 0);
    row = sink != nullptr ? sink->rowFor(k, worker)
                          : FrameRow{trajectory.posx.get() + cell, trajectory.posy.get() + cell,
                                     trajectory.posz.get() + cell, s.beads};
    if (sink == nullptr && trajectory.image[0]) {
      for (int a = 0; a < 3; ++a) row.image[a] = trajectory.image[a].get() + cell;
    }
  } catch (...) {
    outcome.console.clear();
    outcome.ends = true;
    outcome.error = std::current_exception();
    return;
  }
  // Types and molecules come from the first frame.
  if (k == 0) {
    row.type = trajectory.type.data();
    row.mol = trajectory.mol.data();
  }
  outcome.row = row;
  decodeFrameText(decoder, k, text, row, outcome);
  if (sink != nullptr && !outcome.ends && !inOrder) sink->placed(k, worker, outcome.summary);
}

}  // namespace

SeriesEnd readFrameSeries(const SeriesDescription& s, Trajectory& trajectory,
                          const std::function<void(std::string_view)>& console,
                          const FrameRowSink* sink) {
  // The decoder first: it refuses a series its format cannot be read in.
  const SeriesDescription asked = probed(s);
  const std::unique_ptr<FrameDecoder> decoder = chooseFrameDecoder(asked);
  const std::unique_ptr<FrameSource> source = openFrameSource(asked);
  const unsigned threads = s.threads;
  const auto frames = static_cast<std::size_t>(s.frames > 0 ? s.frames : 0);
  std::vector<FrameOutcome> outcomes(frames);
  std::vector<std::string> texts(workersFor(frames, threads));
  // Frames past the first one that ends the run are never needed.
  std::atomic<std::size_t> firstEnd{frames};
  trajectory.type.assign(static_cast<std::size_t>(s.beads), 0);
  trajectory.mol.assign(static_cast<std::size_t>(s.beads), 0);
  const auto ended = [&firstEnd](std::size_t k) {
    std::size_t seen = firstEnd.load(std::memory_order_relaxed);
    while (k < seen && !firstEnd.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
    }
  };
  // A sequential source hands out frames in order: whoever takes the lock
  // takes the next frame, whatever index parallelFor gave it.
  const bool sequential = source->sequential();
  std::mutex sourceLock;
  std::size_t nextFrame = 0;
  // The frames loaded by a thread of their own, one of the run's threads.
  std::optional<FramePrefetch> prefetch;
  if (s.loadAhead && threads > 1 && frames > 1) {
    prefetch.emplace(*source, frames, [&outcomes](std::size_t k) -> FrameAttempt& { return outcomes[k]; },
                     firstEnd, ended);
    if (!prefetch->running()) prefetch.reset();
  }
  const unsigned decoders = prefetch ? threads - 1 : threads;
  std::mutex logLock;
  std::size_t logged = 0;  // frames whose log is out, or the one that ended the run
  // Each bead's frames are unwrapped one after the other: the worker of
  // frame k takes each chunk of beads once frame k - 1 is done with it, so
  // frames follow each other through the row (decoding and placing stay
  // parallel). A chunk's count of frames done gains EndedBit once a frame
  // ends the run, which wakes the frames after it.
  const bool inOrder = sink != nullptr && sink->combinesBeads && s.unwrapJumps;
  constexpr std::size_t ChunkBeads = 1024;
  constexpr std::uint64_t EndedBit = std::uint64_t{1} << 63;
  const std::size_t chunks = inOrder ? (static_cast<std::size_t>(s.beads) + ChunkBeads - 1) / ChunkBeads : 0;
  std::vector<std::atomic<std::uint64_t>> chunkFrames(chunks);
  std::optional<RowUnwrap> rows;
  if (inOrder) rows.emplace(s.beads);
  const auto placeInOrder = [&](std::size_t k, unsigned worker) {
    FrameOutcome& outcome = outcomes[k];
    if (outcome.ends) return;
    const auto i = static_cast<std::int32_t>(k);
    std::optional<LargeJump> jump;
    for (std::size_t c = 0; c < chunks; ++c) {
      for (std::uint64_t done = chunkFrames[c].load(); (done & ~EndedBit) != k;
           done = chunkFrames[c].load()) {
        if (firstEnd.load() < k) return;
        chunkFrames[c].wait(done);
      }
      const bool counted = k > 0 && outcomes[k - 1].summary.hasImages;
      jump = firstOf(jump, rows->unwrap(i, outcome.row, outcome.summary, counted, c * ChunkBeads,
                                        ChunkBeads));
      chunkFrames[c].fetch_add(1);
      chunkFrames[c].notify_all();
    }
    if (jump) {
      outcome.ends = true;
      outcome.error = std::make_exception_ptr(MsdError(
          ExitFailure,
          largeJumpMessage(*jump, outcomes[k - 1].origin.logName, outcome.origin.logName, 0)));
      return;
    }
    try {
      sink->placed(i, worker, outcome.summary);
    } catch (...) {
      outcome.ends = true;
      outcome.error = std::current_exception();
    }
  };

  parallelFor(frames, decoders, [&](std::size_t index, unsigned worker) {
    std::string& text = texts[worker];
    std::size_t k = index;
    if (prefetch) {
      if (k > firstEnd.load(std::memory_order_relaxed) || !prefetch->take(k, text)) return;
    } else if (sequential) {
      const std::lock_guard<std::mutex> lock(sourceLock);
      k = nextFrame++;
      if (k > firstEnd.load(std::memory_order_relaxed)) return;
      // Ends the run before the stream is asked for more.
      loadFrameText(*source, static_cast<std::int32_t>(k), text, outcomes[k]);
      if (outcomes[k].ends) ended(k);
    } else {
      if (k > firstEnd.load(std::memory_order_relaxed)) return;
      loadFrameText(*source, static_cast<std::int32_t>(k), text, outcomes[k]);
    }
    FrameOutcome& outcome = outcomes[k];
    if (!outcome.ends) decodeOne(s, *decoder, trajectory, static_cast<std::int32_t>(k), text, outcome, sink,
                                   worker, inOrder);
    if (inOrder) placeInOrder(k, worker);
    if (outcome.ends) ended(k);
    if (inOrder && outcome.ends) {
      for (auto& done : chunkFrames) {
        done.fetch_or(EndedBit);
        done.notify_all();
      }
    }
    // Whoever completes the next frame in order logs it and every frame
    // after it that is already complete.
    const std::lock_guard<std::mutex> lock(logLock);
    outcome.done = true;
    while (logged < frames && outcomes[logged].done) {
      FrameOutcome& next = outcomes[logged];
      if (!next.console.empty()) console(next.console);
      if (next.ends) {
        logged = frames;  // nothing after it is logged
        break;
      }
      std::string().swap(next.console);
      ++logged;
    }
  });
  prefetch.reset();

  const std::size_t end = firstEnd.load();
  if (end == frames) {
    if (!outcomes[0].summary.hasType) trajectory.type.clear();
    if (!outcomes[0].summary.hasMol) trajectory.mol.clear();
    trajectory.time =
        seriesTimeOf(outcomes[0].summary.clock, frames > 1 ? &outcomes[1].summary.clock : nullptr);
    std::vector<FrameSummary> summaries(frames);
    for (std::size_t k = 0; k < frames; ++k) summaries[k] = outcomes[k].summary;
    trajectory.boxes = frameBoxes(summaries);
    const std::int32_t firstBead =
        sink != nullptr && sink->firstBead != nullptr ? *sink->firstBead : 0;
    const auto name = [&](std::int32_t k) { return outcomes[static_cast<std::size_t>(k)].origin.logName; };
    checkImageWraps(trajectory, summaries, threads, name, firstBead,
                    sink != nullptr ? sink->molecules : nullptr);
    if (s.unwrapJumps && !inOrder) {
      if (const auto jump = unwrapJumps(trajectory, summaries, threads)) {
        throw MsdError(ExitFailure,
                       largeJumpMessage(*jump, name(jump->frame - 1), name(jump->frame), firstBead));
      }
    }
    trajectory.boxChange = boxChange(summaries, s.unwrapJumps);
    return SeriesEnd::Complete;
  }
  if (outcomes[end].missing) return SeriesEnd::MissingFrame;
  std::rethrow_exception(outcomes[end].error);
}

}  // namespace msd
