#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/netcdf/netcdf_frame.h"
#include "sources/frame_source.h"

namespace msd {

struct NetcdfLibrary;

// A NetCDF trajectory in the AMBER convention as the engine's dump netcdf
// writes it: the frame and atom dimensions, time (which holds the step),
// cell_origin, cell_lengths, cell_angles, and per atom
// unwrapped_coordinates, coordinates or scaled_coordinates (in that
// preference), with id, type, mol and ix iy iz where present. The run takes
// Tmax frames DeltaT steps apart from the one of step --first-step (else
// the first); each load yields the frame as NetcdfFrameHead describes.
// The netCDF library is not thread-safe: every call into it, in every
// source, holds one lock, so loads are serialised while decoding is not.
// Throws MsdError (status 1), naming the file, for one the library cannot
// open, a missing or misshapen variable, a time that is no whole step, or
// a step the run needs that the file does not hold.
class NetcdfFrames final : public FrameSource {
 public:
  NetcdfFrames(const std::string& path, const SeriesDescription& s);
  ~NetcdfFrames() override;
  NetcdfFrames(const NetcdfFrames&) = delete;
  NetcdfFrames& operator=(const NetcdfFrames&) = delete;
  bool sequential() const override { return false; }
  bool load(std::int32_t k, FrameOrigin& origin, std::string& text) override;
  std::uint64_t firstFrameBytes() override { return frameBytes(); }
  // The bytes one load yields, for the memory plan.
  std::size_t frameBytes() const;

 private:
  std::string path_;
  const NetcdfLibrary* nc_ = nullptr;
  int ncid_ = -1;
  NetcdfFrameHead head_;
  int positions_ = -1, cellOrigin_ = -1, cellLengths_ = -1, cellAngles_ = -1;
  int id_ = -1, type_ = -1, mol_ = -1, images_[3] = {-1, -1, -1};
  std::vector<std::int64_t> steps_;       // of each file frame
  std::vector<std::size_t> fileFrames_;   // of each run frame
};

}  // namespace msd
