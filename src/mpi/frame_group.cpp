/*
 * Reads one rank's run of frames in parallel and turns each into a row of cells plus an outcome. A
 * frame's text is loaded into its worker's buffer, decoded into its row, and its log, summary or
 * failure is packed as a FrameOutcome. Sequential sources carry state from call to call, the next
 * frame and the first failure, so groups must be read in ascending order.
 */
#include "mpi/frame_group.h"

#include <mutex>

#include "common/errors.h"
#include "common/parallel_for.h"
#include "input/format_choice.h"
#include "input/frame_attempt.h"
#include "input/series_probe.h"
#include "mpi/rank_failure.h"

namespace msd {
namespace {

// Moves the console text out, so the attempt is spent afterwards. Missing is tested before ends,
// which keeps an absent frame distinct from a failed one.
FrameOutcome outcomeOf(FrameAttempt& attempt) {
  FrameOutcome outcome;
  outcome.console = std::move(attempt.console);
  outcome.logName = attempt.origin.logName;
  outcome.summary = attempt.summary;
  if (attempt.missing) {
    outcome.kind = FrameOutcome::Missing;
  } else if (attempt.ends) {
    const RunStopped stop = stopFor(attempt.error);
    outcome.kind = FrameOutcome::Failed;
    outcome.status = stop.status();
    outcome.message = stop.what();
  }
  return outcome;
}

}  // namespace

// The decoder choice and the source both use series_, so it must be initialised before them; its
// probe is then shared by both.
FrameGroupReader::FrameGroupReader(const SeriesDescription& series)
    : series_(probed(series)), decoder_(chooseFrameDecoder(series_)), source_(openFrameSource(series_)) {}

void FrameGroupReader::read(std::int32_t first, unsigned threads, std::vector<FrameRowCells>& rows,
                            std::vector<FrameOutcome>& outcomes) {
  const std::size_t count = rows.size();
  outcomes.assign(count, FrameOutcome{});
  if (texts_.size() < workersFor(count, threads)) texts_.resize(workersFor(count, threads));
  const bool sequential = source_->sequential();
  const bool firstFrame = first == 0 && count > 0;
  if (keepMols_) rowMols_.resize(count);
  if (keepImages_) rowImages_.resize(count);
  if (firstFrame) {
    type_.assign(static_cast<std::size_t>(series_.beads), 0);
    mol_.assign(static_cast<std::size_t>(series_.beads), 0);
  }
  // The frames before this group that other ranks read: decompressed and
  // passed over. A failure among them is theirs to report, and comes
  // before any of ours.
  while (sequential && count > 0 && next_ < first && broken_.kind == FrameOutcome::Read) {
    // With 2 ranks of 4 frames, rank 1 reads 4 to 7, then skips 8 to 11 before reading 12.
    FrameAttempt skipped;
    loadFrameText(*source_, next_++, texts_[0], skipped);
    if (skipped.ends) {
      broken_ = outcomeOf(skipped);
      broken_.console.clear();
    }
  }
  std::mutex streamLock;
  std::size_t taken = 0;
  parallelFor(count, threads, [&](std::size_t index, unsigned worker) {
    std::string& text = texts_[worker];
    FrameAttempt attempt;
    std::size_t i = index;
    if (sequential) {
      // Whoever takes the lock takes the stream's next frame.
      const std::lock_guard<std::mutex> lock(streamLock);
      // The stream decides the frame, not index: with first 8, the third taker gets i = 2, frame
      // 10. Decoding runs after the lock is released.
      i = taken++;
      if (broken_.kind != FrameOutcome::Read) {
        outcomes[i] = broken_;
        return;
      }
      loadFrameText(*source_, first + static_cast<std::int32_t>(i), text, attempt);
      if (attempt.ends) {
        broken_ = outcomeOf(attempt);
        outcomes[i] = broken_;
        // Later frames repeat this failure, but its log must appear only once.
        broken_.console.clear();
        return;
      }
    } else {
      loadFrameText(*source_, first + static_cast<std::int32_t>(i), text, attempt);
    }
    if (!attempt.ends) {
      const auto beads = static_cast<std::size_t>(series_.beads);
      try {
        rows[i].resize(3 * beads);
        FrameRow row{rows[i].data(), rows[i].data() + beads, rows[i].data() + 2 * beads, series_.beads};
        // Types and molecules come from the first frame.
        if (firstFrame && i == 0) {
          row.type = type_.data();
          row.mol = mol_.data();
        } else if (keepMols_) {
          // Frame 0's molecules go to mol_ instead, leaving its rowMols_ entry unfilled.
          rowMols_[i].assign(beads, 0);
          row.mol = rowMols_[i].data();
        }
        if (keepImages_) {
          rowImages_[i].resize(3 * beads);
          for (std::size_t a = 0; a < 3; ++a) row.image[a] = rowImages_[i].data() + a * beads;
        }
        decodeFrameText(*decoder_, first + static_cast<std::int32_t>(i), text, row, attempt);
      } catch (...) {
        attempt.console.clear();
        attempt.ends = true;
        attempt.error = std::current_exception();
      }
    }
    outcomes[i] = outcomeOf(attempt);
  });
  if (sequential) next_ = first + static_cast<std::int32_t>(count);
  if (firstFrame) {
    // Empty, rather than all zeros, means frame 0 had no such column.
    if (!outcomes[0].summary.hasType) type_.clear();
    if (!outcomes[0].summary.hasMol) mol_.clear();
  }
}

}  // namespace msd
