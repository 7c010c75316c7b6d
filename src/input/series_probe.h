#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "formats/frame_origin.h"
#include "input/frame_formats.h"
#include "sources/byte_stream.h"
#include "sources/frame_source.h"
#include "sources/series_description.h"

namespace msd {

// What a run asks of its series' files, asked once: where the frames are
// (one file or numbered files), their format, frame 0's size and what the
// source holds. Frame 0's file is opened once here and kept open; a series
// in one file is then opened as its source, which the run's first read
// takes. The run hands it to planning, the format choice and the reading
// (SeriesDescription::probe).
class SeriesProbe {
 public:
  // Never throws: what fails is thrown where the run asks for it (the
  // source, frame 0), as a run without the probe would.
  explicit SeriesProbe(const SeriesDescription& series);
  SeriesProbe(const SeriesProbe&) = delete;
  SeriesProbe& operator=(const SeriesProbe&) = delete;

  const FrameFormat& format() const { return *format_; }
  bool oneFile() const { return oneFile_; }
  const std::string& firstFile() const { return firstFile_; }
  // The bytes one loading thread holds for frame 0 (the memory plan); 0
  // when it cannot be found or read: the run then stops at it.
  std::uint64_t firstFrameBytes() const { return firstFrameBytes_; }
  // Whether frame 0's numbered file was opened.
  bool numberedFileThere() const { return numberedFile_ != nullptr; }
  // What the source and the format's library hold beside the frames.
  std::uint64_t fixedBytes() const { return fixedBytes_; }

  // The series' source: the one opened here for the first caller (which
  // gets what opening it threw), a new one for each after.
  std::unique_ptr<FrameSource> openSource(const SeriesDescription& series);
  // Frame 0 as the source yields it, from the file opened here (a
  // streamed source's frame 0 is kept for its first load). Its load(0)
  // throws what loading frame 0 throws and returns false when its file is
  // not there.
  FrameSource& firstFrame() { return firstFrame_; }

 private:
  class FirstFrameSource final : public FrameSource {
   public:
    explicit FirstFrameSource(SeriesProbe& probe) : probe_(probe) {}
    bool sequential() const override { return false; }
    bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;
    std::uint64_t firstFrameBytes() override { return probe_.firstFrameBytes_; }

   private:
    SeriesProbe& probe_;
  };

  SeriesDescription series_;
  const FrameFormat* format_ = nullptr;
  bool oneFile_ = false;
  std::string firstFile_;
  std::unique_ptr<FileBytes> numberedFile_;  // frame 0's file, of numbered files
  std::exception_ptr numberedError_;         // opening it
  std::unique_ptr<FrameSource> source_;      // of one file, until the run takes it
  std::exception_ptr sourceError_;           // opening it
  bool sourceTaken_ = false;
  std::optional<FirstFrame> kept_;  // frame 0 of a sequential source_, loaded
  std::uint64_t firstFrameBytes_ = 0;
  std::uint64_t fixedBytes_ = 0;
  FirstFrameSource firstFrame_{*this};
};

// The series' probe: series.probe, else one made now.
std::shared_ptr<SeriesProbe> probeOf(const SeriesDescription& series);
// The series with its probe (probeOf), for several questions to share.
SeriesDescription probed(const SeriesDescription& series);

// The source of a series' frames (the probe's, see SeriesProbe::openSource):
// - with a '*', the files named by datain with the step in place of the '*';
// - else, when the file datain + first step exists or datain is no regular
//   file, the files datain + step (numbered files);
// - else datain itself, one file holding every frame, read as its format's
//   row says (frame_formats.h).
std::unique_ptr<FrameSource> openFrameSource(const SeriesDescription& series);

// The first frame's bytes one loading thread holds, for the memory plan
// (SeriesProbe::firstFrameBytes). Never throws.
std::uint64_t firstFrameBytes(const SeriesDescription& series);

}  // namespace msd
