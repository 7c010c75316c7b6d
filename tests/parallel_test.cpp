// The thread count from MSD_THREADS, and the parallel loop's guarantees.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/parallel_for.h"
#include "common/thread_count.h"

namespace msd {
namespace {

TEST(ThreadCount, ReadsPositiveIntegers) {
  EXPECT_EQ(threadCount("1"), 1u);
  EXPECT_EQ(threadCount("15"), 15u);
  EXPECT_EQ(threadCount("007"), 7u);
  EXPECT_EQ(threadCount("4096"), 4096u);
  // Unset: every hardware thread.
  EXPECT_EQ(threadCount(nullptr), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(ThreadCount, RejectsEverythingElseWithStatus2) {
  for (const char* bad : {"", "0", "-1", "+2", " 2", "2 ", "2x", "x", "1.5", "4097", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    try {
      threadCount(bad);
      ADD_FAILURE() << "accepted";
    } catch (const MsdError& error) {
      EXPECT_EQ(error.status(), ExitUsage);
      EXPECT_EQ(std::string(error.what()).rfind("MSD_THREADS must be a positive integer", 0), 0u)
          << error.what();
    }
  }
}

TEST(ParallelFor, RunsEveryIndexOnceWithDistinctWorkers) {
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    std::vector<std::atomic<int>> calls(1000);
    std::vector<std::atomic<int>> busy(8);
    parallelFor(calls.size(), threads, [&](std::size_t i, unsigned worker) {
      ASSERT_LT(worker, workersFor(calls.size(), threads));
      EXPECT_EQ(busy[worker]++, 0) << "worker " << worker << " used twice at once";
      ++calls[i];
      --busy[worker];
    });
    for (auto& c : calls) EXPECT_EQ(c.load(), 1);
  }
}

TEST(ParallelFor, SerialRunsInOrderOnTheCaller) {
  std::vector<std::size_t> order;
  parallelFor(5, 1, [&](std::size_t i, unsigned worker) {
    EXPECT_EQ(worker, 0u);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(ParallelFor, RethrowsTheLowestFailedIndex) {
  for (const unsigned threads : {1u, 4u}) {
    try {
      parallelFor(64, threads, [](std::size_t i, unsigned) {
        if (i == 9 || i == 40) throw std::runtime_error(std::to_string(i));
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
      // Threaded, 40 may fail first and stop the loop before 9 runs.
      const std::string what = error.what();
      if (threads == 1) {
        EXPECT_EQ(what, "9");
      }
      EXPECT_TRUE(what == "9" || what == "40") << what;
    }
  }
}

}  // namespace
}  // namespace msd
