#pragma once

#include <cstdint>
#include <string>

namespace msd {

// Where the bytes of one frame come from, for the log and for messages.
struct FrameOrigin {
  std::string logName;       // the log's line for the frame
  std::string fileName;      // the file messages name
  std::int64_t firstLine = 1;  // the line of that file on which the frame starts
};

// Frame 0 of a series as its source yields it, for a decoder that chooses
// from it what to read of every frame (--select).
struct FirstFrame {
  FrameOrigin origin;
  std::string bytes;
};

}  // namespace msd
