// Fuzz target for the decoders of the binary formats. The first bytes of an
// input choose the run's shape, the rest is one frame file's bytes:
//   byte 0     the decoder, byte 0 modulo 4: 0 the engine's binary dump,
//              1 DCD, 2 a NetCDF frame as its source yields it, 3 an H5MD
//              frame as its source yields it (h5md_record.h)
//   bytes 1-2  bead count, little-endian, taken modulo 1025
//   byte 3     odd: positions kept as read (--unwrap jumps)
// Beyond the sanitizers' checks it asserts what callers rely on: a rejected
// frame gives one MsdError of status 1 naming the file (or its frame); an
// accepted one
// has every analysed cell finite and an echo, and reads the same for a
// smaller bead count.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "formats/dcd/dcd_decoder.h"
#include "formats/h5md/h5md_decoder.h"
#include "formats/lammps_binary/lammps_binary_decoder.h"
#include "formats/netcdf/netcdf_decoder.h"

namespace {

constexpr std::size_t ShapeBytes = 4;
const char* const FileName = "traj.fuzz";

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

struct Read {
  explicit Read(std::int32_t beads)
      : x(static_cast<std::size_t>(beads)), y(x.size()), z(x.size()), type(x.size()),
        mol(x.size()), beads_(beads) {}
  msd::FrameRow row() { return {x.data(), y.data(), z.data(), beads_, type.data(), mol.data()}; }
  std::vector<double> x, y, z;
  std::vector<std::int64_t> type, mol;
  std::int32_t beads_;
  std::string echo, error;
  bool ok = false;
};

Read decode(const msd::FrameDecoder& decoder, std::string_view bytes, std::int32_t beads) {
  Read r(beads);
  msd::FrameOrigin origin{std::string(FileName) + " frame 0", FileName, 1};
  try {
    decoder.decode(bytes, origin, 0, r.row(), r.echo);
    r.ok = true;
  } catch (const msd::MsdError& e) {
    if (e.status() != msd::ExitFailure) broken("status is not 1", e.what());
    r.error = e.what();
    // The file, or the file's frame (a DCD frame is named in its file).
    if (r.error.rfind(std::string(FileName) + ": ", 0) != 0 &&
        r.error.rfind(origin.logName + ": ", 0) != 0) {
      broken("message does not name the file", r.error);
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < ShapeBytes) return 0;
  const auto beads = static_cast<std::int32_t>((data[1] | data[2] << 8) % 1025);
  const bool asRead = (data[3] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + ShapeBytes,
                               size - ShapeBytes);
  const msd::LammpsBinaryDecoder binary(100, asRead);
  const msd::DcdDecoder dcd(100, asRead);
  const msd::NetcdfDecoder netcdf(100, asRead);
  const msd::H5mdDecoder h5md(100, asRead);
  const msd::FrameDecoder* const decoders[] = {&binary, &dcd, &netcdf, &h5md};
  const msd::FrameDecoder& decoder = *decoders[data[0] % 4];
  const Read all = decode(decoder, bytes, beads);
  if (!all.ok) return 0;
  for (std::size_t i = 0; i < all.x.size(); ++i) {
    if (!std::isfinite(all.x[i]) || !std::isfinite(all.y[i]) || !std::isfinite(all.z[i])) {
      broken("accepted frame has a cell that is not finite", std::to_string(i));
    }
  }
  if (all.echo.empty()) broken("accepted frame has no echo", "");
  if (beads > 0) {
    const Read fewer = decode(decoder, bytes, beads / 2);
    if (!fewer.ok) broken("fewer beads reject a frame all beads accept", fewer.error);
    for (std::size_t i = 0; i < fewer.x.size(); ++i) {
      if (fewer.x[i] != all.x[i] || fewer.y[i] != all.y[i] || fewer.z[i] != all.z[i]) {
        broken("fewer beads read another position", std::to_string(i));
      }
    }
  }
  return 0;
}
