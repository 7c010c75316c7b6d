#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_parameters.h"
#include "common/trajectory.h"
#include "formats/frame_row.h"
#include "sources/series_description.h"

namespace msd {

// What frame 0 tells of the beads that the centres need: read from the
// frames, or given by a caller that holds positions in memory. type and mol
// hold one value per bead (0 where the frames have no such column); mass is
// per analysed bead, from a mass column, or empty.
struct FirstFrameKinds {
  bool read = false;
  bool hasType = false, hasMol = false;
  std::vector<std::int64_t> type, mol;
  std::vector<double> mass;
  std::vector<double> charge;  // per analysed bead, from a q column, or empty
  std::string units;           // frame 0's ITEM: UNITS, empty without one
  std::int64_t atoms = 0;      // frame 0's atom count, 0 where it has none
};

// Frame 0 read for its kinds; read false when it cannot be read (the run's
// own read then reports it). Throws MsdError (status 1) naming a bead whose
// mass or charge column holds no number that can be one.
FirstFrameKinds readFirstFrameKinds(const RunParameters& parameters, const SeriesDescription& series);

// What is displaced, when not each bead as read: the centre of mass of
// each molecule (--com), and/or every position less the displacement of a
// group's centre of mass since frame 0 (--remove-drift). Made once from
// frame 0 (its molecules and types), then fed every frame's whole row of
// beads by the reader; the columns are molecules in ascending mol id, or
// the beads.
//
// The sums run in a fixed order: a molecule's centre adds m_i x_i over its
// beads in ascending id, then divides by its mass (added in the same
// order); the group's centre R_k likewise over the group's beads, and
// every position (or centre) at frame k is then x - (R_k - R_0). Each
// frame's values depend on that frame's whole row only, so every thread
// count, bead block and rank share gives the same bits.
class Displacement {
 public:
  // Reads frame 0 of the series as the run asked it (SeriesDescription::probe)
  // for its molecules and types. Throws MsdError (status 1) for frames that
  // cannot give what the options need: no mol column, a mol of 0 or below,
  // a molecule only partly inside 1..Nbeads, a type without a --masses
  // entry, a drift group without beads. A frame 0 that cannot be read at
  // all is left for the run's read to report.
  Displacement(const RunParameters& parameters, const SeriesDescription& series);
  // The same from kinds given by the caller (read set), with the same
  // checks and messages; beads past Nbeads in type and mol are those of
  // molecules that must not reach inside.
  Displacement(const RunParameters& parameters, const FirstFrameKinds& first);

  // Molecules with --com, else the beads.
  std::int32_t columns() const { return columns_; }

  // Per column: its type (a molecule's is that of its lowest-id bead) and
  // its molecule.
  const std::vector<std::int64_t>& columnTypes() const { return columnType_; }
  const std::vector<std::int64_t>& columnMols() const { return columnMol_; }

  // The log's line saying what is displaced.
  std::string logLine() const;

  // The warning for centres taken without masses (every bead weighing the
  // same), which the log alone would say; empty with masses or with a
  // frame 0 left unread.
  std::string massWarning() const;

  // Frame k's whole row (every analysed bead; mol as read in this frame,
  // or null) gives columns first to first + block.beads - 1 of row k of
  // `block`, before the drift is removed; also keeps R_k. Throws MsdError
  // naming the frame, bead and molecule when a bead's mol changed, and,
  // given the frame's summary with first 0, when with --com a molecule's
  // beads lie 512 box lengths or more apart in a frame unwrapped with image
  // counts: counts that wrap move a bead by 1024 box lengths, and a centre
  // by a fraction of that the check across frames may not see.
  void place(std::int32_t k, const FrameRow& row, const std::int64_t* mol, Trajectory& block,
             std::int32_t first, const FrameSummary* frame = nullptr);
  // The same into out[axis][0 .. count - 1].
  void placeRow(std::int32_t k, const FrameRow& row, const std::int64_t* mol, double* const out[3],
                std::int32_t first, std::int32_t count, const FrameSummary* frame = nullptr);

  // R_k of the frames placed here, 0 for the others ([frame][axis]): over
  // ranks, their sums give every frame's (adding zeros is exact).
  std::vector<double>& centres() { return centre_; }

  // Once every frame is placed: removes the drift from every cell, frames
  // split over `threads`.
  void finish(Trajectory& block, unsigned threads) const;

 private:
  double weight(std::size_t bead) const { return weights_.empty() ? 1.0 : weights_[bead]; }

  const RunParameters& p_;
  bool ready_ = false;                // frame 0 was read
  std::int32_t columns_ = 0;
  std::vector<std::int64_t> beadMol_;   // frame 0's, per bead
  std::vector<std::int64_t> columnType_, columnMol_;
  std::vector<double> weights_;         // per bead; empty for equal weights
  bool massColumn_ = false;             // they come from frame 0's mass column
  // --com: column c's beads are members_[start_[c] .. start_[c + 1] - 1].
  std::vector<std::int32_t> start_, members_;
  std::vector<double> columnMass_;
  std::vector<std::int32_t> group_;     // --remove-drift: its beads, ascending
  double groupMass_ = 0;
  std::vector<double> centre_;          // [frame][axis]: R_k
};

}  // namespace msd
