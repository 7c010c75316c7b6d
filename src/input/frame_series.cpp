#include "input/frame_series.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/parallel_for.h"
#include "input/frame_reader.h"
#include "input/frame_source.h"
#include "input/image_wraps.h"

namespace msd {
namespace {

struct FrameOutcome {
  bool done = false;
  bool ends = false;  // the run stops at this frame
  bool missing = false;
  FrameOrigin origin;
  std::string console;
  std::exception_ptr error;
  FrameSummary summary;
};

// Loads frame k and logs its name; a frame that is not there logs so.
// Failures keep exactly the log a serial run shows.
void loadOne(FrameSource& source, std::int32_t k, std::string& text, FrameOutcome& outcome) {
  const auto logName = [&outcome] {
    if (!outcome.origin.logName.empty()) outcome.console = outcome.origin.logName + '\n';
  };
  try {
    const bool present = source.load(k, outcome.origin, text);
    logName();
    if (!present) {
      outcome.console += "file " + outcome.origin.fileName + " is not there\n";
      outcome.ends = outcome.missing = true;
    }
  } catch (const MsdError&) {
    logName();
    outcome.ends = true;
    outcome.error = std::current_exception();
  } catch (...) {
    outcome.ends = true;
    outcome.error = std::current_exception();
  }
}

// Parses a loaded frame into row k and appends its echo to the log.
void parseOne(const RunParameters& p, Trajectory& trajectory, std::int32_t k,
              const std::string& text, FrameOutcome& outcome, const FrameRowSink* sink,
              unsigned worker) {
  std::string& console = outcome.console;
  const std::size_t logged = console.size();
  try {
    const std::size_t row = trajectory.cell(k, 0);
    FrameRow target = sink != nullptr
                          ? sink->rowFor(k, worker)
                          : FrameRow{trajectory.posx.get() + row, trajectory.posy.get() + row,
                                     trajectory.posz.get() + row, p.Nbeads};
    // Types and molecules come from the first frame.
    if (k == 0) {
      target.type = trajectory.type.data();
      target.mol = trajectory.mol.data();
    }
    outcome.summary = readFrame(text, outcome.origin.fileName, outcome.origin.firstLine, k,
                                p.DeltaT, target, console);
    if (sink != nullptr) sink->placed(k, worker);
  } catch (const MsdError&) {
    // A rejected frame shows its name but none of its echo.
    console.resize(logged);
    outcome.ends = true;
    outcome.error = std::current_exception();
  } catch (...) {
    console.clear();
    outcome.ends = true;
    outcome.error = std::current_exception();
  }
}

}  // namespace

SeriesEnd readFrameSeries(const RunParameters& p, Trajectory& trajectory, unsigned threads,
                          const std::function<void(std::string_view)>& console,
                          const FrameRowSink* sink) {
  const std::unique_ptr<FrameSource> source = openFrameSource(p);
  const auto frames = static_cast<std::size_t>(p.Kmax > 0 ? p.Kmax : 0);
  std::vector<FrameOutcome> outcomes(frames);
  std::vector<std::string> texts(workersFor(frames, threads));
  // Frames past the first one that ends the run are never needed.
  std::atomic<std::size_t> firstEnd{frames};
  trajectory.type.assign(static_cast<std::size_t>(p.Nbeads), 0);
  trajectory.mol.assign(static_cast<std::size_t>(p.Nbeads), 0);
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
  std::mutex logLock;
  std::size_t logged = 0;  // frames whose log is out, or the one that ended the run

  parallelFor(frames, threads, [&](std::size_t index, unsigned worker) {
    std::string& text = texts[worker];
    std::size_t k = index;
    if (sequential) {
      const std::lock_guard<std::mutex> lock(sourceLock);
      k = nextFrame++;
      if (k > firstEnd.load(std::memory_order_relaxed)) return;
      // Ends the run before the stream is asked for more.
      loadOne(*source, static_cast<std::int32_t>(k), text, outcomes[k]);
      if (outcomes[k].ends) ended(k);
    } else {
      if (k > firstEnd.load(std::memory_order_relaxed)) return;
      loadOne(*source, static_cast<std::int32_t>(k), text, outcomes[k]);
    }
    FrameOutcome& outcome = outcomes[k];
    if (!outcome.ends) parseOne(p, trajectory, static_cast<std::int32_t>(k), text, outcome, sink, worker);
    if (outcome.ends) ended(k);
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

  const std::size_t end = firstEnd.load();
  if (end == frames) {
    if (!outcomes[0].summary.hasType) trajectory.type.clear();
    if (!outcomes[0].summary.hasMol) trajectory.mol.clear();
    std::vector<FrameSummary> summaries(frames);
    for (std::size_t k = 0; k < frames; ++k) summaries[k] = outcomes[k].summary;
    checkImageWraps(
        trajectory, summaries, threads,
        [&](std::int32_t k) { return outcomes[static_cast<std::size_t>(k)].origin.logName; },
        sink != nullptr && sink->firstBead != nullptr ? *sink->firstBead : 0);
    return SeriesEnd::Complete;
  }
  if (outcomes[end].missing) return SeriesEnd::MissingFrame;
  std::rethrow_exception(outcomes[end].error);
}

}  // namespace msd
