#pragma once

#include <mpi.h>

#include <cstdint>
#include <vector>

#include "analysis/msd_table.h"
#include "common/time_axis.h"
#include "common/trajectory.h"

namespace msd {

// The sum over every bead of the run of each row of the ranks' stores (each
// holding its share's columns), in bead order from zero: rank 0 starts, and
// each rank adds its beads onto the running sums and passes them to the
// next, so the additions are those of one pass over all beads. Returns the
// sums on rank 0, nothing on the others.
std::vector<double> sumOverRanks(MPI_Comm comm, const MsdStore& share, unsigned threads);

// Writes the table from rank 0 (`table` there, null elsewhere): with
// meanOnly the rows come from `sums` alone; otherwise, batch by batch of
// rows, rank 0 gathers every rank's columns into whole rows, bead order
// restored, and writes them as a single process does. Every rank takes part
// in every batch even after a write failed; rank 0 then throws that
// failure, after the last batch. With keepRows (on every rank) the rows are
// gathered even for a mean-only table, and rank 0 keeps them all in
// `whole` (every lag, a column per bead), for the reports.
void writeTableOverRanks(MPI_Comm comm, const MsdStore& share, const std::vector<double>& sums,
                         std::int32_t beads, bool meanOnly, TimeAxis time,
                         unsigned threads, MsdTable* table, bool keepRows = false,
                         MsdStore* whole = nullptr);

}  // namespace msd
