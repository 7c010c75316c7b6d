#include "mpi/rank_failure.h"

#include <cstdint>

#include "common/errors.h"

namespace msd {

RunStopped stopFor(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RunStopped& stop) {
    return stop;
  } catch (const MsdError& e) {
    return RunStopped(e.status(), e.what());
  } catch (const std::exception& e) {
    return RunStopped(ExitFailure, e.what());
  } catch (...) {
    return RunStopped(ExitFailure, "unknown error");
  }
}

void agreeOnFailure(MPI_Comm comm, const std::exception_ptr& local) {
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);
  const int mine = local ? rank : ranks;
  int first = ranks;
  MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm);
  if (first == ranks) return;

  std::int64_t head[2] = {0, 0};  // status, message length
  std::string message;
  if (rank == first) {
    const RunStopped stop = stopFor(local);
    message = stop.what();
    head[0] = stop.status();
    head[1] = static_cast<std::int64_t>(message.size());
  }
  MPI_Bcast(head, 2, MPI_INT64_T, first, comm);
  message.resize(static_cast<std::size_t>(head[1]));
  MPI_Bcast(message.data(), static_cast<int>(head[1]), MPI_CHAR, first, comm);
  throw RunStopped(static_cast<int>(head[0]), message);
}

void stepTogether(MPI_Comm comm, const std::function<void()>& work) {
  std::exception_ptr failure;
  try {
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  agreeOnFailure(comm, failure);
}

}  // namespace msd
