#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/trajectory.h"
#include "output/atomic_file.h"
#include "pipeline/pass_positions.h"
#include "pipeline/placement.h"

namespace msd {

// What the memory plan and the analyses are sized by.
struct RunShape {
  std::int32_t frames = 0;
  std::int32_t runBeads = 0;    // every bead of the run
  std::int32_t shareBeads = 0;  // the beads this placement computes
  std::int32_t shareFirst = 0;  // the run's column of the share's first
  std::int32_t lags = 0;        // rows of the table
  unsigned workers = 1;         // threads reading, computing and formatting at once
  bool alone = true;            // this placement computes every bead
  bool writer = true;           // this placement writes the outputs
  bool files = true;            // writer: as files; else handed to the run's output (RunOutput)
  std::int32_t gatheredRows = 0; // writer: the most whole rows it gathers at once from the shares
  const FirstFrameKinds* givenKinds = nullptr;  // Placement::givenKinds
};

// The bytes an analysis keeps, for the memory plan. Counted as wide
// integers: a run too large must fail with its figures, not wrap.
struct AnalysisBytes {
  unsigned __int128 kept = 0;       // for the whole run
  unsigned __int128 perBead = 0;    // per bead of the block being computed
  unsigned __int128 perWorker = 0;  // per thread while computing
  unsigned __int128 writing = 0;    // while the outputs are written (the positions are freed by then)

  AnalysisBytes& operator+=(const AnalysisBytes& o) {
    kept += o.kept;
    perBead += o.perBead;
    perWorker += o.perWorker;
    writing += o.writing;
    return *this;
  }
};

struct BlockPlan;
struct RunOutput;

// What the analyses leave for those after them and for the end of the log.
struct RunResults {
  const MsdStore* msd = nullptr;     // writer: every bead's MSD (or only the mean, mean-only)
  const Trajectory* kinds = nullptr; // writer: every bead's type and molecule from frame 0
  const std::vector<double>* blockSums = nullptr;  // writer, --fit-method blocks: [block x lag]
  const BlockPlan* blockPlan = nullptr;
  std::string consoleTail;           // the log's last line (the fit's)
  std::string warning;               // for standard error, after the log
  // What analyses before the fit's report add to it: lines after its
  // console line, warnings after its own, and objects of its JSON (key,
  // JSON text).
  std::string consoleAfterFit;
  std::string warningAfterFit;
  std::vector<std::pair<std::string, std::string>> jsonObjects;
};

// One analysis of a run, with a fixed life: sized for the plan, started
// once the plan is made (its output files created on the writer, so that a
// folder that cannot take them fails before any frame is read), fed every
// block of beads of every pass in bead order, reduced (its partial results
// meet over the placements in a fixed order), then written by the writer. The pipeline runs a list of them and knows none by name.
class Analysis {
 public:
  virtual ~Analysis() = default;

  virtual AnalysisBytes bytes(const RunShape& shape) const = 0;

  virtual void start(const RunShape& shape, const std::vector<std::int32_t>& lags,
                     std::int32_t blockBeads) = 0;

  // Whether accumulate reads the store's layout (block.rows()), not only
  // the view: a placement that reads positions in place then copies them.
  virtual bool readsRows() const { return false; }

  // `block` holds the positions of the share's beads firstColumn to
  // firstColumn + block.beads() - 1. `done` counts beads, for a progress line.
  virtual void accumulate(const PassPositions&, std::int32_t /*firstColumn*/, unsigned /*threads*/,
                          std::atomic<std::uint64_t>* /*done*/) {}

  // Once every pass is done: the partial results of the blocks and of the
  // placements meet, in an order that keeps every sum's order.
  virtual void reduce(Placement&) {}

  // The timer's name for the writing.
  virtual const char* phase() const = 0;

  // Writes the outputs on the writer; `rowsOut` counts the table's rows
  // written, for a progress line.
  virtual void write(Placement& placement, RunResults& results,
                     std::atomic<std::uint64_t>* rowsOut) = 0;

  // The writer's files, committed together when every analysis finished.
  virtual std::vector<AtomicFile*> files() = 0;

  // In place of write, when the run hands its results to a caller (shape.files
  // false): the results as the written tables would give them, as values.
  virtual void hand(RunOutput& output, RunResults& results) = 0;
};

}  // namespace msd
