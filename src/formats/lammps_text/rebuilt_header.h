#pragma once

#include <string>
#include <string_view>

#include "common/errors.h"
#include "formats/lammps_text/frame_header.h"
#include "formats/lammps_text/frame_text.h"

namespace msd {

// A binary format's frame header, rebuilt as the text the engine's text
// dump would give, parsed as that text is, so that the box, the column map
// and the echo are the text's. A refusal goes to fail(message), which
// throws, without the made-up text's file name and line; the image columns
// are dropped where the row keeps no counts.
template <typename Fail>
FrameHeader parseRebuiltHeader(const std::string& text, std::string_view fileName, bool asRead,
                               bool keepsImages, Fail&& fail) {
  FrameHeader parsed;
  try {
    FrameText frame(text, fileName);
    parsed = parseFrameHeader(frame, asRead);
  } catch (const MsdError& e) {
    const std::string message = e.what();
    const std::size_t past = message.find(": ", fileName.size() + 1);
    fail(past == std::string::npos ? message : message.substr(past + 2));
  }
  if (!keepsImages) parsed.layout.dropImages();
  return parsed;
}

}  // namespace msd
