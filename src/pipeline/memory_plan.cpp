#include "pipeline/memory_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "common/trajectory.h"
#include "input/frame_formats.h"
#include "input/series_probe.h"
#include "sources/frame_name.h"

namespace msd {
namespace {

using Wide = unsigned __int128;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// The process itself: code, libraries, thread stacks, small buffers; and
// the five large stores (three position axes, the MSD cells and sums),
// each of which may end in a part-used 2 MiB huge page.
constexpr Wide Fixed = 6 * MiB + 5 * 2 * MiB;

std::uint64_t mibUp(Wide bytes) { return static_cast<std::uint64_t>((bytes + MiB - 1) / MiB); }

}  // namespace

std::uint64_t largestFrameBytes(const RunParameters& p, const SeriesProbe& probe) {
  std::uint64_t largest = probe.firstFrameBytes();
  // Frame 0's file was sized by the probe.
  for (std::int32_t k = 1; probe.numberedFileThere() && k < p.Kmax; ++k) {
    struct stat status {};
    const std::string name = frameFileName(p.framePrefix, frameStep(p.firstStep, k, p.DeltaT));
    if (::stat(name.c_str(), &status) != 0) break;  // the run ends there, or reads one dump file
    largest = std::max(largest, static_cast<std::uint64_t>(status.st_size));
  }
  // --select over text copies a frame's selected records (at most its
  // text) and marks each bead seen; over another format, decodes every
  // atom into a scratch row.
  if (!p.select.empty()) largest += selectingBytes(probe.format(), largest, p.Nbeads);
  return largest;
}

std::uint64_t selectionBytes(const RunParameters& p) {
  // The selected ids, and the hash map from id to bead: a node and a bucket each.
  constexpr std::uint64_t PerBead = sizeof(std::int64_t) + 64;
  return p.select.empty() ? 0 : PerBead * static_cast<std::uint64_t>(std::max(p.Nbeads, 0));
}

std::string sizeText(std::uint64_t bytes) {
  static constexpr const char* Units[] = {"", "K", "M", "G", "T"};
  int unit = 0;
  while (unit < 4 && bytes % 1024 == 0 && bytes > 0) {
    bytes /= 1024;
    ++unit;
  }
  return std::to_string(bytes) + Units[unit];
}

MemoryPlan planMemory(const MemoryNeeds& needs, std::uint64_t limit, bool limitGiven) {
  const RunShape& shape = needs.shape;
  const AnalysisBytes& a = needs.analyses;
  const Wide frames = static_cast<Wide>(std::max(shape.frames, 0));
  const Wide beads = static_cast<Wide>(std::max(shape.shareBeads, 0));
  const Wide rowBeads = static_cast<Wide>(std::max(shape.runBeads, 0));
  const Wide workers = std::max(shape.workers, 1u);
  // One bead's positions (and image counts), and what the analyses keep
  // per bead computed.
  const Wide perCell = 3 * sizeof(double) + (needs.imagesKept ? 3 * sizeof(std::int32_t) : 0);
  const Wide perBead = frames * perCell + a.perBead;
  // A frame's text (loading may round its buffer up), and the analyses'
  // buffers.
  const Wide perWorker = static_cast<Wide>(needs.frameBytes) + needs.frameBytes / 8 + 64 * 1024 +
                         a.perWorker;

  // The first frame's types and molecules stay for the reports.
  // The image stores' huge-page tails.
  const Wide kept = a.kept + rowBeads * 2 * sizeof(std::int64_t) + needs.reading.fixed +
                    (needs.imagesKept ? 3 * 2 * MiB : 0) + needs.selectionBytes;
  // The positions are freed before the outputs are written.
  const Wide writing = Fixed + kept + a.writing;

  MemoryPlan plan;
  const Wide whole =
      Fixed + kept + beads * perBead + workers * perWorker + needs.reading.passRows;
  if (beads == 0 || std::max(whole, writing) <= limit) {
    plan.blockBeads = std::max(shape.shareBeads, 0);
    plan.blocks = beads == 0 ? 0 : 1;
    return plan;
  }
  const Wide reading = Fixed + kept + workers * perWorker + needs.reading.passRows +
                      needs.reading.blockRows;
  if (writing > limit || reading + perBead > limit) {
    if (!limitGiven) checkStoresFit(shape.frames, shape.shareBeads);
    const Wide least = std::max(writing, reading + perBead);
    std::string text = std::to_string(shape.frames) + " frames x " +
                       std::to_string(shape.shareBeads) + " beads need at least " +
                       std::to_string(mibUp(least)) + " MiB of memory";
    if (needs.beadStoreKept) {
      const Wide msd = std::min<Wide>(needs.msdKept, a.kept);
      text += " (the MSD store alone " + std::to_string(mibUp(msd)) + " MiB";
      if (mibUp(a.kept - msd) > 0) {
        text += ", the other analyses' " + std::to_string(mibUp(a.kept - msd)) + " MiB";
      }
      text += ")";
    }
    text += limitGiven ? ", but --memory-limit is " + sizeText(limit)
                       : ", but only " + std::to_string(limit / MiB) + " MiB are available";
    if (needs.meanOnlyHelps) text += "; --mean-only needs less";
    throw MsdError(ExitFailure, text);
  }
  const Wide block = std::min(beads, (limit - reading) / perBead);
  plan.blockBeads = static_cast<std::int32_t>(block);
  plan.blocks = static_cast<std::int32_t>((beads + block - 1) / block);
  return plan;
}

}  // namespace msd
