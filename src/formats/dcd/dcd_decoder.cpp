#include "formats/dcd/dcd_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "common/number_format.h"
#include "formats/dcd/dcd_layout.h"
#include "formats/lammps_text/frame_header.h"
#include "formats/lammps_text/frame_text.h"
#include "formats/lammps_text/record_store.h"

namespace msd {
namespace {
double cosineOf(double value, bool degrees) {
  if (!degrees) return value;
  if (value == 90.0) return 0.0;  // exactly, where the cosine of pi/2 rounds off 0
  return std::cos(value * (M_PI / 180.0));
}

}  // namespace

FrameSummary DcdDecoder::decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                                FrameRow row, std::string& echo) const {
  const std::string& fileName = origin.fileName;
  const auto fail = [&](const std::string& message) {
    throw MsdError(ExitFailure, (origin.logName.empty() ? fileName : origin.logName) + ": DCD: " + message);
  };
  const DcdLayout layout = readDcdLayout(bytes, fileName);
  if (!layout.unitCell) fail("no unit cell: the box is needed");
  if (bytes.size() < layout.headerBytes + layout.frameBytes) fail("the frame is cut short");
  std::size_t at = layout.headerBytes;
  const auto record = [&](std::size_t size, const char* what) {
    if (dcdWord(bytes, at, layout.swapped) != size ||
        dcdWord(bytes, at + 4 + size, layout.swapped) != size) {
      fail(std::string("the ") + what + " record's byte counts are not " + std::to_string(size));
    }
    const std::size_t start = at + 4;
    at += size + 8;
    return start;
  };
  double cell[6];
  const std::size_t cellAt = record(48, "unit cell");
  for (int i = 0; i < 6; ++i) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + cellAt + 8 * static_cast<std::size_t>(i), sizeof w);
    if (layout.swapped) w = __builtin_bswap64(w);
    std::memcpy(&cell[i], &w, sizeof w);
    if (!std::isfinite(cell[i])) fail("a unit cell value is not finite");
  }
  // a, cos gamma, b, cos beta, cos alpha, c
  const double a = cell[0], b = cell[2], c = cell[5];
  const bool degrees = std::fabs(cell[1]) > 1 || std::fabs(cell[3]) > 1 || std::fabs(cell[4]) > 1;
  const double cosGamma = cosineOf(cell[1], degrees), cosBeta = cosineOf(cell[3], degrees),
               cosAlpha = cosineOf(cell[4], degrees);
  if (!(a > 0 && b > 0 && c > 0)) fail("unit cell lengths " + exactRealText(a) + " " + exactRealText(b) + " " + exactRealText(c));
  const bool tilted = cosGamma != 0 || cosBeta != 0 || cosAlpha != 0;
  const double xy = b * cosGamma, xz = c * cosBeta;
  const double ly = tilted ? std::sqrt(b * b - xy * xy) : b;
  const double yz = tilted ? (b * c * cosAlpha - xy * xz) / ly : 0;
  const double lz = tilted ? std::sqrt(c * c - xz * xz - yz * yz) : c;
  for (const double v : {xy, xz, ly, yz, lz}) {
    if (!std::isfinite(v) || ly <= 0 || lz <= 0) {
      fail("the unit cell " + exactRealText(a) + " " + exactRealText(b) + " " + exactRealText(c) + " with cosines " +
           exactRealText(cosAlpha) + " " + exactRealText(cosBeta) + " " + exactRealText(cosGamma) + " is no box");
    }
  }

  // The header as the engine's text dump would give it, the box from the
  // origin, so that the box, the column map and the echo are the text's.
  std::string header = "ITEM: TIMESTEP\n" +
                       std::to_string(layout.firstStep + std::int64_t{layout.interval} * k) +
                       "\nITEM: NUMBER OF ATOMS\n" + std::to_string(layout.atoms) + "\n";
  if (!tilted) {
    header += "ITEM: BOX BOUNDS pp pp pp\n0 " + exactRealText(a) + "\n0 " + exactRealText(ly) + "\n0 " + exactRealText(lz) + "\n";
  } else {
    const double xlo = std::min({0.0, xy, xz, xy + xz}), xhi = a + std::max({0.0, xy, xz, xy + xz});
    header += "ITEM: BOX BOUNDS xy xz yz pp pp pp\n" + exactRealText(xlo) + ' ' + exactRealText(xhi) + ' ' + exactRealText(xy) +
              '\n' + exactRealText(std::min(0.0, yz)) + ' ' + exactRealText(ly + std::max(0.0, yz)) + ' ' + exactRealText(xz) +
              "\n0 " + exactRealText(lz) + ' ' + exactRealText(yz) + '\n';
  }
  header += asRead_ ? "ITEM: ATOMS id x y z\n" : "ITEM: ATOMS id xu yu zu\n";
  FrameText text(header, fileName);
  const FrameHeader parsed = parseFrameHeader(text, asRead_);

  const auto atoms = static_cast<std::size_t>(layout.atoms);
  if (static_cast<std::size_t>(row.beads) > atoms) {
    fail("no record for bead " + std::to_string(atoms + 1) + ": the file holds " +
         std::to_string(atoms) + " atoms");
  }
  std::size_t axes[3];
  for (std::size_t& axis : axes) axis = record(4 * atoms, "coordinates");
  double* out[3] = {row.posx, row.posy, row.posz};
  const auto beads = static_cast<std::size_t>(row.beads);
  for (int axis = 0; axis < 3; ++axis) {
    for (std::size_t j = 0; j < beads; ++j) {
      std::uint32_t w = dcdWord(bytes, axes[axis] + 4 * j, layout.swapped);
      float f;
      std::memcpy(&f, &w, sizeof f);
      if (!std::isfinite(f)) fail("the position of bead " + std::to_string(j + 1) + " is not finite");
      out[axis][j] = static_cast<double>(f);
    }
  }
  FrameSummary summary;
  summary.hasType = false;
  summary.hasMol = false;
  summary.usesImages = false;
  std::copy(parsed.box.L, parsed.box.L + 3, summary.L);
  summary.tilted = parsed.box.tilted;
  summary.xy = parsed.box.xy;
  summary.xz = parsed.box.xz;
  summary.yz = parsed.box.yz;
  appendHeaderEcho(parsed, k, DeltaT_, echo);
  return summary;
}

}  // namespace msd
