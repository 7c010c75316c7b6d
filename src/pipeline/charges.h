#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_parameters.h"
#include "pipeline/displacement.h"

namespace msd {

// The charge of every column of the run, from frame 0: its q column, else
// --charges by type; with --com a molecule's is the sum of its beads' (in
// ascending bead id).
struct RunCharges {
  bool read = false;          // frame 0 could be read (else the run's read reports it)
  bool fromColumn = false;    // from the q column
  std::vector<double> column;  // per column
  std::string units;          // frame 0's ITEM: UNITS, empty without one
  // --onsager: per column its type (a molecule's that of its lowest-id
  // bead) and mass (the mass column, --masses or 1 per bead; a molecule's
  // the sum of its beads'), and frame 0's atom count.
  std::vector<std::int64_t> columnType;
  std::vector<double> columnMass;
  std::int64_t atoms = 0;
};

// Throws MsdError: status 2 when there are no charges (no q column, no
// --charges), a type of the beads has no --charges entry or an entry's type
// no bead; status 1 for a q that is not a number, or --charges over frames
// without a type column.
// kinds: frame 0's kinds (read from the run's probe, or an array's); none,
// or unread, gives read false and the run's own read reports frame 0.
RunCharges runCharges(const RunParameters& parameters, const FirstFrameKinds* kinds);

// The sum of the charges, in column order.
double netCharge(const std::vector<double>& charges);

}  // namespace msd
