#include "input/first_frame_types.h"

#include <charconv>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "input/frame_file.h"
#include "input/frame_name.h"

namespace msd {
namespace {

class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  void skipLines(int n) {
    for (; n > 0 && at_ < text_.size(); --n) {
      const auto end = text_.find('\n', at_);
      at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }
  }
  bool integer(std::int64_t& value) {
    while (at_ < text_.size() && (text_[at_] == ' ' || (text_[at_] >= '\t' && text_[at_] <= '\r'))) {
      ++at_;
    }
    const char* first = text_.data() + at_;
    const auto [ptr, ec] = std::from_chars(first + (*first == '+'), text_.data() + text_.size(), value);
    if (ec != std::errc()) return false;
    at_ = static_cast<std::size_t>(ptr - text_.data());
    return true;
  }
  void skipWords(int n) {
    for (; n > 0; --n) {
      while (at_ < text_.size() && std::string_view(" \t\n\v\f\r").find(text_[at_]) != std::string_view::npos) ++at_;
      while (at_ < text_.size() && std::string_view(" \t\n\v\f\r").find(text_[at_]) == std::string_view::npos) ++at_;
    }
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

void readFirstFrameTypes(const RunParameters& p, Trajectory& trajectory) {
  const std::string name = frameFileName(p.framePrefix, 0, p.DeltaT);
  std::string text;
  const auto changed = [&] {
    return MsdError(ExitFailure, name + ": changed while the run read it: cannot read the bead types");
  };
  if (!loadFrameFile(name, text)) throw changed();
  Words words(text);
  std::int64_t count = 0;
  words.skipLines(3);
  if (!words.integer(count)) throw changed();
  words.skipLines(6);
  trajectory.type.assign(static_cast<std::size_t>(trajectory.beads), 0);
  for (std::int64_t j = 0; j < count; ++j) {
    std::int64_t id = 0, type = 0;
    if (!words.integer(id) || !words.integer(type)) throw changed();
    if (id >= 1 && id <= trajectory.beads) trajectory.type[static_cast<std::size_t>(id - 1)] = type;
    words.skipWords(6);
  }
}

}  // namespace msd
