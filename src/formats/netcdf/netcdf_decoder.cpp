#include "formats/netcdf/netcdf_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "common/errors.h"
#include "common/number_format.h"
#include "formats/lammps_text/frame_header.h"
#include "formats/lammps_text/rebuilt_header.h"
#include "formats/lammps_text/record_store.h"
#include "formats/netcdf/netcdf_frame.h"

namespace msd {
namespace {
constexpr const char* PositionNames[] = {"unwrapped_coordinates", "coordinates", "scaled_coordinates"};
constexpr const char* PositionColumns[] = {"xu yu zu", "x y z", "xs ys zs"};

}  // namespace

FrameSummary NetcdfDecoder::decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                                   FrameRow row, std::string& echo) const {
  const std::string& fileName = origin.fileName;
  const auto fail = [&](const std::string& message) {
    throw MsdError(ExitFailure, (origin.logName.empty() ? fileName : origin.logName) + ": NetCDF: " + message);
  };
  NetcdfFrameHead h;
  if (bytes.size() < sizeof h) fail("the frame is cut short");
  std::memcpy(&h, bytes.data(), sizeof h);
  const auto p = static_cast<int>(h.positions);
  // Flags past 1, or a count whose values' bytes wrap around, would pass
  // the size check and read past the frame.
  const bool flags = h.hasId <= 1 && h.hasType <= 1 && h.hasMol <= 1 && h.hasImages <= 1;
  if (h.atoms < 0 || p < 0 || p > 2 || !flags ||
      static_cast<std::uint64_t>(h.atoms) > (bytes.size() - sizeof h) / sizeof(double) ||
      bytes.size() != sizeof h + sizeof(double) * netcdfFrameValues(h)) {
    fail("the frame is cut short");
  }
  // The frame's bytes need not be aligned for doubles.
  const char* const values = bytes.data() + sizeof h;
  const auto value = [values](std::size_t i) {
    double v;
    std::memcpy(&v, values + sizeof v * i, sizeof v);
    return v;
  };
  const auto atoms = static_cast<std::size_t>(h.atoms);

  for (const double v : {h.origin[0], h.origin[1], h.origin[2], h.lengths[0], h.lengths[1],
                         h.lengths[2], h.angles[0], h.angles[1], h.angles[2]}) {
    if (!std::isfinite(v)) fail("a cell value is not finite");
  }
  const double a = h.lengths[0], b = h.lengths[1], c = h.lengths[2];
  if (!(a > 0 && b > 0 && c > 0)) {
    fail("cell lengths " + exactRealText(a) + " " + exactRealText(b) + " " + exactRealText(c) +
         " (a non-periodic axis has length 0): the periodic box is needed");
  }
  const bool tilted = h.angles[0] != 90 || h.angles[1] != 90 || h.angles[2] != 90;
  const NetcdfPositions positions = h.positions;
  std::string header = "ITEM: TIMESTEP\n" + std::to_string(h.step) + "\nITEM: NUMBER OF ATOMS\n" +
                       std::to_string(h.atoms) + "\n";
  if (!tilted) {
    header += "ITEM: BOX BOUNDS pp pp pp\n";
    for (int axis = 0; axis < 3; ++axis) {
      header += exactRealText(h.origin[axis]) + ' ' + exactRealText(h.origin[axis] + h.lengths[axis]) + '\n';
    }
  } else {
    if (positions != NetcdfPositions::Unwrapped) {
      fail("a tilted cell (angles " + exactRealText(h.angles[0]) + " " + exactRealText(h.angles[1]) + " " +
           exactRealText(h.angles[2]) + ") gives no exact tilt factors for " + PositionNames[p] +
           "; dump xu yu zu");
    }
    const double degrees = M_PI / 180.0;
    const auto cosine = [&](double angle) { return angle == 90 ? 0.0 : std::cos(angle * degrees); };
    const double cosAlpha = cosine(h.angles[0]), cosBeta = cosine(h.angles[1]),
                 cosGamma = cosine(h.angles[2]);
    const double xy = b * cosGamma, xz = c * cosBeta;
    const double ly = std::sqrt(b * b - xy * xy);
    const double yz = (b * c * cosAlpha - xy * xz) / ly;
    const double lz = std::sqrt(c * c - xz * xz - yz * yz);
    if (!std::isfinite(ly) || !std::isfinite(yz) || !std::isfinite(lz) || !(ly > 0) || !(lz > 0)) {
      fail("the cell " + exactRealText(a) + " " + exactRealText(b) + " " + exactRealText(c) + " with angles " +
           exactRealText(h.angles[0]) + " " + exactRealText(h.angles[1]) + " " + exactRealText(h.angles[2]) + " is no box");
    }
    const double* o = h.origin;
    const double xlo = o[0] + std::min({0.0, xy, xz, xy + xz}),
                 xhi = o[0] + a + std::max({0.0, xy, xz, xy + xz});
    header += "ITEM: BOX BOUNDS xy xz yz pp pp pp\n" + exactRealText(xlo) + ' ' + exactRealText(xhi) + ' ' + exactRealText(xy) +
              '\n' + exactRealText(o[1] + std::min(0.0, yz)) + ' ' + exactRealText(o[1] + ly + std::max(0.0, yz)) +
              ' ' + exactRealText(xz) + '\n' + exactRealText(o[2]) + ' ' + exactRealText(o[2] + lz) + ' ' + exactRealText(yz) + '\n';
  }
  header += "ITEM: ATOMS id";
  if (h.hasType) header += " type";
  if (h.hasMol) header += " mol";
  header += std::string(" ") + PositionColumns[p];
  if (h.hasImages) header += " ix iy iz";
  header += '\n';
  FrameHeader parsed = parseRebuiltHeader(header, fileName, asRead_, row.image[0] != nullptr, fail);
  if (!tilted) {
    // The cell's own lengths, which the text's hi - lo need not give back.
    for (int axis = 0; axis < 3; ++axis) {
      parsed.box.lo[axis] = h.origin[axis];
      parsed.box.L[axis] = h.lengths[axis];
    }
  }
  const FrameLayout& layout = parsed.layout;

  if (static_cast<std::size_t>(row.beads) > atoms && !h.hasId) {
    fail("no record for bead " + std::to_string(atoms + 1) + ": the file holds " +
         std::to_string(atoms) + " atoms");
  }
  // Where each variable's values start; columns absent are not read.
  std::size_t next = 0;
  const auto column = [&](bool present, std::size_t width) {
    const std::size_t at = next;
    next += present ? width * atoms : 0;
    return at;
  };
  const std::size_t ids = column(h.hasId, 1), types = column(h.hasType, 1),
                    mols = column(h.hasMol, 1), xyz = column(true, 3), images = column(h.hasImages, 3);

  if (!layout.hasType) row.type = nullptr;
  if (!layout.hasMol) row.mol = nullptr;
  if (!layout.keepsImages) std::fill(std::begin(row.image), std::end(row.image), nullptr);
  std::fill(row.posx, row.posx + row.beads, std::numeric_limits<double>::quiet_NaN());
  const RecordTarget target{row, parsed.box, layout.form};
  const auto whole = [&](bool present, std::size_t at, std::size_t j, const char* what) -> std::int64_t {
    if (!present) return 0;
    const double v = value(at + j);
    if (!(std::fabs(v) <= 9007199254740992.0) || std::trunc(v) != v) {
      fail(std::string("atom ") + std::to_string(j) + ": " + what + " " + exactRealText(v) +
           " is not a whole number");
    }
    return static_cast<std::int64_t>(v);
  };
  for (std::size_t j = 0; j < atoms; ++j) {
    const std::int64_t id = h.hasId ? whole(true, ids, j, "id") : static_cast<std::int64_t>(j) + 1;
    if (id < 1) fail("atom " + std::to_string(j) + ": id " + std::to_string(id) + " is below 1");
    if (id > row.beads) continue;
    double i[3] = {0, 0, 0};
    for (std::size_t axis = 0; h.hasImages && axis < 3; ++axis) {
      i[axis] = static_cast<double>(whole(true, images + axis * atoms, j, "image count"));
    }
    const double p3[3] = {value(xyz + 3 * j), value(xyz + 3 * j + 1), value(xyz + 3 * j + 2)};
    if (!storeRecordOf(target, id, whole(h.hasType, types, j, "type"),
                       whole(h.hasMol, mols, j, "mol"), p3, i)) {
      if (row.image[0] && !imagesFit(i)) {
        fail("atom " + std::to_string(j) + ": image counts of bead " + std::to_string(id) +
             " do not fit 32 bits");
      }
      fail("atom " + std::to_string(j) + ": the position of bead " + std::to_string(id) +
           " is not finite");
    }
  }
  const double* missing =
      std::find_if(row.posx, row.posx + row.beads, [](double v) { return std::isnan(v); });
  if (missing != row.posx + row.beads) {
    fail("no atom of id " + std::to_string(missing - row.posx + 1) + " (the file holds " +
         std::to_string(atoms) + " atoms)");
  }

  FrameSummary summary;
  summary.hasType = layout.hasType;
  summary.hasMol = layout.hasMol;
  summary.usesImages = layout.usesImages();
  summary.readsUnwrapped = layout.columnsRead == PositionForm::Unwrapped ||
                           layout.columnsRead == PositionForm::ScaledUnwrapped;
  summary.hasImages = layout.keepsImages;
  std::copy(parsed.box.L, parsed.box.L + 3, summary.L);
  summary.tilted = parsed.box.tilted;
  summary.xy = parsed.box.xy;
  summary.xz = parsed.box.xz;
  summary.yz = parsed.box.yz;
  appendHeaderEcho(parsed, k, DeltaT_, echo);
  echo += "variables";
  if (h.hasId) echo += " id";
  if (h.hasType) echo += " type";
  if (h.hasMol) echo += " mol";
  echo += std::string(" ") + PositionNames[p] + (h.single ? " (float)" : " (double)");
  if (h.hasImages) echo += " ix iy iz";
  echo += '\n';
  return summary;
}

}  // namespace msd
