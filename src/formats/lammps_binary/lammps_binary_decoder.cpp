#include "formats/lammps_binary/lammps_binary_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/number_format.h"
#include "formats/lammps_binary/binary_records.h"
#include "formats/lammps_text/frame_header.h"
#include "formats/lammps_text/frame_reader.h"
#include "formats/lammps_text/rebuilt_header.h"
#include "formats/lammps_text/record_store.h"

namespace msd {
namespace {
constexpr std::string_view Magics[] = {"DUMPCUSTOM", "DUMPATOM"};

// Reads the frame's fields in order; every failure names the file.
class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, std::string_view fileName)
      : bytes_(bytes), fileName_(fileName) {}

  template <typename T>
  T read(const char* what) {
    T value;
    take(&value, sizeof value, what);
    return value;
  }
  std::string_view text(std::size_t length, const char* what) {
    need(length, what);
    const std::string_view s = bytes_.substr(at_, length);
    at_ += length;
    return s;
  }
  void take(void* to, std::size_t size, const char* what) {
    need(size, what);
    std::memcpy(to, bytes_.data() + at_, size);
    at_ += size;
  }
  const char* here() const { return bytes_.data() + at_; }
  void skip(std::size_t size) { at_ += size; }
  void need(std::size_t size, const char* what) const {
    if (bytes_.size() - at_ < size) {
      fail(std::string("cut short in the ") + what + " at byte " + std::to_string(at_));
    }
  }
  [[noreturn]] void fail(const std::string& message) const {
    throw MsdError(ExitFailure, std::string(fileName_) + ": binary dump: " + message);
  }

 private:
  std::string_view bytes_;
  std::string_view fileName_;
  std::size_t at_ = 0;
};

// A frame's fields before its chunks.
struct BinaryHead {
  std::int64_t step = 0, atoms = 0;
  std::int32_t triclinic = 0;
  std::int32_t boundary[6] = {};
  double box[9] = {};
  std::int32_t perAtom = 0, unitsLength = 0, chunks = 0;
  std::string_view units, columns;
  char hasTime = 0;
  double time = 0;
};

BinaryHead readHead(BinaryReader& in) {
  BinaryHead h;
  std::int64_t step = in.read<std::int64_t>("step");
  if (step >= 0) {
    in.fail("no magic string: written before the format had column names, or not a binary "
            "dump; dump it again, or convert it with the engine's binary2txt tool");
  }
  if (step < -64) in.fail("not a binary dump (its first word is " + std::to_string(step) + ")");
  const std::string_view magic = in.text(static_cast<std::size_t>(-step), "magic string");
  if (std::find(std::begin(Magics), std::end(Magics), magic) == std::end(Magics)) {
    in.fail("unknown magic string '" + std::string(magic) + "'");
  }
  if (in.read<std::int32_t>("byte-order word") != 1) {
    in.fail("written in the other byte order; convert it on a machine of that order");
  }
  const auto revision = in.read<std::int32_t>("revision");
  if (revision < 2) in.fail("revision " + std::to_string(revision) + " has no column names");
  h.step = in.read<std::int64_t>("step");
  h.atoms = in.read<std::int64_t>("atom count");
  h.triclinic = in.read<std::int32_t>("triclinic flag");
  in.take(h.boundary, sizeof h.boundary, "boundary flags");
  in.take(h.box, sizeof(double) * (h.triclinic ? 9 : 6), "box");
  for (const double v : h.box) {
    if (!std::isfinite(v)) in.fail("a box bound or tilt that is not finite");
  }
  h.perAtom = in.read<std::int32_t>("values per atom");
  h.unitsLength = in.read<std::int32_t>("units");
  if (h.unitsLength < 0) in.fail("units of length " + std::to_string(h.unitsLength));
  h.units = in.text(static_cast<std::size_t>(h.unitsLength), "units");
  h.hasTime = in.read<char>("time flag");
  if (h.hasTime) h.time = in.read<double>("time");
  const auto columnsLength = in.read<std::int32_t>("column names");
  if (columnsLength < 0) in.fail("column names of length " + std::to_string(columnsLength));
  h.columns = in.text(static_cast<std::size_t>(columnsLength), "column names");
  h.chunks = in.read<std::int32_t>("chunk count");
  if (h.atoms < 0 || h.perAtom < 1 || h.chunks < 0) {
    in.fail("atom count " + std::to_string(h.atoms) + ", " + std::to_string(h.perAtom) +
            " values per atom, " + std::to_string(h.chunks) + " chunks");
  }
  return h;
}

}  // namespace

bool claimsLammpsBinary(std::string_view firstBytes) {
  if (firstBytes.size() < 16) return false;
  std::int64_t length;
  std::memcpy(&length, firstBytes.data(), sizeof length);
  for (const std::string_view magic : Magics) {
    if (length == -static_cast<std::int64_t>(magic.size()) &&
        firstBytes.substr(8, 8) == magic.substr(0, 8)) {
      return true;
    }
  }
  return false;
}

FrameSummary LammpsBinaryDecoder::decode(std::string_view bytes, const FrameOrigin& origin,
                                         std::int32_t k, FrameRow row, std::string& echo) const {
  // A frame of a one-file dump is named by its frame number.
  const std::string_view fileName = origin.logName.empty() ? origin.fileName : origin.logName;
  BinaryReader in(bytes, fileName);
  const BinaryHead head = readHead(in);
  const std::int64_t step = head.step, atoms = head.atoms;
  const std::int32_t triclinic = head.triclinic, perAtom = head.perAtom, chunks = head.chunks;
  const std::int32_t* boundary = head.boundary;
  const double* box = head.box;
  const std::int32_t unitsLength = head.unitsLength;
  const std::string_view units = head.units, columns = head.columns;
  const char hasTime = head.hasTime;
  const double time = head.time;

  // The header as the engine's text dump gives it, so that the box, the
  // column map and the echo are the text dump's.
  std::string header;
  if (unitsLength > 0) header += "ITEM: UNITS\n" + std::string(units) + "\n";
  if (hasTime) header += "ITEM: TIME\n" + exactRealText(time) + "\n";
  header += "ITEM: TIMESTEP\n" + std::to_string(step) + "\nITEM: NUMBER OF ATOMS\n" +
            std::to_string(atoms) + "\nITEM: BOX BOUNDS ";
  if (triclinic) header += "xy xz yz ";
  for (int a = 0; a < 3; ++a) {
    for (int side = 0; side < 2; ++side) {
      const std::int32_t b = boundary[2 * a + side];
      if (b < 0 || b > 3) in.fail("boundary flag " + std::to_string(b));
      header += "pfsm"[b];
    }
    header += a < 2 ? " " : "\n";
  }
  for (int a = 0; a < 3; ++a) {
    header += exactRealText(box[2 * a]);
    header += ' ';
    header += exactRealText(box[2 * a + 1]);
    if (triclinic) {
      header += ' ';
      header += exactRealText(box[6 + a]);
    }
    header += '\n';
  }
  header += "ITEM: ATOMS " + std::string(columns) + "\n";
  const FrameHeader parsed =
      parseRebuiltHeader(header, fileName, asRead_, row.image[0] != nullptr,
                         [&](const std::string& message) { in.fail(message); });
  const FrameLayout& layout = parsed.layout;
  std::vector<Column> map = layout.columns;
  if (layout.kind == LayoutKind::Fixed) {
    map = {Column::Id, Column::Type, Column::Px, Column::Py, Column::Pz,
           Column::Ix, Column::Iy, Column::Iz};
  }
  if (map.size() != static_cast<std::size_t>(perAtom)) {
    in.fail(std::to_string(map.size()) + " column names for " + std::to_string(perAtom) +
            " values per atom");
  }

  FrameSummary summary = headerSummary(parsed);
  if (!layout.hasType) row.type = nullptr;
  if (!layout.hasMol) row.mol = nullptr;
  if (!layout.keepsImages) std::fill(std::begin(row.image), std::end(row.image), nullptr);
  summary.hasImages = layout.keepsImages;
  std::fill(row.posx, row.posx + row.beads, std::numeric_limits<double>::quiet_NaN());
  const RecordTarget target{row, parsed.box, layout.form};

  // Where each value a record gives sits in it; a missing one reads the
  // record's spare zero at index width.
  const auto width = static_cast<std::size_t>(perAtom);
  std::size_t at[9];  // id type mol px py pz ix iy iz
  std::fill(std::begin(at), std::end(at), width);
  for (std::size_t f = 0; f < width; ++f) {
    const Column column = map[f];
    if (column != Column::Skip) at[static_cast<int>(column) - static_cast<int>(Column::Id)] = f;
  }
  std::int64_t record = 0;
  std::vector<double> values(width + 1, 0.0);
  for (std::int32_t c = 0; c < chunks; ++c) {
    const auto count = in.read<std::int32_t>("chunk size");
    if (count < 0 || static_cast<std::size_t>(count) % width != 0) {
      in.fail("chunk " + std::to_string(c + 1) + " holds " + std::to_string(count) +
              " values, not whole records of " + std::to_string(perAtom));
    }
    const std::int64_t records = count / perAtom;
    if (records > atoms - record) {
      in.fail("the chunks hold more than the " + std::to_string(atoms) + " atoms the header counts");
    }
    in.need(static_cast<std::size_t>(count) * sizeof(double), "records");
    // Records as read (--unwrap jumps) take the careful loop only.
    std::int64_t j = asRead_ ? 0 : storeWholeRecords(in.here(), records, width, at, target);
    in.skip(static_cast<std::size_t>(j) * width * sizeof(double));
    record += j;
    for (; j < records; ++j, ++record) {
      std::memcpy(values.data(), in.here(), width * sizeof(double));
      in.skip(width * sizeof(double));
      const double ints[3] = {values[at[0]], values[at[1]], values[at[2]]};
      const double p[3] = {values[at[3]], values[at[4]], values[at[5]]};
      const double i[3] = {values[at[6]], values[at[7]], values[at[8]]};
      // Integers travel as doubles: each must be one, within 2^53.
      std::int64_t whole[3];
      for (int n = 0; n < 3; ++n) {
        if (!(std::fabs(ints[n]) <= 9007199254740992.0) || std::trunc(ints[n]) != ints[n]) {
          in.fail("record " + std::to_string(record + 1) + ": " +
                  (n == 0 ? "id " : n == 1 ? "type " : "mol ") + exactRealText(ints[n]) +
                  " is not a whole number");
        }
        whole[n] = static_cast<std::int64_t>(ints[n]);
      }
      if (whole[0] < 1) {
        in.fail("record " + std::to_string(record + 1) + ": bead id " + std::to_string(whole[0]) +
                " is below 1");
      }
      if (whole[0] <= row.beads && !storeRecordOf(target, whole[0], whole[1], whole[2], p, i)) {
        if (row.image[0] && !imagesFit(i)) {
          in.fail("record " + std::to_string(record + 1) + ": image counts of bead " +
                  std::to_string(whole[0]) + " are not whole numbers within 32 bits");
        }
        in.fail("record " + std::to_string(record + 1) + ": unwrapped position of bead " +
                std::to_string(whole[0]) + " is not finite");
      }
    }
  }
  if (record != atoms) {
    in.fail("the chunks hold " + std::to_string(record) + " of the " + std::to_string(atoms) +
            " atoms the header counts");
  }
  const double* missing =
      std::find_if(row.posx, row.posx + row.beads, [](double v) { return std::isnan(v); });
  if (missing != row.posx + row.beads) {
    throw MsdError(ExitFailure, std::string(fileName) + ": no record for bead " +
                                    std::to_string(missing - row.posx + 1));
  }
  appendHeaderEcho(parsed, k, DeltaT_, echo);
  return summary;
}

std::vector<double> LammpsBinaryDecoder::namedColumn(std::string_view bytes, const FrameOrigin& origin,
                                                     std::int32_t beads, std::string_view name) const {
  const bool isMass = name == "mass";
  const std::string_view fileName = origin.logName.empty() ? origin.fileName : origin.logName;
  BinaryReader in(bytes, fileName);
  const BinaryHead head = readHead(in);
  const auto width = static_cast<std::size_t>(head.perAtom);
  std::size_t idAt = width, valueAt = width, names = 0;
  for (std::size_t at = 0; at < head.columns.size();) {
    at = head.columns.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(head.columns.find(' ', at), head.columns.size());
    const std::string_view column = head.columns.substr(at, end - at);
    if (column == "id") idAt = names;
    if (column == name) valueAt = names;
    ++names;
    at = end;
  }
  if (names != width || idAt == width || valueAt == width) return {};
  std::vector<double> values(static_cast<std::size_t>(std::max(beads, 0)), 0.0);
  std::vector<double> record(width);
  std::int64_t r = 0;
  for (std::int32_t c = 0; c < head.chunks; ++c) {
    const auto count = in.read<std::int32_t>("chunk size");
    if (count < 0 || static_cast<std::size_t>(count) % width != 0) return {};  // decode refuses it
    for (std::int64_t j = 0; j < count / head.perAtom; ++j, ++r) {
      in.take(record.data(), width * sizeof(double), "records");
      const double id = record[idAt], v = record[valueAt];
      if (!(id >= 1 && id <= beads) || std::trunc(id) != id) continue;
      if (!std::isfinite(v) || (isMass && v <= 0)) {
        in.fail("record " + std::to_string(r + 1) + ": bead " + exactRealText(id) +
                (isMass ? " has mass " : " has charge ") + exactRealText(v) +
                (isMass ? "; a mass must be a positive number" : "; a charge (q) must be a finite number"));
      }
      values[static_cast<std::size_t>(id) - 1] = v;  // a later record wins, as for the positions
    }
  }
  return values;
}

}  // namespace msd
