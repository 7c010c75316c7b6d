/*
 * Looks at the start of a frame series before the run, to settle its format and sizes, and then
 * hands the source it opened to the run. Failures to open are held and rethrown when the source or
 * frame 0 is asked for. A frame 0 taken early from a sequential source is kept and served again by
 * a wrapper, since the stream has moved past it. Descriptions that carry the same probe share this
 * state.
 */
#include "input/series_probe.h"

#include <utility>

#include "sources/frame_file.h"
#include "sources/numbered_frames.h"
#include "sources/one_file_frames.h"

namespace msd {
namespace {

// A sequential source whose frame 0 was loaded before the run: its first
// load hands that frame over, the next ones continue the stream.
class KeptFirst final : public FrameSource {
 public:
  KeptFirst(std::unique_ptr<FrameSource> source, FirstFrame frame0)
      : source_(std::move(source)), frame0_(std::move(frame0)) {}
  bool sequential() const override { return true; }
  // The first call ignores k and gives frame 0, so the caller must ask for frames in order from 0.
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override {
    if (!frame0_) return source_->load(k, origin, text);
    origin = std::move(frame0_->origin);
    text.swap(frame0_->bytes);
    frame0_.reset();
    return true;
  }
  std::uint64_t firstFrameBytes() override { return source_->firstFrameBytes(); }
  std::uint64_t heldBytes() const override { return source_->heldBytes(); }

 private:
  std::unique_ptr<FrameSource> source_;
  std::optional<FirstFrame> frame0_;
};

}  // namespace

SeriesProbe::SeriesProbe(const SeriesDescription& s) : series_(s) {
  // The stored description carries no probe, so a probe never keeps itself or another one alive.
  series_.probe = nullptr;
  std::unique_ptr<FileBytes> file;
  std::exception_ptr openError;
  try {
    oneFile_ = holdsEveryFrame(s);
    firstFile_ = oneFile_ ? s.datain : numberedFirstFile(s);
    file = FileBytes::open(firstFile_);
  } catch (...) {
    openError = std::current_exception();
  }
  // Without an open file the format is chosen from the description and the name, with no leading
  // bytes to go by.
  format_ = &frameFormatOf(s, file ? leadingBytes(*file, FormatLeadingBytes) : std::string(), firstFile_);
  fixedBytes_ = format_->libraryBytes;
  if (!oneFile_) {
    numberedError_ = openError;
    numberedFile_ = std::move(file);
    try {
      if (numberedFile_ && s.frames > 0) firstFrameBytes_ = frameFileBytes(*numberedFile_);
    } catch (...) {
    }
    return;
  }
  try {
    // Rethrown inside the try so that a failed open and a failed source end in the same handler.
    if (openError) std::rethrow_exception(openError);
    // A file that is there but cannot be opened: read as numbered files,
    // whose missing frame the run reports.
    source_ = file ? oneFileSource(*format_, std::move(file), s) : std::make_unique<NumberedFrames>(s);
  } catch (...) {
    sourceError_ = std::current_exception();
    // Frames past the first taken may be what failed: it is sized alone.
    try {
      // Opened anew because the first handle may have been moved into the source that failed.
      const auto again = FileBytes::open(firstFile_);
      if (again && format_->splitting != nullptr && s.frames > 0) {
        firstFrameBytes_ = firstTakenFrameBytes(*again, *format_->splitting, dumpStepsFor(firstFile_, s));
      }
    } catch (...) {
    }
    return;
  }
  try {
    if (s.frames > 0) firstFrameBytes_ = source_->firstFrameBytes();
  } catch (...) {
  }
  // Apart from the sizing above, so that a failure of one does not lose the other.
  try {
    fixedBytes_ += source_->heldBytes();
  } catch (...) {
  }
}

std::unique_ptr<FrameSource> SeriesProbe::openSource(const SeriesDescription& s) {
  if (!oneFile_) return std::make_unique<NumberedFrames>(s);
  if (!sourceTaken_) {
    // Set before the rethrow: the held error is thrown once, and a later call opens the file
    // afresh.
    sourceTaken_ = true;
    if (sourceError_) std::rethrow_exception(sourceError_);
    if (kept_) return std::make_unique<KeptFirst>(std::move(source_), *std::exchange(kept_, std::nullopt));
    return std::move(source_);
  }
  // The probe's own source is given out once; later callers get a separate one that starts from
  // the beginning.
  auto file = FileBytes::open(s.datain);
  if (!file) return std::make_unique<NumberedFrames>(s);  // the run reports it missing
  return oneFileSource(*format_, std::move(file), s);
}

bool SeriesProbe::FirstFrameSource::load(std::int32_t, FrameOrigin& origin, std::string& text) {
  SeriesProbe& p = probe_;
  if (!p.oneFile_) {
    origin.fileName = p.firstFile_;
    origin.logName = origin.fileName;
    origin.firstLine = 1;
    if (p.numberedError_) std::rethrow_exception(p.numberedError_);
    if (!p.numberedFile_) {
      text.clear();
      return false;
    }
    loadFrameFile(*p.numberedFile_, text);
    return true;
  }
  // The run now owns the probe's source, so frame 0 is read through a new one and the run's place
  // in its stream is untouched.
  if (p.sourceTaken_) return p.openSource(p.series_)->load(0, origin, text);
  if (p.sourceError_) std::rethrow_exception(p.sourceError_);
  if (!p.source_->sequential()) return p.source_->load(0, origin, text);
  if (!p.kept_) {
    FirstFrame frame;
    const bool there = p.source_->load(0, frame.origin, frame.bytes);
    if (!there) return false;
    // Stored only after a complete load, so a missing or failing frame leaves kept_ empty.
    p.kept_ = std::move(frame);
  }
  // Copied, not moved: later looks and the run's first load still need the kept frame.
  origin = p.kept_->origin;
  text = p.kept_->bytes;
  return true;
}

std::shared_ptr<SeriesProbe> probeOf(const SeriesDescription& s) {
  return s.probe ? s.probe : std::make_shared<SeriesProbe>(s);
}

// Copies made from the result share one probe, and with it the opened source and the kept frame.
SeriesDescription probed(const SeriesDescription& s) {
  SeriesDescription out = s;
  out.probe = probeOf(s);
  return out;
}

std::unique_ptr<FrameSource> openFrameSource(const SeriesDescription& s) {
  return probeOf(s)->openSource(s);
}

// Builds a probe of its own even when s carries one, leaving the shared state alone.
std::uint64_t firstFrameBytes(const SeriesDescription& s) {
  return SeriesProbe(s).firstFrameBytes();
}

}  // namespace msd
