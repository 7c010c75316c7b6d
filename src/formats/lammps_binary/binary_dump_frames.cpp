/*
 * Walks a binary dump header by header to learn where a frame starts and ends, without
 * interpreting the values. The end is found by adding up the header's lengths and the chunks'
 * counts, so at_ carries over from one next() to the following one and frames come in file order.
 * Fields go from get through take to pull; in stream mode text_ points at the caller's string and
 * collects the bytes as they pass.
 */
#include "formats/lammps_binary/binary_dump_frames.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/errors.h"

namespace msd {

// The number is zero-based: next() raises count_ before its first possible call here, so count_ -
// 1 is the frame being read and does not wrap.
void BinaryDumpFrames::fail(const std::string& message) const {
  throw MsdError(ExitFailure, name_ + ": binary dump: frame " + std::to_string(count_ - 1) + " " +
                                  message);
}

std::size_t BinaryDumpFrames::pull(char* out, std::size_t size) {
  std::size_t done = 0;
  if (file_ != nullptr) {
    // A header's fields are read from one window, not each by its own read.
    if (at_ < windowAt_ || at_ - windowAt_ + size > window_.size()) {
      const std::uint64_t left = file_->size() > at_ ? file_->size() - at_ : 0;
      // The window is at least 4096 bytes but stops at the file's end, since readAt throws when
      // asked for more; at or past the end it is empty and the read yields 0.
      window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(size, 4096), left)));
      file_->readAt(at_, window_.data(), window_.size());
      windowAt_ = at_;
    }
    const auto from = static_cast<std::size_t>(at_ - windowAt_);
    done = std::min(size, window_.size() - from);
    std::memcpy(out, window_.data() + from, done);
  } else {
    for (std::size_t got; done < size && (got = in_->read(out + done, size - done)) > 0;) done += got;
  }
  at_ += done;
  return done;
}

// With text_ set the bytes land in it first, and out may then be null, as skip passes it. On a
// short read text_ is trimmed to what arrived before the failure is raised.
void BinaryDumpFrames::take(char* out, std::size_t size, const char* what) {
  const std::uint64_t from = at_;
  char* to = out;
  if (text_ != nullptr) {
    const std::size_t held = text_->size();
    text_->resize(held + size);
    to = text_->data() + held;
  }
  const std::size_t got = pull(to, size);
  if (text_ != nullptr) {
    text_->resize(text_->size() - (size - got));
    if (out != nullptr) std::memcpy(out, to, got);
  }
  if (got < size) fail("is cut short in the " + std::string(what) + " at byte " + std::to_string(from));
}

template <typename T>
T BinaryDumpFrames::get(const char* what) {
  T value;
  take(reinterpret_cast<char*>(&value), sizeof value, what);
  return value;
}

void BinaryDumpFrames::skip(std::uint64_t size, const char* what) {
  if (file_ != nullptr) {
    // No bytes are read here, so the length must be held against the file's size, or a cut frame
    // would pass as whole.
    if (file_->size() < at_ || file_->size() - at_ < size) {
      fail("is cut short in the " + std::string(what) + " at byte " + std::to_string(at_));
    }
    at_ += size;
    return;
  }
  // In parts, so that a damaged count fails at the stream's end, not by
  // asking for its memory first.
  char scratch[1 << 14];
  const std::uint64_t most = text_ != nullptr ? std::uint64_t{1} << 20 : sizeof scratch;
  for (std::uint64_t left = size; left > 0;) {
    const auto part = static_cast<std::size_t>(std::min(left, most));
    take(text_ != nullptr ? nullptr : scratch, part, what);
    left -= part;
  }
}

bool BinaryDumpFrames::next(SplitFrame& frame, std::string* text) {
  frame.stepIsNumber = true;
  text_ = file_ != nullptr ? nullptr : text;
  if (text_ != nullptr) text_->clear();
  frame.offset = at_;
  std::int64_t first;
  const std::uint64_t from = at_;
  char* to = reinterpret_cast<char*>(&first);
  if (text_ != nullptr) {
    text_->resize(sizeof first);
    to = text_->data();
  }
  // The first word goes through pull, not take, because no bytes here means a normal end, while 1
  // to 7 bytes mean a frame cut short.
  const std::size_t got = pull(to, sizeof first);
  if (text_ != nullptr) {
    text_->resize(got);
    std::memcpy(&first, to, got);
  }
  if (got == 0) return false;
  ++count_;
  if (got < sizeof first) fail("is cut short in the step at byte " + std::to_string(from));
  bool named = false;  // the newer header, with units, time and column names
  // A negative first word is minus the magic string's length: -10 skips 10 bytes, and the step
  // follows later. Otherwise the word is itself the step of the older header.
  if (first < 0) {
    if (first < -64) fail("does not start a binary dump frame (its first word is " + std::to_string(first) + ")");
    skip(static_cast<std::uint64_t>(-first), "magic string");
    get<std::int32_t>("byte-order word");
    named = get<std::int32_t>("revision") > 1;
    frame.step = get<std::int64_t>("step");
  } else {
    frame.step = first;
  }
  get<std::int64_t>("atom count");
  const auto triclinic = get<std::int32_t>("triclinic flag");
  skip(6 * sizeof(std::int32_t), "boundary flags");
  skip((triclinic ? 9 : 6) * sizeof(double), "box");
  get<std::int32_t>("values per atom");
  if (named) {
    const auto units = get<std::int32_t>("units");
    if (units < 0) fail("has units of length " + std::to_string(units));
    skip(static_cast<std::uint64_t>(units), "units");
    if (get<char>("time flag")) skip(sizeof(double), "time");
    const auto columns = get<std::int32_t>("column names");
    if (columns < 0) fail("has column names of length " + std::to_string(columns));
    skip(static_cast<std::uint64_t>(columns), "column names");
  }
  const auto chunks = get<std::int32_t>("chunk count");
  if (chunks < 0) fail("has " + std::to_string(chunks) + " chunks");
  for (std::int32_t c = 0; c < chunks; ++c) {
    const auto values = get<std::int32_t>("chunk size");
    if (values < 0) fail("has a chunk of " + std::to_string(values) + " values");
    // Widened before the multiplication, so a count near 2^31 does not overflow; 15 values skip
    // 120 bytes.
    skip(static_cast<std::uint64_t>(values) * sizeof(double), "records");
  }
  frame.end = at_;
  return true;
}

const Splitting BinaryDumpSplitting = {
    [](OffsetBytes& file) -> std::unique_ptr<FrameSplitter> {
      return std::make_unique<BinaryDumpFrames>(file);
    },
    [](ByteStream& in, const std::string& name) -> std::unique_ptr<FrameSplitter> {
      return std::make_unique<BinaryDumpFrames>(in, name);
    },
    0,
};

}  // namespace msd
