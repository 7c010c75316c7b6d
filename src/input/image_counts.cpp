#include "input/image_counts.h"

#include <memory>
#include <string>
#include <vector>

#include "formats/frame_decoder.h"
#include "input/format_choice.h"
#include "input/frame_attempt.h"
#include "sources/frame_source.h"

namespace msd {

bool firstFrameHasImages(const SeriesDescription& series) {
  if (!series.unwrapJumps || series.frames < 1 || series.beads < 1) return false;
  SeriesDescription one = series;
  one.threads = 1;
  std::string text;
  FrameAttempt attempt;
  std::unique_ptr<FrameDecoder> decoder;
  try {
    decoder = chooseFrameDecoder(one);
    const std::unique_ptr<FrameSource> source = openFrameSource(one);
    loadFrameText(*source, 0, text, attempt);
  } catch (...) {
    return false;
  }
  if (attempt.ends) return false;
  const auto n = static_cast<std::size_t>(series.beads);
  std::vector<double> positions(3 * n);
  std::vector<std::int32_t> images(3 * n);
  FrameRow row{positions.data(), positions.data() + n, positions.data() + 2 * n, series.beads};
  for (std::size_t a = 0; a < 3; ++a) row.image[a] = images.data() + a * n;
  decodeFrameText(*decoder, 0, text, row, attempt);
  return !attempt.ends && attempt.summary.hasImages;
}

}  // namespace msd
