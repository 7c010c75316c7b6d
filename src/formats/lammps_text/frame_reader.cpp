#include "formats/lammps_text/frame_reader.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "common/errors.h"
#include "formats/lammps_text/frame_header.h"
#include "formats/lammps_text/frame_text.h"
#include "formats/lammps_text/fast_records.h"
#include "formats/lammps_text/white_space.h"

namespace msd {
namespace {

// Marks cells that no record has written yet; unwrapped positions are
// finite, so it can never be a stored value.
constexpr double Unwritten = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void endOfRecords(const FrameText& frame, std::int64_t j, std::int64_t Ntot) {
  frame.fail("unexpected end of file after " + std::to_string(j) + " of " + std::to_string(Ntot) +
             " records");
}

void checkId(const FrameText& frame, std::int64_t line, std::int64_t id) {
  if (id < 1) frame.fail(line, "bead id " + std::to_string(id) + " is below 1");
}

void store(const FrameText& frame, const RecordTarget& target, std::int64_t line,
           std::int64_t id, std::int64_t type, std::int64_t mol, const double p[3],
           const double i[3]) {
  if (id <= target.row.beads && !storeRecordOf(target, id, type, mol, p, i)) {
    if (target.row.image[0] && !imagesFit(i)) {
      frame.fail(line, "image counts of bead " + std::to_string(id) +
                           " are not whole numbers within 32 bits");
    }
    frame.fail(line, "unwrapped position of bead " + std::to_string(id) + " is not finite");
  }
}

// The fixed layout, the careful way: eight fields, any white space between.
void readPositionalRecord(FrameText& frame, const RecordTarget& target, std::int64_t j,
                          std::int64_t Ntot) {
  std::int64_t recordLine = 0;
  std::int64_t id = 0, type = 0;
  double field[6];  // x y z ix iy iz
  for (int f = 0; f < 8; ++f) {
    if (!frame.skipSpace()) endOfRecords(frame, j, Ntot);
    if (f == 0) {
      recordLine = frame.line();
      id = frame.readInteger();
    } else if (f == 1) {
      type = frame.readInteger();
    } else {
      field[f - 2] = frame.readReal();
    }
  }
  checkId(frame, recordLine, id);
  store(frame, target, recordLine, id, type, 0, field, field + 3);
}

// A named layout, the careful way: one line, one field per column.
void readNamedRecord(FrameText& frame, const RecordTarget& target, const FrameLayout& layout,
                     std::int64_t j, std::int64_t Ntot) {
  const std::int64_t recordLine = frame.line();
  std::string_view line;
  if (!frame.readLine(line)) endOfRecords(frame, j, Ntot);
  FrameText fields(line, frame.fileName(), recordLine);
  std::size_t count = 0;
  for (FrameText words = fields; words.skipSpace(); words.skipWord()) ++count;
  if (count != layout.columns.size()) {
    frame.fail(recordLine, std::to_string(count) + " fields, but the ATOMS line names " +
                               std::to_string(layout.columns.size()) +
                               " columns (one record per line)");
  }
  std::int64_t ints[3] = {0, 0, 0};  // id type mol
  double values[6] = {0, 0, 0, 0, 0, 0};
  for (const Column column : layout.columns) {
    fields.skipSpace();
    switch (column) {
      case Column::Skip:
        fields.skipWord();
        break;
      case Column::Id:
      case Column::Type:
      case Column::Mol:
        ints[static_cast<int>(column) - static_cast<int>(Column::Id)] = fields.readInteger();
        break;
      default:
        values[static_cast<int>(column) - static_cast<int>(Column::Px)] = fields.readReal();
    }
  }
  checkId(frame, recordLine, ints[0]);
  store(frame, target, recordLine, ints[0], ints[1], ints[2], values, values + 3);
}

}  // namespace

FrameSummary headerSummary(const FrameHeader& header) {
  const FrameLayout& layout = header.layout;
  FrameSummary summary;
  summary.hasType = layout.hasType;
  summary.hasMol = layout.hasMol;
  summary.usesImages = layout.usesImages();
  summary.readsUnwrapped = layout.columnsRead == PositionForm::Unwrapped ||
                           layout.columnsRead == PositionForm::ScaledUnwrapped;
  std::copy(header.box.L, header.box.L + 3, summary.L);
  summary.clock = header.clock;
  summary.tilted = header.box.tilted;
  // One word, as the engine writes a unit style; anything else names none.
  const std::string_view units = header.unitsName;
  if (!units.empty() && units.size() < sizeof summary.units &&
      splitWords(units).size() == 1) {
    std::copy(units.begin(), units.end(), summary.units);
  }
  summary.xy = header.box.xy;
  summary.xz = header.box.xz;
  summary.yz = header.box.yz;
  return summary;
}

FrameSummary readFrame(std::string_view text, std::string_view fileName, std::int64_t firstLine,
                       std::int32_t k, std::int32_t DeltaT, FrameRow row, std::string& echo,
                       RecordPath path, bool asRead) {
  FrameText frame(text, fileName, firstLine);
  FrameHeader header = parseFrameHeader(frame, asRead);
  if (!row.image[0]) header.layout.dropImages();
  const FrameLayout& layout = header.layout;
  const std::int64_t Ntot = header.Ntot;

  FrameSummary summary = headerSummary(header);
  if (!layout.hasType) row.type = nullptr;
  if (!layout.hasMol) row.mol = nullptr;
  if (!layout.keepsImages) std::fill(std::begin(row.image), std::end(row.image), nullptr);
  summary.hasImages = layout.keepsImages;

  std::fill(row.posx, row.posx + row.beads, Unwritten);
  const RecordTarget target{row, header.box, layout.form};
  for (std::int64_t j = 0; j < Ntot; ++j) {
    const char* start = frame.position();
    std::int64_t startLine = frame.line();
    const RecordsTaken fast =
        layout.kind == LayoutKind::Fixed
            ? readFixedRecords(text.data(), start, frame.end(), startLine, Ntot - j, target, path)
            : readNamedRecords(text.data(), start, frame.end(), startLine, Ntot - j, target,
                               layout, path);
    frame.moveTo(start, startLine);
    summary.fastRecords += fast.all;
    summary.vectorRecords += fast.vector;
    j += fast.all;
    if (j == Ntot) break;
    // The careful path reads this record and gives the verdict.
    if (layout.kind == LayoutKind::Named) {
      readNamedRecord(frame, target, layout, j, Ntot);
    } else {
      readPositionalRecord(frame, target, j, Ntot);
    }
  }

  const double* missing =
      std::find_if(row.posx, row.posx + row.beads, [](double v) { return std::isnan(v); });
  if (missing != row.posx + row.beads) {
    throw MsdError(ExitFailure, std::string(fileName) + ": no record for bead " +
                                    std::to_string(missing - row.posx + 1));
  }
  appendHeaderEcho(header, k, DeltaT, echo);
  return summary;
}

}  // namespace msd
