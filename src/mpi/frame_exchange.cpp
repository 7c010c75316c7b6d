#include "mpi/frame_exchange.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "input/image_wraps.h"
#include "input/jump_unwrap.h"
#include "input/row_unwrap.h"
#include "mpi/frame_group.h"
#include "pipeline/missing_frame.h"
#include "mpi/rank_failure.h"
#include "pipeline/run_series.h"

namespace msd {
namespace {

struct OutcomeHead {
  std::int32_t kind;
  std::int32_t status;
  std::uint64_t consoleBytes;
  std::uint64_t messageBytes;
  std::uint64_t nameBytes;
  FrameSummary summary;
};

std::string packOutcomes(const std::vector<FrameOutcome>& outcomes) {
  std::string packed;
  for (const FrameOutcome& o : outcomes) {
    const OutcomeHead head{o.kind,           o.status,          o.console.size(),
                           o.message.size(), o.logName.size(), o.summary};
    packed.append(reinterpret_cast<const char*>(&head), sizeof head);
    packed += o.console;
    packed += o.message;
    packed += o.logName;
  }
  return packed;
}

// How a group's frames went, as every rank learns it.
struct GroupOutcome {
  std::vector<std::string> logs;  // rank 0, first pass: each frame's log, up to `stop`'s frame
  std::optional<RunStopped> stop;  // the first frame that ends the run
  std::int64_t stopFrame = std::numeric_limits<std::int64_t>::max();
};

// Every rank learns every frame's outcome of the group, up to the first
// that ends the run. The frames read are appended to summaries and names,
// for the check of image counts across frames; rank 0 keeps their logs for
// the caller to write, which may end the run at an earlier frame.
GroupOutcome settleGroup(MPI_Comm comm, int rank, int ranks, std::int64_t base,
                         const std::vector<FrameOutcome>& outcomes, bool again,
                         std::vector<FrameSummary>& summaries, std::vector<std::string>& names) {
  const std::string packed = packOutcomes(outcomes);
  const int size = static_cast<int>(packed.size());
  std::vector<int> sizes(static_cast<std::size_t>(ranks));
  MPI_Allgather(&size, 1, MPI_INT, sizes.data(), 1, MPI_INT, comm);
  std::vector<int> offsets(sizes.size());
  std::int64_t total = 0;
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    offsets[r] = static_cast<int>(total);
    total += sizes[r];
  }
  std::string all(static_cast<std::size_t>(total), '\0');
  MPI_Allgatherv(packed.data(), size, MPI_CHAR, all.data(), sizes.data(), offsets.data(), MPI_CHAR,
                 comm);

  GroupOutcome group;
  std::size_t at = 0;
  for (std::int64_t k = base; at < all.size(); ++k) {
    OutcomeHead head;
    std::memcpy(&head, all.data() + at, sizeof head);
    at += sizeof head;
    if (rank == 0 && !again) group.logs.emplace_back(all, at, head.consoleBytes);
    at += head.consoleBytes;
    if (head.kind != FrameOutcome::Read) {
      std::string message(all, at, head.messageBytes);
      if (again && head.kind == FrameOutcome::Missing) {
        message = "a frame file went missing while the frames were read again for the next beads";
      }
      group.stop.emplace(head.kind == FrameOutcome::Missing ? ExitFailure : head.status, message);
      group.stopFrame = k;
      return group;
    }
    at += head.messageBytes;
    names.emplace_back(all, at, head.nameBytes);
    at += head.nameBytes;
    summaries.push_back(head.summary);
  }
  return group;
}

// --unwrap jumps before the rows are displaced: frame after frame, each
// reader takes every bead's last positions from the one that read the
// frame before (the last rank's of the group before, for rank 0), unwraps
// its own frames' rows before frame `end` and hands them on. Returns this
// rank's first large jump.
std::optional<LargeJump> unwrapInFrameOrder(MPI_Comm comm, int rank, int ranks, std::int64_t base,
                                            std::int32_t first, std::int64_t end,
                                            std::vector<FrameRowCells>& rows,
                                            FrameGroupReader& reader, bool images,
                                            const std::vector<FrameSummary>& summaries,
                                            RowUnwrap& unwrap, std::int32_t beads) {
  constexpr int Tag = 17;
  std::vector<double>& state = unwrap.state();
  const int size = static_cast<int>(state.size());
  const int last = ranks - 1;
  if (base > 0 && ranks > 1) {
    if (rank == last) MPI_Send(state.data(), size, MPI_DOUBLE, 0, Tag, comm);
    if (rank == 0) MPI_Recv(state.data(), size, MPI_DOUBLE, last, Tag, comm, MPI_STATUS_IGNORE);
  }
  if (rank > 0) MPI_Recv(state.data(), size, MPI_DOUBLE, rank - 1, Tag, comm, MPI_STATUS_IGNORE);
  std::optional<LargeJump> jump;
  const auto n = static_cast<std::size_t>(beads);
  for (std::size_t i = 0; i < rows.size() && !jump; ++i) {
    const std::int32_t k = first + static_cast<std::int32_t>(i);
    if (k >= end) break;
    FrameRow whole{rows[i].data(), rows[i].data() + n, rows[i].data() + 2 * n, beads};
    if (images) {
      for (std::size_t a = 0; a < 3; ++a) whole.image[a] = reader.imagesOf(i) + a * n;
    }
    const auto at = static_cast<std::size_t>(k);
    const bool counted = k > 0 && summaries[at - 1].hasImages;
    jump = unwrap.unwrap(k, whole, summaries[at], counted, 0, n);
  }
  if (rank < last) MPI_Send(state.data(), size, MPI_DOUBLE, rank + 1, Tag, comm);
  return jump;
}

}  // namespace

void readFramesOverRanks(const RunParameters& p, MPI_Comm comm, unsigned threads,
                         std::int32_t framesPerRank, const std::vector<BeadShare>& shares,
                         Trajectory& trajectory,
                         const std::function<void(std::string_view)>& console, bool again,
                         std::vector<std::int64_t>& type, std::vector<std::int64_t>& mol,
                         Displacement* displacement, bool rowImages,
                         std::shared_ptr<SeriesProbe> probe) {
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);
  constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
  // Cells per axis of the rows sent: the beads, or the displacement's columns.
  const auto beads = static_cast<std::size_t>(displacement != nullptr ? displacement->columns() : p.Nbeads);
  const auto mine = static_cast<std::size_t>(shares[static_cast<std::size_t>(rank)].count);
  const std::int64_t group = std::int64_t{framesPerRank} * ranks;
  // Frames rank r reads in the group starting at `base`.
  const auto runOf = [&](std::int64_t base, int r, std::int32_t& first) {
    const std::int64_t start = base + std::int64_t{framesPerRank} * r;
    first = static_cast<std::int32_t>(std::min<std::int64_t>(start, p.Kmax));
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(p.Kmax - start, 0, framesPerRank));
  };

  std::vector<FrameRowCells> rows;
  std::vector<FrameOutcome> outcomes;
  std::vector<FrameSummary> summaries;
  std::vector<std::string> names;
  std::optional<FrameGroupReader> reader;
  // Image counts travel beside the positions, to the same owners: only if
  // every rank keeps them, or the exchanges would not pair up.
  int kept = trajectory.image[0] != nullptr && displacement == nullptr ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &kept, 1, MPI_INT, MPI_MIN, comm);
  const bool images = kept == 1;
  if (!images) {
    for (ImageCells& axis : trajectory.image) axis.reset();
  }
  std::vector<std::int32_t> sentImages, receivedImages;
  stepTogether(comm, [&] {
    SeriesDescription series = describeSeries(p, threads);
    series.probe = std::move(probe);
    reader.emplace(series);
    if (displacement != nullptr && p.com) reader->keepMolecules();
    if (images || (displacement != nullptr && p.unwrapJumps && rowImages)) reader->keepImages();
  });
  std::vector<double> moved;
  std::vector<double> sent;
  std::vector<double> received;
  std::vector<int> sendCounts(static_cast<std::size_t>(ranks)), sendOffsets(sendCounts.size());
  std::vector<int> receiveCounts(sendCounts.size()), receiveOffsets(sendCounts.size());
  double* axes[3] = {trajectory.posx.get(), trajectory.posy.get(), trajectory.posz.get()};
  // Centres and drift need each frame's beads unwrapped first.
  const bool unwrapRows = displacement != nullptr && p.unwrapJumps;
  std::optional<RowUnwrap> rowUnwrap;
  if (unwrapRows) rowUnwrap.emplace(p.Nbeads);

  for (std::int64_t base = 0; base < p.Kmax; base += group) {
    std::int32_t first = 0;
    const std::size_t count = runOf(base, rank, first);
    stepTogether(comm, [&] {
      rows.resize(count);
      reader->read(first, threads, rows, outcomes);
    });
    const GroupOutcome settled =
        settleGroup(comm, rank, ranks, base, outcomes, again, summaries, names);
    // As one process unwraps each frame's row once it is read, a large jump
    // ends the run at its frame: the log stops there, and a failing frame
    // after it goes unseen.
    std::optional<LargeJump> jump;
    std::int64_t jumpFrame = none;
    if (unwrapRows) {
      jump = unwrapInFrameOrder(comm, rank, ranks, base, first, settled.stopFrame, rows, *reader,
                                rowImages, summaries, *rowUnwrap, p.Nbeads);
      jumpFrame = jump ? jump->frame : none;
      MPI_Allreduce(MPI_IN_PLACE, &jumpFrame, 1, MPI_INT64_T, MPI_MIN, comm);
    }
    const std::int64_t lastLogged = std::min(jumpFrame, settled.stopFrame);
    for (std::size_t i = 0; i < settled.logs.size(); ++i) {
      if (base + static_cast<std::int64_t>(i) > lastLogged) break;
      console(settled.logs[i]);
    }
    if (jumpFrame != none) {
      stepTogether(comm, [&] {
        if (jump && jump->frame == jumpFrame) {
          const auto k = static_cast<std::size_t>(jump->frame);
          throw MsdError(ExitFailure, largeJumpMessage(*jump, names[k - 1], names[k], 0));
        }
      });
    }
    if (settled.stop) {
      // A missing frame's log is out; standard error gets it with its hint.
      if (*settled.stop->what() != '\0' || rank != 0) throw *settled.stop;
      throw RunStopped(settled.stop->status(), missingFrameMessage(p));
    }

    stepTogether(comm, [&] {
      if (displacement != nullptr) {
        const auto n = static_cast<std::size_t>(p.Nbeads);
        for (std::size_t i = 0; i < count; ++i) {
          const std::int32_t k = first + static_cast<std::int32_t>(i);
          const FrameRow whole{rows[i].data(), rows[i].data() + n, rows[i].data() + 2 * n, p.Nbeads};
          moved.resize(3 * beads);
          double* const out[3] = {moved.data(), moved.data() + beads, moved.data() + 2 * beads};
          displacement->placeRow(k, whole, p.com && k > 0 ? reader->molOf(i) : nullptr, out, 0,
                                 static_cast<std::int32_t>(beads), &outcomes[i].summary);
          rows[i].swap(moved);
        }
      }
      // To each owner, frame by frame, its beads' x, y and z.
      std::size_t at = 0;
      sent.resize(count * 3 * beads);
      if (images) sentImages.resize(sent.size());
      for (std::size_t q = 0; q < shares.size(); ++q) {
        sendOffsets[q] = static_cast<int>(at);
        const auto from = static_cast<std::size_t>(shares[q].first);
        const auto width = static_cast<std::size_t>(shares[q].count);
        for (std::size_t i = 0; i < count; ++i) {
          for (std::size_t a = 0; a < 3; ++a) {
            const double* cells = rows[i].data() + a * beads + from;
            std::copy(cells, cells + width, sent.data() + at);
            if (images) {
              const std::int32_t* counts = reader->imagesOf(i) + a * beads + from;
              std::copy(counts, counts + width, sentImages.data() + at);
            }
            at += width;
          }
        }
        sendCounts[q] = static_cast<int>(at) - sendOffsets[q];
      }
      at = 0;
      for (int s = 0; s < ranks; ++s) {
        std::int32_t ignored = 0;
        const auto n = static_cast<std::size_t>(s);
        receiveOffsets[n] = static_cast<int>(at);
        receiveCounts[n] = static_cast<int>(runOf(base, s, ignored) * 3 * mine);
        at += static_cast<std::size_t>(receiveCounts[n]);
      }
      received.resize(at);
      if (images) receivedImages.resize(at);
    });
    MPI_Alltoallv(sent.data(), sendCounts.data(), sendOffsets.data(), MPI_DOUBLE, received.data(),
                  receiveCounts.data(), receiveOffsets.data(), MPI_DOUBLE, comm);
    if (images) {
      MPI_Alltoallv(sentImages.data(), sendCounts.data(), sendOffsets.data(), MPI_INT32_T,
                    receivedImages.data(), receiveCounts.data(), receiveOffsets.data(), MPI_INT32_T,
                    comm);
    }
    const double* cells = received.data();
    const std::int32_t* counts = receivedImages.data();
    for (int s = 0; s < ranks; ++s) {
      std::int32_t k = 0;
      const std::size_t frames = runOf(base, s, k);
      for (std::size_t i = 0; i < frames; ++i, ++k) {
        for (std::size_t a = 0; a < 3; ++a, cells += mine) {
          std::copy(cells, cells + mine, axes[a] + trajectory.cell(k, 0));
          if (images) {
            std::copy(counts, counts + mine, trajectory.image[a].get() + trajectory.cell(k, 0));
            counts += mine;
          }
        }
      }
    }
  }

  if (rank == 0 && !again) {
    type = reader->type();
    mol = reader->mol();
  }
  if (!summaries.empty()) {
    trajectory.time =
        seriesTimeOf(summaries[0].clock, summaries.size() > 1 ? &summaries[1].clock : nullptr);
  }

  // As the single process checks the frames it read: the first jump in
  // frame, then axis, then bead order, among the beads of every rank.
  trajectory.boxes = frameBoxes(summaries);
  std::optional<ImageWrap> wrap;
  stepTogether(comm, [&] { wrap = findImageWrap(trajectory, summaries, threads); });
  const BeadShare block = shares[static_cast<std::size_t>(rank)];
  // Frame and axis first, then the bead, so that no key outgrows 64 bits.
  std::int64_t ours = wrap ? std::int64_t{wrap->frame} * 3 + wrap->axis : none;
  std::int64_t earliest = none;
  MPI_Allreduce(&ours, &earliest, 1, MPI_INT64_T, MPI_MIN, comm);
  if (earliest != none) {
    ours = ours == earliest ? block.first + static_cast<std::int64_t>(wrap->bead) : none;
    MPI_Allreduce(&ours, &earliest, 1, MPI_INT64_T, MPI_MIN, comm);
    stepTogether(comm, [&] {
      if (ours == earliest) {
        const bool centres = displacement != nullptr && p.com;
        throw MsdError(ExitFailure,
                       imageWrapMessage(*wrap, names[static_cast<std::size_t>(wrap->frame)],
                                        columnName(wrap->bead, block.first,
                                                   centres ? &displacement->columnMols() : nullptr)));
      }
    });
  }

  trajectory.boxChange = boxChange(summaries, p.unwrapJumps);
  if (!p.unwrapJumps || unwrapRows) return;
  // Each rank unwraps its own beads; the first large jump over all ranks
  // is the one the single process reports.
  std::optional<LargeJump> jump;
  stepTogether(comm, [&] { jump = unwrapJumps(trajectory, summaries, threads); });
  ours = jump ? std::int64_t{jump->frame} * 3 + jump->axis : none;
  MPI_Allreduce(&ours, &earliest, 1, MPI_INT64_T, MPI_MIN, comm);
  if (earliest == none) return;
  ours = ours == earliest ? block.first + static_cast<std::int64_t>(jump->bead) : none;
  MPI_Allreduce(&ours, &earliest, 1, MPI_INT64_T, MPI_MIN, comm);
  stepTogether(comm, [&] {
    if (ours == earliest) {
      const auto k = static_cast<std::size_t>(jump->frame);
      throw MsdError(ExitFailure, largeJumpMessage(*jump, names[k - 1], names[k], block.first));
    }
  });
}

}  // namespace msd
