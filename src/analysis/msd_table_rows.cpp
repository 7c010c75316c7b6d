#include "analysis/msd_table_rows.h"

#include <algorithm>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel_for.h"

namespace msd {
namespace {

// Rows formatted per batch and per worker: enough to keep every worker busy
// while the previous batch is written, and few enough to stay small.
constexpr std::size_t RowsPerWorker = 2;

struct Batch {
  std::size_t first = 0;
  std::size_t count = 0;
  std::vector<std::string> rows;  // reused: their memory is touched once
};

void writeBatch(MsdTable& table, Batch& batch, std::atomic<std::uint64_t>* written) {
  for (std::size_t r = 0; r < batch.count; ++r) table.write(batch.rows[r]);
  if (written != nullptr) written->fetch_add(batch.count, std::memory_order_relaxed);
}

}  // namespace

void writeMsdRows(MsdTable& table, const MsdStore& store, TimeAxis time, unsigned threads,
                  std::atomic<std::uint64_t>* written) {
  const auto lags = static_cast<std::size_t>(store.lags > 0 ? store.lags : 0);
  if (workersFor(lags, threads) <= 1) {
    std::string row;
    for (std::size_t L = 0; L < lags; ++L) {
      row.clear();
      appendMsdRow(row, store, static_cast<std::int32_t>(L), time);
      table.write(row);
      if (written != nullptr) written->fetch_add(1, std::memory_order_relaxed);
    }
    return;
  }
  // Two batches: the workers format one while a writer thread writes the
  // other, in lag order.
  const std::size_t size = RowsPerWorker * threads;
  Batch batches[2];
  for (Batch& b : batches) b.rows.resize(size);
  // A row is formatted in its worker's staging space, which has room for the
  // longest row, and copied out at its real length.
  std::vector<std::string> staging(workersFor(size, threads));
  std::thread writer;
  std::exception_ptr writeFailure;
  const auto waitForWriter = [&] {
    if (writer.joinable()) writer.join();
    if (writeFailure) std::rethrow_exception(writeFailure);
  };
  try {
    for (std::size_t first = 0, turn = 0; first < lags; first += size, turn ^= 1) {
      Batch& batch = batches[turn];
      batch.first = first;
      batch.count = std::min(size, lags - first);
      parallelFor(batch.count, threads, [&](std::size_t r, unsigned worker) {
        std::string& row = staging[worker];
        row.clear();
        appendMsdRow(row, store, static_cast<std::int32_t>(batch.first + r), time);
        batch.rows[r].assign(row);
      });
      waitForWriter();
      writer = std::thread([&table, &batch, &writeFailure, written] {
        try {
          writeBatch(table, batch, written);
        } catch (...) {
          writeFailure = std::current_exception();
        }
      });
    }
    waitForWriter();
  } catch (...) {
    if (writer.joinable()) writer.join();
    throw;
  }
}

}  // namespace msd
