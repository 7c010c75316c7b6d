#include "sources/dcd_frames.h"

#include "common/errors.h"
#include "sources/one_file_frames.h"
#include "sources/frame_buffer.h"

namespace msd {

std::string dcdHeaderBytes(const FileBytes& file) {
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), 1 << 20)), '\0');
  bytes.resize(file.peek(bytes.data(), bytes.size()));
  return bytes;
}

DcdFrames::DcdFrames(std::unique_ptr<FileBytes> file, const SeriesDescription& s)
    : file_(std::move(file)) {
  const std::string bytes = dcdHeaderBytes(*file_);
  layout_ = readDcdLayout(bytes, file_->path());
  header_ = bytes.substr(0, layout_.headerBytes);
  const std::string name = file_->path() + ": DCD: ";
  const std::int64_t interval = layout_.interval;
  if (interval < 1 || s.DeltaT % interval != 0) {
    throw MsdError(ExitFailure, name + "frames are " + std::to_string(interval) +
                                    " steps apart, which does not divide DeltaT " +
                                    std::to_string(s.DeltaT));
  }
  stride_ = static_cast<std::uint64_t>(s.DeltaT / interval);
  if (s.firstStepGiven) {
    const std::int64_t from = s.firstStep - layout_.firstStep;
    if (from < 0 || from % interval != 0) {
      throw MsdError(ExitFailure, name + "no frame of step " + std::to_string(s.firstStep) +
                                      " (frames from step " + std::to_string(layout_.firstStep) +
                                      ", every " + std::to_string(interval) + ")");
    }
    first_ = static_cast<std::uint64_t>(from / interval);
  }
  const std::uint64_t held =
      file_->size() < layout_.headerBytes ? 0 : (file_->size() - layout_.headerBytes) / layout_.frameBytes;
  const std::uint64_t last = first_ + stride_ * static_cast<std::uint64_t>(s.frames > 0 ? s.frames - 1 : 0);
  if (s.frames > 0 && last >= held) {
    throw MsdError(ExitFailure, name + "holds " + std::to_string(held) + " frames of " +
                                    std::to_string(layout_.frameBytes) +
                                    " bytes; the run needs frame " + std::to_string(last));
  }
}

bool DcdFrames::load(std::int32_t k, FrameOrigin& origin, std::string& text) {
  const std::uint64_t index = first_ + stride_ * static_cast<std::uint64_t>(k);
  origin.fileName = file_->path();
  origin.logName = dumpFrameName(origin.fileName, static_cast<std::size_t>(index));
  origin.firstLine = 1;
  makeRoomForFrame(text, header_.size() + layout_.frameBytes);
  text.assign(header_);
  text.resize(header_.size() + layout_.frameBytes);
  file_->readAt(layout_.headerBytes + index * layout_.frameBytes, text.data() + header_.size(),
                layout_.frameBytes);
  return true;
}

}  // namespace msd
