#include "sources/dump_frames.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "sources/frame_buffer.h"

namespace msd {
namespace {

constexpr std::string_view Item = "ITEM:";
constexpr std::string_view TimestepItem = "ITEM: TIMESTEP";
constexpr std::string_view AtomsItem = "ITEM: ATOMS";
// Enough of a header line for its item name or a 64-bit step after blanks.
constexpr std::size_t HeadBytes = 40;

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

void DumpScanner::startFrame() {
  if (!frames_.empty()) frames_.back().end = lineStart_;
  DumpFrame frame;
  frame.offset = lineStart_;
  frame.line = line_;
  frames_.push_back(std::move(frame));
  inRecords_ = false;
  stepNext_ = false;
}

// Called once the current line's head is long enough or the line ended.
void DumpScanner::classify(bool lineEnded) {
  const std::string_view head = head_;
  if (inRecords_) {
    if (!startsWith(head, Item)) {
      classified_ = true;
      return;
    }
    startFrame();
    // The new frame's first line is a header line: look at more of it.
    if (!lineEnded && head.size() < HeadBytes) return;
  }
  classified_ = true;
  if (stepNext_) {
    stepNext_ = false;
    DumpFrame& frame = frames_.back();
    frame.stepLine = line_;
    const std::size_t digits = head.find_first_not_of(" \t");
    if (digits != std::string_view::npos) {
      frame.stepText = head.substr(digits, head.find_first_of(" \t\r", digits) - digits);
    }
    if (digits != std::string_view::npos && head[digits] >= '0' && head[digits] <= '9') {
      const char* last = head.data() + head.size();
      const auto [end, error] = std::from_chars(head.data() + digits, last, frame.step);
      frame.hasStep = error == std::errc() &&
                      (end == last ? lineEnded : *end == ' ' || *end == '\t' || *end == '\r');
    }
  } else if (startsWith(head, TimestepItem) && frames_.back().stepLine == 0) {
    stepNext_ = true;
  } else if (startsWith(head, AtomsItem)) {
    inRecords_ = true;
  }
}

void DumpScanner::feed(const char* data, std::size_t size) {
  if (size > 0 && frames_.empty()) startFrame();
  std::size_t i = 0;
  while (i < size) {
    if (!classified_) {
      const std::size_t want = inRecords_ ? Item.size() : HeadBytes;
      // Most record lines lie whole in the piece: no copy.
      if (head_.empty() && inRecords_ && size - i >= want && data[i] != '\n' &&
          std::memcmp(data + i, Item.data(), Item.size()) != 0) {
        classified_ = true;
      } else {
        while (i < size && head_.size() < want && data[i] != '\n') head_ += data[i++];
        const bool lineEnded = i < size && data[i] == '\n';
        if (!lineEnded && head_.size() < want) break;  // the rest comes with the next piece
        classify(lineEnded);
        if (!classified_) continue;
      }
    }
    const void* newline = std::memchr(data + i, '\n', size - i);
    if (!newline) {
      i = size;
      break;
    }
    i = static_cast<std::size_t>(static_cast<const char*>(newline) - data) + 1;
    ++line_;
    lineStart_ = offset_ + i;
    head_.clear();
    classified_ = false;
  }
  offset_ += size;
}

void DumpScanner::finish() {
  if (!classified_ && !head_.empty()) classify(true);
  if (!frames_.empty()) frames_.back().end = offset_;
}

bool DumpFrames::next(DumpFrame& frame) {
  if (keepText_) {
    // Nothing before the end of the current frame is needed again.
    pending_.erase(0, static_cast<std::size_t>(currentEnd_ - pendingStart_));
    pendingStart_ = currentEnd_;
  }
  // Frame next_ is complete once the one after it has started.
  while (!ended_ && scanner_.frames().size() <= next_ + 1) {
    const std::size_t got = in_.read(chunk_.data(), chunk_.size());
    if (got == 0) {
      scanner_.finish();
      ended_ = true;
      break;
    }
    scanner_.feed(chunk_.data(), got);
    if (keepText_) pending_.append(chunk_.data(), got);
  }
  if (next_ >= scanner_.frames().size()) return false;
  frame = scanner_.frames()[next_++];
  currentStart_ = frame.offset;
  currentEnd_ = frame.end;
  return true;
}

bool DumpFrames::next(DumpFrame& frame, std::string& text) {
  pending_.erase(0, static_cast<std::size_t>(currentEnd_ - pendingStart_));
  pendingStart_ = currentEnd_;
  // Room for a frame like the last one, made before anything is copied in.
  makeRoomForFrame(text, static_cast<std::size_t>(currentEnd_ - currentStart_) + pending_.size());
  text.assign(pending_);
  pending_.swap(text);
  if (!next(frame)) {
    pending_.swap(text);
    return false;
  }
  // pending_ is the reader's buffer now, text the stream's own: the bytes
  // past the frame go back to the stream's, the frame to the reader.
  const auto end = static_cast<std::size_t>(currentEnd_ - pendingStart_);
  text.assign(pending_, end);
  pending_.resize(end);
  pending_.erase(0, static_cast<std::size_t>(currentStart_ - pendingStart_));
  pending_.swap(text);
  pendingStart_ = currentEnd_;
  return true;
}

void DumpFrames::text(std::string& out) const {
  makeRoomForFrame(out, static_cast<std::size_t>(currentEnd_ - currentStart_));
  out.assign(pending_, static_cast<std::size_t>(currentStart_ - pendingStart_),
             static_cast<std::size_t>(currentEnd_ - currentStart_));
}

const Splitting TextDumpSplitting = {
    [](OffsetBytes& file) -> std::unique_ptr<FrameSplitter> {
      return std::make_unique<DumpFrames>(file, false);
    },
    [](ByteStream& in, const std::string&) -> std::unique_ptr<FrameSplitter> {
      return std::make_unique<DumpFrames>(in, true);
    },
    2 * DumpFrames::ChunkBytes,
};

}  // namespace msd
