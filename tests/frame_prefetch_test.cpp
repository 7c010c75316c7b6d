#include "input/frame_prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/parallel_for.h"

namespace msd {
namespace {

// Frame k is the text "frame k"; frame `missing` is not there and frame
// `broken` cannot be read. Counts the loads, and fails a test that loads
// from two threads at once; slow, it makes its takers wait.
class NumberedTexts final : public FrameSource {
 public:
  explicit NumberedTexts(std::size_t missing = SIZE_MAX, std::size_t broken = SIZE_MAX, bool slow = false)
      : missing_(missing), broken_(broken), slow_(slow) {}
  bool sequential() const override { return false; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override {
    EXPECT_FALSE(busy_.exchange(true)) << "two loads at once";
    if (slow_) std::this_thread::sleep_for(std::chrono::microseconds(300));
    ++loads;
    origin.logName = "frame " + std::to_string(k);
    const auto frame = static_cast<std::size_t>(k);
    text = "frame " + std::to_string(k);
    busy_ = false;
    if (frame == broken_) throw MsdError(ExitFailure, "frame " + std::to_string(k) + " is broken");
    return frame != missing_;
  }
  std::uint64_t firstFrameBytes() override { return 7; }  // "frame 0"
  std::atomic<std::size_t> loads{0};

 private:
  std::size_t missing_, broken_;
  bool slow_;
  std::atomic<bool> busy_{false};
};

struct Frames {
  std::vector<FrameAttempt> attempts;
  std::atomic<std::size_t> firstEnd;
  std::vector<std::string> taken;
  std::vector<char> got;
  explicit Frames(std::size_t frames) : attempts(frames), firstEnd(frames), taken(frames), got(frames, 0) {}
};

// A loader and takers that wait on each other wrongly hang: the test then
// fails at once rather than at the harness's timeout.
template <class Body>
void withinTenSeconds(Body body) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "the frames' loader and takers wait on each other\n");
    std::_Exit(1);
  }
  worker.join();
  done.get();
}

// Takes frames as the series reader does: parallelFor's takers, each frame
// past the end left alone.
void takeAll(FramePrefetch& prefetch, Frames& run, unsigned takers) {
  parallelFor(run.taken.size(), takers, [&](std::size_t k, unsigned) {
    if (k > run.firstEnd.load()) return;
    std::string text = "stale";
    if (!prefetch.take(k, text)) return;
    run.taken[k] = text;
    run.got[k] = 1;
  });
}

TEST(FramePrefetch, EveryTakerGetsItsOwnFrameLoadedOnceInOrder) {
  for (const std::size_t frames : {1u, 3u, 4u, 5u, 97u}) {
    for (const unsigned takers : {1u, 2u, 7u}) {
      NumberedTexts source(SIZE_MAX, SIZE_MAX, frames == 97);
      Frames run(frames);
      withinTenSeconds([&] {
        FramePrefetch prefetch(
            source, frames, [&](std::size_t k) -> FrameAttempt& { return run.attempts[k]; }, run.firstEnd,
            [&](std::size_t k) { run.firstEnd = k; });
        ASSERT_TRUE(prefetch.running());
        takeAll(prefetch, run, takers);
      });
      EXPECT_EQ(source.loads, frames) << frames << " frames, " << takers << " takers";
      for (std::size_t k = 0; k < frames; ++k) {
        EXPECT_EQ(run.taken[k], "frame " + std::to_string(k)) << frames << " frames, " << takers << " takers";
        EXPECT_EQ(run.attempts[k].origin.logName, "frame " + std::to_string(k));
      }
    }
  }
}

TEST(FramePrefetch, AFrameThatEndsTheRunStopsTheLoadingAndReleasesEveryTaker) {
  const std::size_t frames = 40;
  for (const bool missing : {true, false}) {
    NumberedTexts source(missing ? 9 : SIZE_MAX, missing ? SIZE_MAX : 9);
    Frames run(frames);
    withinTenSeconds([&] {
      FramePrefetch prefetch(
          source, frames, [&](std::size_t k) -> FrameAttempt& { return run.attempts[k]; }, run.firstEnd,
          [&](std::size_t k) { run.firstEnd = k; });
      takeAll(prefetch, run, 6);
    });
    EXPECT_EQ(run.firstEnd.load(), 9u);
    EXPECT_EQ(source.loads, 10u) << "no frame is loaded past the one that ends the run";
    EXPECT_TRUE(run.attempts[9].ends);
    EXPECT_EQ(run.attempts[9].missing, missing);
    EXPECT_EQ(run.attempts[9].error != nullptr, !missing);
    for (std::size_t k = 0; k < frames; ++k) EXPECT_EQ(run.got[k] != 0, k <= 9) << k;
  }
}

TEST(FramePrefetch, ItStopsWhenTheTakersStopBeforeTheEnd) {
  // The takers leave after frame 2: the loader, its slots full, must not
  // keep the reader waiting.
  NumberedTexts source;
  Frames run(50);
  withinTenSeconds([&] {
    FramePrefetch prefetch(
        source, 50, [&](std::size_t k) -> FrameAttempt& { return run.attempts[k]; }, run.firstEnd,
        [&](std::size_t k) { run.firstEnd = k; });
    std::string text;
    for (std::size_t k = 0; k < 3; ++k) ASSERT_TRUE(prefetch.take(k, text));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  EXPECT_LE(source.loads, 3 + PrefetchedFrames);
}

}  // namespace
}  // namespace msd
