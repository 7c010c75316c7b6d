#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_parameters.h"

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
};

// One frame's unwrapped positions of every analysed bead: x of beads 0 to
// Nbeads - 1, then y, then z.
using FrameRowCells = std::vector<double>;

// Reads frames first to first + rows.size() - 1, up to `threads` at once,
// frame first + i into rows[i] (resized to 3 x Nbeads) with its outcome in
// outcomes[i]. Never throws for a frame: its failure is in its outcome.
// `texts` holds the frame texts, one per worker, kept from call to call.
void readFrameGroup(const RunParameters& parameters, std::int32_t first, unsigned threads,
                    std::vector<FrameRowCells>& rows, std::vector<FrameOutcome>& outcomes,
                    std::vector<std::string>& texts);

}  // namespace msd
