#include "input/frame_series.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/parallel_for.h"
#include "input/frame_file.h"
#include "input/frame_name.h"
#include "input/frame_reader.h"
#include "input/image_wraps.h"

namespace msd {
namespace {

struct FrameOutcome {
  bool done = false;
  bool ends = false;  // the run stops at this frame
  bool missing = false;
  std::string console;
  std::exception_ptr error;
  FrameSummary summary;
};

// What the serial loop does with frame k: load it, log its name, parse it,
// log its echo. Failures keep exactly the log a serial run shows.
void readOne(const RunParameters& p, Trajectory& trajectory, std::int32_t k, std::string& text,
             FrameOutcome& outcome) {
  const std::string name = frameFileName(p.framePrefix, k, p.DeltaT);
  std::string& console = outcome.console;
  console = name;
  console += '\n';
  try {
    const bool opened = loadFrameFile(name, text);
    if (!opened) {
      console += "file " + name + " is not there\n";
      outcome.ends = outcome.missing = true;
      return;
    }
    const std::size_t row = trajectory.cell(k, 0);
    try {
      // Types and molecules come from the first frame.
      outcome.summary = readFrame(
          text, name, 1, k, p.DeltaT,
          FrameRow{trajectory.posx.get() + row, trajectory.posy.get() + row,
                   trajectory.posz.get() + row, p.Nbeads, k == 0 ? trajectory.type.data() : nullptr,
                   k == 0 ? trajectory.mol.data() : nullptr},
          console);
    } catch (const MsdError&) {
      // A rejected frame shows its name but none of its echo.
      console.resize(name.size() + 1);
      throw;
    }
  } catch (const MsdError&) {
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
                          const std::function<void(std::string_view)>& console) {
  const auto frames = static_cast<std::size_t>(p.Kmax > 0 ? p.Kmax : 0);
  std::vector<FrameOutcome> outcomes(frames);
  std::vector<std::string> texts(workersFor(frames, threads));
  // Frames past the first one that ends the run are never needed.
  std::atomic<std::size_t> firstEnd{frames};
  trajectory.type.assign(static_cast<std::size_t>(p.Nbeads), 0);
  trajectory.mol.assign(static_cast<std::size_t>(p.Nbeads), 0);
  std::mutex logLock;
  std::size_t logged = 0;  // frames whose log is out, or the one that ended the run

  parallelFor(frames, threads, [&](std::size_t k, unsigned worker) {
    if (k > firstEnd.load(std::memory_order_relaxed)) return;
    FrameOutcome& outcome = outcomes[k];
    readOne(p, trajectory, static_cast<std::int32_t>(k), texts[worker], outcome);
    if (outcome.ends) {
      std::size_t seen = firstEnd.load(std::memory_order_relaxed);
      while (k < seen && !firstEnd.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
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

  const std::size_t end = firstEnd.load();
  if (end == frames) {
    if (!outcomes[0].summary.hasType) trajectory.type.clear();
    if (!outcomes[0].summary.hasMol) trajectory.mol.clear();
    std::vector<FrameSummary> summaries(frames);
    for (std::size_t k = 0; k < frames; ++k) summaries[k] = outcomes[k].summary;
    checkImageWraps(trajectory, summaries, threads, [&](std::int32_t k) {
      return frameFileName(p.framePrefix, k, p.DeltaT);
    });
    return SeriesEnd::Complete;
  }
  if (outcomes[end].missing) return SeriesEnd::MissingFrame;
  std::rethrow_exception(outcomes[end].error);
}

}  // namespace msd
