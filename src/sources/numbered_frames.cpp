#include "sources/numbered_frames.h"

#include "sources/frame_file.h"
#include "sources/frame_name.h"

namespace msd {

bool NumberedFrames::load(std::int32_t k, FrameOrigin& origin, std::string& text) {
  origin.fileName = frameFileName(datain_, frameStep(firstStep_, k, DeltaT_));
  origin.logName = origin.fileName;
  origin.firstLine = 1;
  return loadFrameFile(origin.fileName, text);
}

std::uint64_t NumberedFrames::firstFrameBytes() {
  const auto file = FileBytes::open(frameFileName(datain_, frameStep(firstStep_, 0, DeltaT_)));
  return file ? frameFileBytes(*file) : 0;
}

}  // namespace msd
