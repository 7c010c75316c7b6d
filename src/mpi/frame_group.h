#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "formats/frame_decoder.h"
#include "formats/frame_row.h"
#include "sources/frame_source.h"
#include "sources/series_description.h"

namespace msd {

// How reading one frame went, with the log a serial run shows for it: its
// name and header echo; on a missing file its name and "file NAME is not
// there"; on a rejected frame its name only.
struct FrameOutcome {
  enum Kind : std::int32_t { Read, Missing, Failed };
  Kind kind = Read;
  std::int32_t status = 0;  // Failed: the exit status
  std::string console;
  std::string message;      // Failed: the error message
  std::string logName;      // the frame's name in messages
  FrameSummary summary;     // Read: what the frame told beyond its row
};

// One frame's unwrapped positions of every analysed bead: x of beads 0 to
// Nbeads - 1, then y, then z.
using FrameRowCells = std::vector<double>;

// One rank's reader of the run's frames, from the source datain names.
// The groups it is asked for must come in increasing frame order: a
// compressed one-file dump is a stream, which this rank decompresses from
// the start, passing over the frames other ranks read.
class FrameGroupReader {
 public:
  // Throws what openFrameSource throws.
  explicit FrameGroupReader(const SeriesDescription& series);

  // Reads frames first to first + rows.size() - 1, up to `threads` at once,
  // frame first + i into rows[i] (resized to 3 x Nbeads) with its outcome in
  // outcomes[i]. Never throws for a frame: its failure is in its outcome.
  void read(std::int32_t first, unsigned threads, std::vector<FrameRowCells>& rows,
            std::vector<FrameOutcome>& outcomes);

  // Each analysed bead's type and molecule, as frame 0 gives them, once
  // this rank has read it (empty before, or where it has no such column).
  const std::vector<std::int64_t>& type() const { return type_; }
  const std::vector<std::int64_t>& mol() const { return mol_; }

  // From now on every frame's molecules are kept too (for --com's check
  // that no bead changes molecule): molOf(i) is row i's of the last group.
  void keepMolecules() { keepMols_ = true; }
  const std::int64_t* molOf(std::size_t i) const { return rowMols_[i].data(); }

  // From now on every frame's image counts are kept too (--unwrap jumps):
  // imagesOf(i) is row i's of the last group, laid out as the row (ix of
  // beads 0 to Nbeads - 1, then iy, then iz), written where
  // FrameSummary::hasImages.
  void keepImages() { keepImages_ = true; }
  const std::int32_t* imagesOf(std::size_t i) const { return rowImages_[i].data(); }

 private:
  SeriesDescription series_;
  // The decoder first: it refuses a series its format cannot be read in.
  std::unique_ptr<FrameDecoder> decoder_;
  std::unique_ptr<FrameSource> source_;
  std::vector<std::string> texts_;  // one per worker, kept from group to group
  // A stream's next frame, and once it has failed, how: every frame after
  // that one ends the same way.
  std::int32_t next_ = 0;
  FrameOutcome broken_;
  std::vector<std::int64_t> type_, mol_;
  bool keepMols_ = false;
  std::vector<std::vector<std::int64_t>> rowMols_;
  bool keepImages_ = false;
  std::vector<std::vector<std::int32_t>> rowImages_;
};

}  // namespace msd
