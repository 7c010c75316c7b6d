#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bead_share.h"
#include "common/run_parameters.h"
#include "common/trajectory.h"
#include "pipeline/pass_positions.h"

namespace msd {

class Displacement;
struct FirstFrameKinds;
class SeriesProbe;

// Each frame's console log, in frame order, as one piece per frame.
using FrameLog = std::function<void(std::string_view)>;

// Where a run's work is done: one process, or each of several MPI ranks.
// The pipeline's phases are the same everywhere; a placement answers what
// differs: the threads, the beads computed here, how a pass over the frames
// is read, how partial results meet, and who writes.
class Placement {
 public:
  virtual ~Placement() = default;

  virtual unsigned threads() const = 0;

  // What the passes read, when not each bead as it is (--com,
  // --remove-drift): its columns are then the run's, and every pass hands
  // it each frame's whole row. Set before passes().
  virtual void setDisplacement(Displacement* displacement) = 0;

  // Whether the positions come from frames: false for a placement that
  // holds them already (a caller's array), which has no frame files to size
  // or probe and no first frame's name to log.
  virtual bool readsFrames() const { return true; }

  // What is displaced, when this placement knows the kinds frame 0 would
  // give (a caller's arrays); null: made from frame 0.
  virtual std::unique_ptr<Displacement> givenDisplacement(const RunParameters& parameters);
  // Those kinds (with charges and masses where the caller gave them), or null.
  virtual const FirstFrameKinds* givenKinds() const { return nullptr; }

  // The positions of the pass that readPass gave as `block` (read into
  // `trajectory`), as the analyses are handed them.
  virtual PassPositions positionsOf(const Trajectory& trajectory, const BeadShare&) const {
    return PassPositions(trajectory);
  }

  // Some analysis reads the store's layout (Analysis::readsRows): a
  // placement that hands a view may read narrower passes, to bound the copy.
  void rowsRead() { rowsRead_ = true; }

  // Whether this placement writes the console log and the outputs.
  virtual bool writes() const = 0;

  // The frames' image counts are read with the positions (--unwrap jumps
  // with counts in frame 0): the passes hand them to the trajectory's image
  // stores, or with a displacement to the unwrapping of its rows, and
  // readingBytes counts them. Set before readingBytes.
  void keepImages() { imagesKept_ = true; }

  // The frames may be loaded by a thread of their own, a few ahead of the
  // decoding (FrameFormat::loadsAhead), as the memory plan grants it: one process,
  // one pass.
  void loadFramesAhead() { framesAhead_ = true; }

  // What the run asked of the series' files: the passes read with it.
  void useProbe(std::shared_ptr<SeriesProbe> probe) { probe_ = std::move(probe); }
  // The beads computed here, among the run's; every bead when alone().
  virtual BeadShare share() const = 0;
  virtual bool alone() const = 0;

  // The memory this placement may take when no --memory-limit is given.
  virtual std::uint64_t defaultMemoryLimit() const = 0;

  // Whether a progress line may be shown at all.
  virtual bool mayShowProgress() const = 0;

  // What reading a pass holds beyond each worker's frame text, for a plan
  // within `limit`: full frame rows held in every pass (passRows), and
  // those held only when the beads are read in blocks (blockRows).
  struct ReadingBytes {
    unsigned __int128 passRows = 0;
    unsigned __int128 blockRows = 0;
    unsigned __int128 fixed = 0;  // held in every phase (a library's own buffers)
  };
  virtual ReadingBytes readingBytes(std::uint64_t limit, std::uint64_t frameBytes) = 0;

  // Runs `work` here; when any placement's work failed, every placement
  // throws the same failure, so none goes on to a step another will not
  // reach.
  virtual void step(const std::function<void()>& work) = 0;

  // Passes over the frames, when each placement reads at most `blockBeads`
  // of its share per pass: the most that any placement needs.
  virtual std::int32_t passes(std::int32_t blockBeads) = 0;

  // Reads frames 0 to frames - 1 of pass `pass`, this placement's block of
  // blockBeads beads (those after `pass` earlier blocks of its share, fewer
  // or none at the share's end) into `trajectory` (trajectory.beads set
  // here). The first pass logs each frame to `log` on the writer, exactly
  // as a serial read would, and fills `kinds` there with every bead's type
  // and molecule from frame 0; later passes call `log` with empty text, to
  // count. Returns the block, or nothing when the log told a missing frame
  // (the run then ends with status 1); throws where a read fails.
  virtual std::optional<BeadShare> readPass(std::int32_t pass, std::int32_t blockBeads,
                                            Trajectory& trajectory, const FrameLog& log,
                                            Trajectory& kinds) = 0;

  // Every row's sum over every bead of the run, in bead order, on the
  // writer (empty elsewhere): `share` holds this placement's columns, and
  // share.msd its own sums in bead order, which are the run's when alone().
  virtual std::vector<double> sumInBeadOrder(const MsdStore& share) = 0;

  // The most whole rows of `rows` the writer holds at once in gatherRows
  // (besides its own store): 0 alone.
  virtual std::int32_t gatheredRows(std::int32_t rows) const = 0;

  // Hands the writer the run's rows of `share` (a column per bead of this
  // placement's share) as whole rows, a column per bead of the run, batch
  // by batch in row order: atWriter(rows, firstRow), with rows.msd holding
  // sums[firstRow...]. Alone, `share` itself is the one batch. Every
  // placement takes part in every batch even after atWriter failed; the
  // failure is thrown at the end.
  virtual void gatherRows(const MsdStore& share, const std::vector<double>& sums,
                          const std::function<void(const MsdStore& rows, std::size_t firstRow)>&
                              atWriter) = 0;

 protected:
  bool imagesKept_ = false;
  bool framesAhead_ = false;
  bool rowsRead_ = false;
  std::shared_ptr<SeriesProbe> probe_;
};

}  // namespace msd
