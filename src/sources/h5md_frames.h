#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sources/byte_stream.h"
#include "sources/frame_source.h"

namespace msd {

class H5mdFile;

// An H5MD file as the engine's `dump h5md` writes it: /h5md with its
// version, and one group under /particles with a position element (its
// step, time and value), the box (its dimension, boundary and edges, fixed
// or time-dependent), and optionally image, species and id; velocities,
// forces and the rest are ignored. The run takes Tmax frames, DeltaT steps
// apart, from position's entry of step --first-step (else its first); each
// element has its own steps, and image, a time-dependent box and id must
// have an entry at each of them (species: the latest at or before it).
// Every HDF5 call is made under one lock (the serial library is not
// thread-safe), so frames load one at a time and decode in parallel; each
// load yields the record h5md_record.h describes. Throws MsdError (status
// 1), naming the file and what was wrong, when the file is not HDF5, not
// H5MD, or lacks the frames or elements the run needs.
class H5mdFrames final : public FrameSource {
 public:
  explicit H5mdFrames(const SeriesDescription& s);
  ~H5mdFrames() override;
  bool sequential() const override { return false; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;
  std::uint64_t firstFrameBytes() override { return frameBytes(); }

  // What a loading thread holds for a frame: the largest record, and the
  // library's own allocations.
  std::size_t frameBytes() const;

 private:
  std::unique_ptr<H5mdFile> file_;
};

}  // namespace msd
