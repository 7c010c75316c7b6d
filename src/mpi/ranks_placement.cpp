#include "mpi/ranks_placement.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "common/errors.h"
#include "common/parallel_for.h"
#include "common/thread_count.h"
#include "mpi/frame_exchange.h"
#include "mpi/rank_failure.h"

namespace msd {
namespace {

// Each frame of a group is held three times: its parsed row of every bead,
// the copy sent to the owners, and what the owners receive; with its image
// counts where they are kept.
std::int64_t groupBytesPerFrame(std::int64_t cellsPerFrame, bool images) {
  return 3 * cellsPerFrame *
         static_cast<std::int64_t>(sizeof(double) + (images ? sizeof(std::int32_t) : 0));
}

// What the MPI library itself holds beyond a single process's: its
// shared-memory segments and the messages in flight, which grow when a
// loaded machine lets one rank run ahead.
constexpr std::int64_t MpiLibraryBytes = std::int64_t{2} << 20;

// Cells of whole rows gathered at once on rank 0: a few tens of MiB.
constexpr std::size_t BatchCells = std::size_t{4} << 20;

// Ranks on this rank's machine, which share its cores and memory.
int ranksOnThisMachine(MPI_Comm comm) {
  MPI_Comm local;
  MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &local);
  int size = 1;
  MPI_Comm_size(local, &size);
  MPI_Comm_free(&local);
  return std::max(size, 1);
}

// MSD_THREADS per rank when set; otherwise the machine's hardware threads
// shared out among its ranks.
unsigned threadsPerRank(int localRanks) {
  if (std::getenv("MSD_THREADS") != nullptr) return threadCount();
  const unsigned hardware = std::max(std::thread::hardware_concurrency(), 1u);
  return std::max(hardware / static_cast<unsigned>(localRanks), 1u);
}

// Frames each rank reads per group: a few per thread, so that a slow frame
// holds the others up only once in a while, as long as their rows stay
// within a quarter of the limit and a few hundred MiB; fewer when a
// group's positions would pass the counts MPI takes.
std::int32_t framesPerRank(const RunParameters& p, unsigned threads, std::uint64_t limit,
                           bool images) {
  const std::int64_t room = std::min<std::int64_t>(std::int64_t{256} << 20,
                                                   static_cast<std::int64_t>(limit / 4));
  constexpr std::int64_t MostPerThread = 8;
  const std::int64_t cellsPerFrame = 3 * std::int64_t{std::max(p.Nbeads, 1)};
  const std::int64_t perThread = std::clamp<std::int64_t>(
      room / (std::int64_t{threads} * groupBytesPerFrame(cellsPerFrame, images)), 1,
      MostPerThread);
  const std::int64_t most = std::max<std::int64_t>(INT_MAX / cellsPerFrame, 1);
  return static_cast<std::int32_t>(std::min<std::int64_t>(threads * perThread, most));
}

// Rows gathered per batch: whole multiples of the rows a single process
// formats at once, so that they are cut where its batches are.
std::int64_t rowsPerBatch(std::int32_t beads, unsigned threads) {
  const std::int64_t unit = 2 * std::int64_t{std::max(threads, 1u)};
  const std::int64_t fit = static_cast<std::int64_t>(BatchCells) / std::max<std::int64_t>(beads, 1);
  return std::max<std::int64_t>(unit, fit / unit * unit);
}

}  // namespace

RanksPlacement::RanksPlacement(const RunParameters& parameters, MPI_Comm comm)
    : p_(parameters), comm_(comm) {
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &ranks_);
  localRanks_ = ranksOnThisMachine(comm);
  // Like the single process, a bad MSD_THREADS stops the run before the banner.
  stepTogether(comm, [&] { threads_ = threadsPerRank(localRanks_); });
  share_ = beadShare(p_.Nbeads, rank_, ranks_);
}

void RanksPlacement::setDisplacement(Displacement* displacement) {
  displacement_ = displacement;
  share_ = beadShare(columns(), rank_, ranks_);
}

std::int32_t RanksPlacement::columns() const {
  return displacement_ != nullptr ? displacement_->columns() : p_.Nbeads;
}

std::uint64_t RanksPlacement::defaultMemoryLimit() const {
  // Each rank plans its own share within its part of the machine.
  return ::msd::defaultMemoryLimit() / static_cast<std::uint64_t>(localRanks_);
}

void RanksPlacement::step(const std::function<void()>& work) { stepTogether(comm_, work); }

Placement::ReadingBytes RanksPlacement::readingBytes(std::uint64_t limit, std::uint64_t) {
  // A displacement's rows keep their counts where they are read only; the
  // group's bytes count them as if sent too.
  const bool images = imagesKept_;
  framesPerRank_ = framesPerRank(p_, threads_, limit, images);
  ReadingBytes bytes;
  bytes.passRows = static_cast<unsigned __int128>(framesPerRank_) *
                   static_cast<unsigned __int128>(
                       groupBytesPerFrame(3 * std::int64_t{std::max(p_.Nbeads, 1)}, images));
  bytes.fixed = MpiLibraryBytes;
  if (displacement_ != nullptr) {
    // The row a frame's centres are made in, and with --com each frame's molecules.
    const auto beads = static_cast<unsigned __int128>(std::max(p_.Nbeads, 1));
    bytes.passRows += 3 * beads * sizeof(double);
    if (p_.com) {
      bytes.passRows += static_cast<unsigned __int128>(framesPerRank_) * beads * sizeof(std::int64_t);
    }
    // With --unwrap jumps, each bead's last position as read and unwrapped,
    // and its last image counts.
    if (p_.unwrapJumps) bytes.passRows += 9 * beads * sizeof(double);
  }
  return bytes;
}

std::int32_t RanksPlacement::passes(std::int32_t blockBeads) {
  // Every rank reads groups of the same size: the smallest any rank planned.
  std::int32_t fewest = framesPerRank_;
  MPI_Allreduce(&framesPerRank_, &fewest, 1, MPI_INT32_T, MPI_MIN, comm_);
  framesPerRank_ = fewest;
  // A share beyond the memory limit is read in blocks, one pass over the
  // frames per block; every rank takes part in every pass.
  blocksOf_.assign(static_cast<std::size_t>(ranks_), 0);
  MPI_Allgather(&blockBeads, 1, MPI_INT, blocksOf_.data(), 1, MPI_INT, comm_);
  std::int32_t passes = 0;
  shares_.assign(static_cast<std::size_t>(ranks_), BeadShare{});
  for (int r = 0; r < ranks_; ++r) {
    const auto n = static_cast<std::size_t>(r);
    shares_[n] = beadShare(columns(), r, ranks_);
    if (shares_[n].count > 0) {
      passes = std::max(passes, (shares_[n].count + blocksOf_[n] - 1) / std::max(blocksOf_[n], 1));
    }
  }
  return std::max(passes, 1);
}

std::optional<BeadShare> RanksPlacement::readPass(std::int32_t pass, std::int32_t,
                                                  Trajectory& trajectory, const FrameLog& log,
                                                  Trajectory& kinds) {
  std::vector<BeadShare> owners(shares_.size());
  for (std::size_t q = 0; q < shares_.size(); ++q) {
    const std::int64_t from =
        std::min<std::int64_t>(std::int64_t{pass} * blocksOf_[q], shares_[q].count);
    const std::int64_t left = shares_[q].count - from;
    owners[q] = BeadShare{shares_[q].first + static_cast<std::int32_t>(from),
                          static_cast<std::int32_t>(std::min<std::int64_t>(left, blocksOf_[q]))};
  }
  const BeadShare block = owners[static_cast<std::size_t>(rank_)];
  trajectory.beads = block.count;
  // A missing frame ends every rank's run with RunStopped, once the log told it.
  if (displacement_ != nullptr) {
    std::vector<double>& centres = displacement_->centres();
    std::fill(centres.begin(), centres.end(), 0.0);
  }
  readFramesOverRanks(p_, comm_, threads_, framesPerRank_, owners,
                      trajectory, log, pass > 0, kinds.type, kinds.mol, displacement_, imagesKept_,
                      probe_);
  if (displacement_ != nullptr) {
    // Each frame's R_k is its reader's; elsewhere it is 0.
    std::vector<double>& centres = displacement_->centres();
    MPI_Allreduce(MPI_IN_PLACE, centres.data(), static_cast<int>(centres.size()), MPI_DOUBLE,
                  MPI_SUM, comm_);
    stepTogether(comm_, [&] {
      displacement_->finish(trajectory, threads_);
      if (pass == 0 && rank_ == 0 && p_.com) {
        kinds.type = displacement_->columnTypes();
        kinds.mol = displacement_->columnMols();
      }
    });
  }
  if (pass == 0) {
    kinds.time = trajectory.time;
    kinds.boxes = std::move(trajectory.boxes);
  }
  return block;
}

std::vector<double> RanksPlacement::sumInBeadOrder(const MsdStore& share) {
  // Rank 0 starts, and each rank adds its beads onto the running sums and
  // passes them to the next, so the additions are those of one pass over
  // all beads.
  const auto rows = static_cast<std::size_t>(share.lags);
  std::vector<double> sums(rows, 0.0);
  if (rank_ > 0) {
    MPI_Recv(sums.data(), static_cast<int>(rows), MPI_DOUBLE, rank_ - 1, 0, comm_,
             MPI_STATUS_IGNORE);
  }
  // A failure here still passes the sums on, so that no rank waits for
  // them in vain; the step agrees on it afterwards.
  std::exception_ptr failure;
  try {
    parallelFor(rows, threads_, [&](std::size_t r, unsigned) {
      const double* msds = share.msds.get() + share.cell(static_cast<std::int32_t>(r), 0);
      double total = sums[r];
      for (std::int32_t i = 0; i < share.columns; ++i) total += msds[i];
      sums[r] = total;
    });
  } catch (...) {
    failure = std::current_exception();
  }
  if (ranks_ == 1 && failure) std::rethrow_exception(failure);
  if (ranks_ == 1) return sums;
  if (rank_ + 1 < ranks_) {
    MPI_Send(sums.data(), static_cast<int>(rows), MPI_DOUBLE, rank_ + 1, 0, comm_);
  } else {
    MPI_Send(sums.data(), static_cast<int>(rows), MPI_DOUBLE, 0, 1, comm_);
  }
  if (rank_ == 0) {
    MPI_Recv(sums.data(), static_cast<int>(rows), MPI_DOUBLE, ranks_ - 1, 1, comm_,
             MPI_STATUS_IGNORE);
  }
  if (failure) std::rethrow_exception(failure);
  if (rank_ != 0) return {};
  return sums;
}

std::int32_t RanksPlacement::gatheredRows(std::int32_t rows) const {
  if (rank_ != 0) return 0;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(rowsPerBatch(columns(), threads_), std::max(rows, 0)));
}

void RanksPlacement::gatherRows(const MsdStore& share, const std::vector<double>& sums,
                                const std::function<void(const MsdStore&, std::size_t)>& atWriter) {
  const std::int32_t beads = columns();
  std::exception_ptr failure;
  std::int64_t batchRowCount = rank_ == 0 ? rowsPerBatch(beads, threads_) : 0;
  MPI_Bcast(&batchRowCount, 1, MPI_INT64_T, 0, comm_);

  const auto lags = static_cast<std::size_t>(share.lags);
  const auto batchRows = static_cast<std::size_t>(batchRowCount);
  const auto mine = static_cast<std::size_t>(share.columns);
  std::vector<int> counts, offsets;
  std::vector<double> gathered;
  std::optional<MsdStore> rows;
  if (rank_ == 0) {
    try {
      counts.resize(shares_.size());
      offsets.resize(shares_.size());
      gathered.resize(std::min(batchRows, lags) * static_cast<std::size_t>(beads));
      rows.emplace(std::vector<std::int32_t>(std::min(batchRows, lags)), beads, false, beads);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  agreeOnFailure(comm_, failure);
  for (std::size_t first = 0; first < lags; first += batchRows) {
    const std::size_t n = std::min(batchRows, lags - first);
    if (rank_ == 0) {
      std::size_t at = 0;
      for (std::size_t q = 0; q < shares_.size(); ++q) {
        offsets[q] = static_cast<int>(at);
        counts[q] = static_cast<int>(n * static_cast<std::size_t>(shares_[q].count));
        at += static_cast<std::size_t>(counts[q]);
      }
    }
    MPI_Gatherv(share.msds.get() + share.cell(static_cast<std::int32_t>(first), 0),
                static_cast<int>(n * mine), MPI_DOUBLE, gathered.data(), counts.data(),
                offsets.data(), MPI_DOUBLE, 0, comm_);
    if (rank_ != 0 || failure) continue;
    try {
      MsdStore& batch = *rows;
      batch.lags = static_cast<std::int32_t>(n);
      batch.lagList.assign(share.lagList.begin() + static_cast<std::ptrdiff_t>(first),
                           share.lagList.begin() + static_cast<std::ptrdiff_t>(first + n));
      parallelFor(shares_.size(), threads_, [&](std::size_t q, unsigned) {
        const auto width = static_cast<std::size_t>(shares_[q].count);
        const double* from = gathered.data() + offsets[q];
        for (std::size_t r = 0; r < n; ++r, from += width) {
          std::copy(from, from + width,
                    batch.msds.get() + batch.cell(static_cast<std::int32_t>(r), shares_[q].first));
        }
      });
      std::copy(sums.begin() + static_cast<std::ptrdiff_t>(first),
                sums.begin() + static_cast<std::ptrdiff_t>(first + n), batch.msd.get());
      atWriter(batch, first);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace msd
