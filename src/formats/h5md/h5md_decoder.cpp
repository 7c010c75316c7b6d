#include "formats/h5md/h5md_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "common/errors.h"
#include "common/number_format.h"
#include "formats/h5md/h5md_record.h"
#include "formats/lammps_text/frame_header.h"
#include "formats/lammps_text/frame_reader.h"
#include "formats/lammps_text/rebuilt_header.h"
#include "formats/lammps_text/record_store.h"

namespace msd {
namespace {
constexpr std::string_view Signature{"\x89HDF\r\n\x1a\n", 8};

std::int64_t integerAt(const char* at, std::size_t j) {
  std::int64_t v;
  std::memcpy(&v, at + j * sizeof v, sizeof v);
  return v;
}

}  // namespace

bool claimsH5md(std::string_view firstBytes) { return firstBytes.starts_with(Signature); }

FrameSummary H5mdDecoder::decode(std::string_view bytes, const FrameOrigin& origin, std::int32_t k,
                                 FrameRow row, std::string& echo) const {
  const std::string& name = origin.logName.empty() ? origin.fileName : origin.logName;
  const auto fail = [&](const std::string& message) {
    throw MsdError(ExitFailure, name + ": H5MD: " + message);
  };
  if (bytes.starts_with(Signature)) {
    fail("read from one file holding every frame; numbered H5MD files are not read");
  }
  H5mdRecordHeader h;
  if (bytes.size() < sizeof h) fail("not a frame of an H5MD file (cut short)");
  std::memcpy(&h, bytes.data(), sizeof h);
  if (std::memcmp(h.magic, H5mdRecordHeader{}.magic, sizeof h.magic) != 0) {
    fail("not a frame of an H5MD file");
  }
  const std::size_t limit = bytes.size() / (3 * sizeof(double));
  if (h.atoms < 0 || static_cast<std::uint64_t>(h.atoms) > limit || h.groupLength > bytes.size() ||
      h.groupLength % 8 != 0 ||
      bytes.size() != h5mdRecordBytes(h.groupLength, static_cast<std::size_t>(h.atoms), h.hasImage,
                                      h.hasSpecies && h.speciesHere, h.hasId)) {
    fail("a frame whose size does not match its " + std::to_string(h.atoms) + " atoms");
  }
  for (const double e : h.edges) {
    if (!std::isfinite(e) || !(e > 0)) fail("box edge " + exactRealText(e) + " at step " + std::to_string(h.step));
  }
  const auto atoms = static_cast<std::size_t>(h.atoms);
  const char* at = bytes.data() + sizeof h;
  const std::string_view group(at, ::strnlen(at, h.groupLength));
  at += h.groupLength;
  const char* positions = at;
  at += atoms * 3 * sizeof(double);
  const char* images = h.hasImage ? at : nullptr;
  at += h.hasImage ? atoms * 3 * sizeof(std::int64_t) : 0;
  const bool speciesHere = h.hasSpecies && h.speciesHere;
  const char* species = speciesHere ? at : nullptr;
  at += speciesHere ? atoms * sizeof(std::int64_t) : 0;
  const char* ids = h.hasId ? at : nullptr;

  if (!images && !asRead_) {
    // The engine marks no positions as unwrapped (dump_modify unwrap yes):
    // taken as wrapped, as its default writes them.
    fail("no image counts (image) for the wrapped positions; dump h5md with position image, or "
         "give --unwrap jumps");
  }

  // The header as the engine's text dump would give it, the box from the
  // origin, so that the box, the column map and the echo are the text's.
  std::string header = "ITEM: TIMESTEP\n" + std::to_string(h.step) + "\nITEM: NUMBER OF ATOMS\n" +
                       std::to_string(h.atoms) + "\nITEM: BOX BOUNDS";
  for (const std::uint8_t p : h.periodic) header += p ? " pp" : " ff";
  header += '\n';
  for (const double e : h.edges) header += "0 " + exactRealText(e) + '\n';
  header += "ITEM: ATOMS id";
  if (h.hasSpecies) header += " type";
  header += " x y z";
  if (images) header += " ix iy iz";
  header += '\n';
  const FrameHeader parsed =
      parseRebuiltHeader(header, origin.fileName, asRead_, row.image[0] != nullptr, fail);
  const FrameLayout& layout = parsed.layout;

  FrameSummary summary = headerSummary(parsed);
  if (!layout.hasType || !species) row.type = nullptr;
  row.mol = nullptr;
  // Under --unwrap jumps the counts, where kept, count the crossings.
  if (!layout.keepsImages) std::fill(std::begin(row.image), std::end(row.image), nullptr);
  summary.hasImages = layout.keepsImages;
  std::fill(row.posx, row.posx + row.beads, std::numeric_limits<double>::quiet_NaN());
  const RecordTarget target{row, parsed.box, layout.form};
  for (std::size_t j = 0; j < atoms; ++j) {
    const std::int64_t id = ids ? integerAt(ids, j) : static_cast<std::int64_t>(j) + 1;
    if (id < 1) fail("atom " + std::to_string(j + 1) + ": id " + std::to_string(id) + " is below 1");
    if (id > row.beads) continue;
    if (!std::isnan(row.posx[id - 1])) fail("two atoms of id " + std::to_string(id));
    double p[3], i[3] = {0, 0, 0};
    std::memcpy(p, positions + j * sizeof p, sizeof p);
    if (images) {
      for (std::size_t a = 0; a < 3; ++a) i[a] = static_cast<double>(integerAt(images, 3 * j + a));
    }
    const std::int64_t type = species ? integerAt(species, j) : 0;
    if (!storeRecordOf(target, id, type, 0, p, i)) {
      if (row.image[0] && !imagesFit(i)) {
        fail("image counts of bead " + std::to_string(id) + " at step " + std::to_string(h.step) +
             " do not fit 32 bits");
      }
      fail("the position of bead " + std::to_string(id) + " at step " + std::to_string(h.step) +
           " is not finite");
    }
  }
  const double* missing =
      std::find_if(row.posx, row.posx + row.beads, [](double v) { return std::isnan(v); });
  if (missing != row.posx + row.beads) {
    fail("no atom for bead " + std::to_string(missing - row.posx + 1) + ": the group holds " +
         std::to_string(h.atoms) + " atoms");
  }
  appendHeaderEcho(parsed, k, DeltaT_, echo);
  echo += "h5md /particles/";
  echo += group;
  echo += ": position";
  if (images) echo += " image";
  if (h.hasSpecies) echo += " species";
  if (ids) echo += " id";
  echo += '\n';
  return summary;
}

}  // namespace msd
