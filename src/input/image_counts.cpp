#include "input/image_counts.h"

#include <malloc.h>

#include <memory>
#include <string>

#include "formats/frame_decoder.h"
#include "input/format_choice.h"
#include "input/frame_attempt.h"
#include "input/series_probe.h"

namespace msd {

namespace {

// Frame 0's text, freed here, would raise glibc's sliding mmap threshold to
// its size: the workers' frame buffers would then stay in their arenas as
// they grow, a megabyte or more beyond a run without this look. The
// threshold is held at glibc's default instead.
struct DefaultMmapThreshold {
  ~DefaultMmapThreshold() {
#ifdef M_MMAP_THRESHOLD
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  }
};

}  // namespace

bool firstFrameHasImages(const SeriesDescription& series) {
  if (!series.unwrapJumps || series.frames < 1 || series.beads < 1) return false;
  const DefaultMmapThreshold keep;  // destroyed after the text below
  SeriesDescription one = series;
  one.threads = 1;
  std::string text;
  FrameAttempt attempt;
  std::unique_ptr<FrameDecoder> decoder;
  try {
    one = probed(one);
    decoder = chooseFrameDecoder(one);
    loadFrameText(one.probe->firstFrame(), 0, text, attempt);
  } catch (...) {
    return false;
  }
  if (attempt.ends) return false;
  // A row of no beads: every record is passed over, and nothing is held
  // beside the frame's text.
  double position = 0;
  std::int32_t image = 0;
  FrameRow row{&position, &position, &position, 0};
  for (std::int32_t*& axis : row.image) axis = &image;
  decodeFrameText(*decoder, 0, text, row, attempt);
  return !attempt.ends && attempt.summary.hasImages;
}

}  // namespace msd
