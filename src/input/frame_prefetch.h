#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/frame_attempt.h"
#include "sources/frame_source.h"

namespace msd {

// Loads a source's frames on one thread of its own, in order, up to
// PrefetchedFrames ahead of the frames taken. A serial library
// (FrameFormat::loadsAhead) then runs on one core with its state in that core's
// caches, where the decoding threads taking turns at its lock would move
// that state from core to core at every frame (H5MD's read phase 1.2 times
// faster at 8 and 15 threads: doc/performance.md). Deadlock-free whatever
// the frames' takers, as long as each takes its frames in increasing order
// (parallelFor's do).
class FramePrefetch {
 public:
  // Loads frame k into attempt(k), for k from 0 up; stops after the frame
  // that ends the run (and tells `ended`), or at a frame past firstEnd.
  // running() is false when no thread could be started.
  FramePrefetch(FrameSource& source, std::size_t frames,
                std::function<FrameAttempt&(std::size_t)> attempt,
                const std::atomic<std::size_t>& firstEnd, std::function<void(std::size_t)> ended);
  // Stops loading and waits for the thread.
  ~FramePrefetch();
  FramePrefetch(const FramePrefetch&) = delete;
  FramePrefetch& operator=(const FramePrefetch&) = delete;

  bool running() const { return loader_.joinable(); }
  // Waits for frame k, then copies its text into `text`. False when the
  // loading stopped before frame k.
  bool take(std::size_t k, std::string& text);

 private:
  void load();

  static constexpr std::size_t Free = static_cast<std::size_t>(-1);
  FrameSource& source_;
  const std::size_t frames_;
  const std::function<FrameAttempt&(std::size_t)> attempt_;
  const std::atomic<std::size_t>& firstEnd_;
  const std::function<void(std::size_t)> ended_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> slots_;    // frame k's text in slots_[k % size]
  std::vector<std::size_t> holds_;    // the frame a slot holds, or Free
  std::size_t loaded_ = 0;            // frames 0 to loaded_ - 1 are loaded
  bool done_ = false;                 // no frame will be loaded any more
  bool cancelled_ = false;
  std::thread loader_;
};

}  // namespace msd
