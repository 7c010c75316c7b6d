#include "mpi/table_over_ranks.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "analysis/msd_table_rows.h"
#include "common/parallel_for.h"
#include "mpi/bead_share.h"
#include "mpi/rank_failure.h"

namespace msd {
namespace {

// Cells of whole rows gathered at once on rank 0: a few tens of MiB.
constexpr std::size_t BatchCells = std::size_t{4} << 20;

}  // namespace

std::vector<double> sumOverRanks(MPI_Comm comm, const MsdStore& share, unsigned threads) {
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);
  const auto rows = static_cast<std::size_t>(share.lags);
  std::vector<double> sums(rows, 0.0);
  if (rank > 0) {
    MPI_Recv(sums.data(), static_cast<int>(rows), MPI_DOUBLE, rank - 1, 0, comm, MPI_STATUS_IGNORE);
  }
  // A failure here still passes the sums on, so that no rank waits for
  // them in vain; the caller agrees on it afterwards.
  std::exception_ptr failure;
  try {
    parallelFor(rows, threads, [&](std::size_t r, unsigned) {
      const double* msds = share.msds.get() + share.cell(static_cast<std::int32_t>(r), 0);
      double total = sums[r];
      for (std::int32_t i = 0; i < share.columns; ++i) total += msds[i];
      sums[r] = total;
    });
  } catch (...) {
    failure = std::current_exception();
  }
  if (ranks == 1 && failure) std::rethrow_exception(failure);
  if (ranks == 1) return sums;
  if (rank + 1 < ranks) {
    MPI_Send(sums.data(), static_cast<int>(rows), MPI_DOUBLE, rank + 1, 0, comm);
  } else {
    MPI_Send(sums.data(), static_cast<int>(rows), MPI_DOUBLE, 0, 1, comm);
  }
  if (rank == 0) {
    MPI_Recv(sums.data(), static_cast<int>(rows), MPI_DOUBLE, ranks - 1, 1, comm,
             MPI_STATUS_IGNORE);
  }
  if (failure) std::rethrow_exception(failure);
  if (rank != 0) return {};
  return sums;
}

void writeTableOverRanks(MPI_Comm comm, const MsdStore& share, const std::vector<double>& sums,
                         std::int32_t beads, bool meanOnly, TimeAxis time,
                         unsigned threads, MsdTable* table, bool keepRows, MsdStore* whole) {
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);
  std::exception_ptr failure;
  if (meanOnly && rank == 0) {
    try {
      MsdStore rows(share.lagList, beads, true, 0);
      std::copy(sums.begin(), sums.end(), rows.msd.get());
      writeMsdRows(*table, rows, time, threads);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (meanOnly && !keepRows) {
    if (failure) std::rethrow_exception(failure);
    return;
  }

  // Batches of whole multiples of the rows a single process formats at
  // once, so that they are cut where its batches are.
  std::int64_t rowsPerBatch = 0;
  if (rank == 0) {
    const std::int64_t unit = 2 * std::int64_t{std::max(threads, 1u)};
    const std::int64_t fit = static_cast<std::int64_t>(BatchCells) / std::max<std::int64_t>(beads, 1);
    rowsPerBatch = std::max<std::int64_t>(unit, fit / unit * unit);
  }
  MPI_Bcast(&rowsPerBatch, 1, MPI_INT64_T, 0, comm);

  const auto lags = static_cast<std::size_t>(share.lags);
  const auto batchRows = static_cast<std::size_t>(rowsPerBatch);
  const auto mine = static_cast<std::size_t>(share.columns);
  std::vector<BeadShare> shares;
  std::vector<int> counts, offsets;
  std::vector<double> gathered;
  std::optional<MsdStore> rows;
  if (rank == 0 && !failure) {
    try {
      for (int r = 0; r < ranks; ++r) shares.push_back(beadShare(beads, r, ranks));
      counts.resize(shares.size());
      offsets.resize(shares.size());
      gathered.resize(std::min(batchRows, lags) * static_cast<std::size_t>(beads));
      rows.emplace(std::vector<std::int32_t>(std::min(batchRows, lags)), beads, false, beads);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  agreeOnFailure(comm, failure);
  for (std::size_t first = 0; first < lags; first += batchRows) {
    const std::size_t n = std::min(batchRows, lags - first);
    if (rank == 0) {
      std::size_t at = 0;
      for (std::size_t q = 0; q < shares.size(); ++q) {
        offsets[q] = static_cast<int>(at);
        counts[q] = static_cast<int>(n * static_cast<std::size_t>(shares[q].count));
        at += static_cast<std::size_t>(counts[q]);
      }
    }
    MPI_Gatherv(share.msds.get() + share.cell(static_cast<std::int32_t>(first), 0),
                static_cast<int>(n * mine), MPI_DOUBLE, gathered.data(), counts.data(),
                offsets.data(), MPI_DOUBLE, 0, comm);
    if (rank != 0 || failure) continue;
    try {
      MsdStore& batch = *rows;
      batch.lags = static_cast<std::int32_t>(n);
      batch.lagList.assign(share.lagList.begin() + static_cast<std::ptrdiff_t>(first),
                           share.lagList.begin() + static_cast<std::ptrdiff_t>(first + n));
      parallelFor(shares.size(), threads, [&](std::size_t q, unsigned) {
        const auto width = static_cast<std::size_t>(shares[q].count);
        const double* from = gathered.data() + offsets[q];
        for (std::size_t r = 0; r < n; ++r, from += width) {
          std::copy(from, from + width,
                    batch.msds.get() + batch.cell(static_cast<std::int32_t>(r), shares[q].first));
        }
      });
      std::copy(sums.begin() + static_cast<std::ptrdiff_t>(first),
                sums.begin() + static_cast<std::ptrdiff_t>(first + n), batch.msd.get());
      if (!meanOnly) writeMsdRows(*table, batch, time, threads);
      if (whole != nullptr) {
        std::copy(batch.msds.get(), batch.msds.get() + n * static_cast<std::size_t>(beads),
                  whole->msds.get() + whole->cell(static_cast<std::int32_t>(first), 0));
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace msd
