#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace msd {

// Which of the engine's position variables a NetCDF frame holds.
enum class NetcdfPositions : std::int32_t {
  Unwrapped = 0,  // unwrapped_coordinates (xu yu zu)
  Wrapped = 1,    // coordinates (x y z)
  Scaled = 2,     // scaled_coordinates (xs ys zs)
};

// One NetCDF frame as its source yields it: this head, then as doubles
// (the library converts each variable's type) for every atom in file order
// the ids, types and molecules the head says are there, the positions
// (three per atom), and the image counts ix, iy and iz one after another.
// The source only copies the library's values; the decoder checks them, so
// that decoding runs in parallel while library calls cannot.
struct NetcdfFrameHead {
  std::int64_t step = 0;
  std::int64_t atoms = 0;
  std::int64_t fileFrame = 0;  // the frame's index in the file
  double origin[3] = {0, 0, 0};
  double lengths[3] = {0, 0, 0};
  double angles[3] = {90, 90, 90};
  NetcdfPositions positions = NetcdfPositions::Unwrapped;
  std::uint8_t hasId = 0, hasType = 0, hasMol = 0, hasImages = 0;
  std::uint8_t single = 0;  // the positions are stored in single precision
  char pad[7] = {};
};

// fuzz/make_decoder_seeds.sh writes heads of this layout.
static_assert(sizeof(NetcdfFrameHead) == 112);

// The doubles a frame of this head carries after it.
inline std::size_t netcdfFrameValues(const NetcdfFrameHead& h) {
  const auto atoms = static_cast<std::size_t>(h.atoms);
  return atoms * (std::size_t{h.hasId} + h.hasType + h.hasMol + 3 + 3u * h.hasImages);
}

// Whether a file's first bytes are a netCDF file's: CDF-1, the 64-bit
// offset CDF-2, the 64-bit data CDF-5 the engine writes, or netCDF-4's
// HDF5 signature (which H5MD files share: the extension tells them apart).
inline bool claimsNetcdf(std::string_view firstBytes) {
  if (firstBytes.starts_with(std::string_view("\x89HDF\r\n\x1a\n", 8))) return true;
  return firstBytes.size() >= 4 && firstBytes.substr(0, 3) == "CDF" &&
         (firstBytes[3] == 1 || firstBytes[3] == 2 || firstBytes[3] == 5);
}

}  // namespace msd
