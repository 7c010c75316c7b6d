#include "sources/one_file_frames.h"

#include <optional>

#include "common/number_format.h"
#include "sources/frame_buffer.h"

namespace msd {

DumpSteps dumpStepsFor(const std::string& fileName, const SeriesDescription& s) {
  return DumpSteps(fileName, s.firstStepGiven ? std::optional(s.firstStep) : std::nullopt, s.DeltaT,
                   s.frames);
}

std::string dumpFrameName(const std::string& fileName, std::size_t index) {
  std::string name = fileName + " frame ";
  appendInteger(name, static_cast<std::int64_t>(index));
  return name;
}

IndexedFrames::IndexedFrames(std::unique_ptr<FileBytes> file, const Splitting& splitting,
                             const SeriesDescription& s)
    : file_(std::move(file)) {
  DumpSteps steps = dumpStepsFor(file_->path(), s);
  const std::unique_ptr<FrameSplitter> frames = splitting.plain(*file_);
  for (SplitFrame frame; !steps.complete();) {
    const std::size_t index = frames->count();
    if (!frames->next(frame, nullptr)) steps.endedEarly();
    if (steps.offer(frame, index)) frames_.push_back({frame.offset, frame.end, frame.line, index});
  }
}

bool IndexedFrames::load(std::int32_t k, FrameOrigin& origin, std::string& text) {
  const Taken& frame = frames_[static_cast<std::size_t>(k)];
  origin.fileName = file_->path();
  origin.logName = dumpFrameName(origin.fileName, frame.index);
  origin.firstLine = frame.line;
  const auto size = static_cast<std::size_t>(frame.end - frame.offset);
  makeRoomForFrame(text, size);
  text.resize(size);
  file_->readAt(frame.offset, text.data(), text.size());
  return true;
}

std::uint64_t IndexedFrames::firstFrameBytes() {
  return frames_.empty() ? 0 : frames_[0].end - frames_[0].offset;
}

StreamedFrames::StreamedFrames(std::unique_ptr<FileBytes> file, Compression compression,
                               const Splitting& splitting, const SeriesDescription& s)
    : file_(std::move(file)),
      compression_(compression),
      splitting_(splitting),
      decompressed_(decompressing(compression, *file_, file_->path(), decompressedCap(file_->size()))),
      frames_(splitting.stream(*decompressed_, file_->path())),
      steps_(dumpStepsFor(file_->path(), s)),
      unread_(steps_) {}

bool StreamedFrames::load(std::int32_t, FrameOrigin& origin, std::string& text) {
  origin.fileName = file_->path();
  for (SplitFrame frame;;) {
    const std::size_t index = frames_->count();
    if (!frames_->next(frame, &text)) steps_.endedEarly();
    if (!steps_.offer(frame, index)) continue;
    origin.logName = dumpFrameName(origin.fileName, index);
    origin.firstLine = frame.line;
    return true;
  }
}

std::uint64_t StreamedFrames::firstFrameBytes() {
  return firstTakenFrameBytes(*file_, splitting_, unread_);
}

std::uint64_t firstTakenFrameBytes(const FileBytes& file, const Splitting& splitting, DumpSteps steps) {
  char magic[MagicBytes];
  const Compression compression = compressionOf(std::string_view(magic, file.peek(magic, sizeof magic)));
  FileStream bytes(file);
  std::unique_ptr<ByteStream> decompressed;
  ByteStream* in = &bytes;
  if (compression != Compression::None) {
    decompressed = decompressing(compression, bytes, file.path(), decompressedCap(file.size()));
    in = decompressed.get();
  }
  const std::unique_ptr<FrameSplitter> frames = splitting.stream(*in, file.path());
  for (SplitFrame frame; frames->next(frame, nullptr);) {
    if (steps.offer(frame, frames->count() - 1)) return frame.end - frame.offset;
  }
  return 0;
}

std::uint64_t StreamedFrames::heldBytes() const {
  char first[32];
  const std::string_view head(first, file_->peek(first, sizeof first));
  return decompressingBytes(compression_, head) + splitting_.streamBytes;
}

}  // namespace msd
