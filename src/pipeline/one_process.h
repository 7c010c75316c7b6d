#pragma once

#include "common/run_parameters.h"
#include "formats/frame_row.h"
#include "pipeline/placement.h"
#include "sources/series_description.h"

namespace msd {

// The whole run in this process, on its threads (MSD_THREADS, else every
// hardware thread). A pass of a run in bead blocks parses whole frames and
// keeps its block's columns.
class OneProcess : public Placement {
 public:
  // Throws MsdError (status 2) for a bad MSD_THREADS.
  explicit OneProcess(const RunParameters& parameters);
  // On `threads` threads, whatever MSD_THREADS says (a caller's own count).
  OneProcess(const RunParameters& parameters, unsigned threads);

  unsigned threads() const override { return threads_; }
  bool writes() const override { return true; }
  void setDisplacement(Displacement* displacement) override { displacement_ = displacement; }
  BeadShare share() const override { return BeadShare{0, columns()}; }
  bool alone() const override { return true; }
  std::uint64_t defaultMemoryLimit() const override;
  bool mayShowProgress() const override { return true; }
  ReadingBytes readingBytes(std::uint64_t limit, std::uint64_t frameBytes) override;
  void step(const std::function<void()>& work) override { work(); }
  std::int32_t passes(std::int32_t blockBeads) override;
  std::optional<BeadShare> readPass(std::int32_t pass, std::int32_t blockBeads,
                                    Trajectory& trajectory, const FrameLog& log,
                                    Trajectory& kinds) override;
  std::vector<double> sumInBeadOrder(const MsdStore& share) override;
  std::int32_t gatheredRows(std::int32_t) const override { return 0; }
  void gatherRows(const MsdStore& share, const std::vector<double>& sums,
                  const std::function<void(const MsdStore&, std::size_t)>& atWriter) override;

 private:
  std::int32_t columns() const;
  // Reads every frame's whole row into a worker's buffer (and with withMol
  // its molecules) and hands it to `placed` on that worker. The
  // trajectory's columns start at column `first` of the run; a frame
  // missing in a later pass, `what` from `first` on, is an error.
  // combinesBeads as in FrameRowSink.
  using WholeRowPlaced =
      std::function<void(std::int32_t k, const FrameRow& whole, const std::int64_t* mol,
                         const FrameSummary& frame)>;
  bool readWholeRows(std::int32_t pass, std::int32_t first, bool withMol, bool combinesBeads,
                     Trajectory& trajectory, const FrameLog& log, const char* what,
                     const WholeRowPlaced& placed);

  // The series a pass reads.
  SeriesDescription series() const;

  const RunParameters& p_;
  unsigned threads_;
  Displacement* displacement_ = nullptr;
};

}  // namespace msd
