#include "input/frame_prefetch.h"

#include <system_error>
#include <utility>

#include "sources/frame_buffer.h"

namespace msd {

FramePrefetch::FramePrefetch(FrameSource& source, std::size_t frames,
                             std::function<FrameAttempt&(std::size_t)> attempt,
                             const std::atomic<std::size_t>& firstEnd,
                             std::function<void(std::size_t)> ended)
    : source_(source),
      frames_(frames),
      attempt_(std::move(attempt)),
      firstEnd_(firstEnd),
      ended_(std::move(ended)),
      slots_(PrefetchedFrames),
      holds_(PrefetchedFrames, Free) {
  try {
    loader_ = std::thread([this] { load(); });
  } catch (const std::system_error&) {
    // The caller's threads load the frames themselves.
  }
}

FramePrefetch::~FramePrefetch() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = true;
  }
  changed_.notify_all();
  if (loader_.joinable()) loader_.join();
}

void FramePrefetch::load() {
  for (std::size_t k = 0; k < frames_; ++k) {
    std::string* slot = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return cancelled_ || holds_[k % slots_.size()] == Free; });
      if (cancelled_) break;
      slot = &slots_[k % slots_.size()];
    }
    if (k > firstEnd_.load(std::memory_order_relaxed)) break;
    FrameAttempt& attempt = attempt_(k);
    loadFrameText(source_, static_cast<std::int32_t>(k), *slot, attempt);
    {
      const std::lock_guard<std::mutex> hold(lock_);
      holds_[k % slots_.size()] = k;
      loaded_ = k + 1;
    }
    changed_.notify_all();
    if (attempt.ends) {
      ended_(k);
      break;
    }
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  changed_.notify_all();
}

bool FramePrefetch::take(std::size_t k, std::string& text) {
  const std::size_t slot = k % slots_.size();
  {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return loaded_ > k || done_; });
    if (loaded_ <= k) return false;
  }
  // Copied, not swapped: the loader keeps writing into its own buffers,
  // in its own core's caches. The slot is not loaded again before it is
  // free.
  makeRoomForFrame(text, slots_[slot].size());
  text.assign(slots_[slot]);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    holds_[slot] = Free;
  }
  changed_.notify_all();
  return true;
}

}  // namespace msd
