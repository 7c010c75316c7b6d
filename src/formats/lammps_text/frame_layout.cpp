#include "formats/lammps_text/frame_layout.h"

#include <algorithm>
#include <array>

#include "formats/lammps_text/frame_text.h"
#include "formats/lammps_text/white_space.h"

namespace msd {
namespace {

// The names that are read together: a position form needs all three axes.
enum class ColumnSet { Id, Type, Mol, Wrapped, Unwrapped, Scaled, ScaledUnwrapped, Images };

struct Name {
  std::string_view name;
  Column column;
  ColumnSet set;
};

using S = ColumnSet;
constexpr std::array<Name, 18> Names{{
    {"id", Column::Id, S::Id}, {"type", Column::Type, S::Type}, {"mol", Column::Mol, S::Mol},
    {"x", Column::Px, S::Wrapped}, {"y", Column::Py, S::Wrapped}, {"z", Column::Pz, S::Wrapped},
    {"xu", Column::Px, S::Unwrapped}, {"yu", Column::Py, S::Unwrapped},
    {"zu", Column::Pz, S::Unwrapped},
    {"xs", Column::Px, S::Scaled}, {"ys", Column::Py, S::Scaled}, {"zs", Column::Pz, S::Scaled},
    {"xsu", Column::Px, S::ScaledUnwrapped}, {"ysu", Column::Py, S::ScaledUnwrapped},
    {"zsu", Column::Pz, S::ScaledUnwrapped},
    {"ix", Column::Ix, S::Images}, {"iy", Column::Iy, S::Images}, {"iz", Column::Iz, S::Images},
}};

// The set each PositionForm, in its order, reads its positions from.
constexpr ColumnSet PositionSets[] = {S::Wrapped, S::Unwrapped, S::Scaled, S::ScaledUnwrapped};

constexpr std::array<std::string_view, 8> FixedColumns{"id", "type", "x", "y", "z",
                                                       "ix", "iy", "iz"};

std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (const std::string_view n : names) {
    if (!out.empty()) out += ' ';
    out += n;
  }
  return out;
}

}  // namespace

std::string FrameLayout::readColumns() const {
  static constexpr std::string_view Positions[] = {"x y z", "xu yu zu", "xs ys zs", "xsu ysu zsu"};
  std::string out = "id";
  if (hasType) out += " type";
  if (hasMol) out += " mol";
  out += ' ';
  out += Positions[static_cast<int>(columnsRead)];
  if (usesImages() || keepsImages) out += " ix iy iz";
  return out;
}

void FrameLayout::dropImages() {
  // Positions unwrapped with the counts still read them.
  if (!keepsImages) return;
  keepsImages = false;
  for (Column& c : columns) {
    if (c == Column::Ix || c == Column::Iy || c == Column::Iz) c = Column::Skip;
  }
}

FrameLayout parseAtomsLine(std::string_view line, const FrameText& text, std::int64_t lineNumber,
                           bool asRead) {
  FrameLayout layout;
  // The fixed layout's x y z as they are, beside their image counts.
  if (asRead) {
    layout.form = PositionForm::Unwrapped;
    layout.keepsImages = true;
  }
  const std::vector<std::string_view> all = splitWords(line);
  if (all.size() < 3 || all[0] != "ITEM:" || all[1] != "ATOMS") return layout;
  const std::vector<std::string_view> names(all.begin() + 2, all.end());
  if (std::equal(names.begin(), names.end(), FixedColumns.begin(), FixedColumns.end())) {
    return layout;
  }

  // Where each recognised name sits; -1 when absent.
  std::array<int, Names.size()> at;
  at.fill(-1);
  for (std::size_t c = 0; c < names.size(); ++c) {
    for (std::size_t n = 0; n < Names.size(); ++n) {
      if (names[c] != Names[n].name) continue;
      if (at[n] >= 0) {
        text.fail(lineNumber, "column " + std::string(names[c]) + " appears twice in the ATOMS line");
      }
      at[n] = static_cast<int>(c);
    }
  }
  const auto complete = [&](ColumnSet set) {
    bool all3 = true;
    for (std::size_t n = 0; n < Names.size(); ++n) {
      if (Names[n].set == set && at[n] < 0) all3 = false;
    }
    return all3;
  };
  const std::string found = " (columns: " + joined(names) + ")";
  if (!complete(S::Id)) text.fail(lineNumber, "no id column in the ATOMS line" + found);
  const bool images = complete(S::Images);
  if (asRead) {
    const PositionForm order[] = {PositionForm::Wrapped, PositionForm::Scaled,
                                  PositionForm::Unwrapped, PositionForm::ScaledUnwrapped};
    bool chosen = false;
    for (const PositionForm f : order) {
      if (chosen || !complete(PositionSets[static_cast<int>(f)])) continue;
      chosen = true;
      layout.columnsRead = f;
      layout.form = f == PositionForm::Scaled || f == PositionForm::ScaledUnwrapped
                        ? PositionForm::ScaledUnwrapped
                        : PositionForm::Unwrapped;
    }
    if (!chosen) {
      text.fail(lineNumber, "no positions in the ATOMS line" + found +
                                ": it needs x y z, xs ys zs, xu yu zu or xsu ysu zsu");
    }
    layout.keepsImages = images && (layout.columnsRead == PositionForm::Wrapped ||
                                    layout.columnsRead == PositionForm::Scaled);
  } else if (complete(S::Wrapped) && images) {
    layout.form = PositionForm::Wrapped;
  } else if (complete(S::Unwrapped)) {
    layout.form = PositionForm::Unwrapped;
  } else if (complete(S::Scaled) && images) {
    layout.form = PositionForm::Scaled;
  } else if (complete(S::ScaledUnwrapped)) {
    layout.form = PositionForm::ScaledUnwrapped;
  } else if (complete(S::Wrapped)) {
    text.fail(lineNumber,
              "no image counts (ix iy iz) for the wrapped positions x y z; dump xu yu zu or add "
              "ix iy iz, or give --unwrap jumps");
  } else if (complete(S::Scaled)) {
    text.fail(lineNumber,
              "no image counts (ix iy iz) for the scaled positions xs ys zs; dump xsu ysu zsu or "
              "add ix iy iz, or give --unwrap jumps");
  } else {
    text.fail(lineNumber,
              "no positions in the ATOMS line" + found +
                  ": it needs x y z with ix iy iz, xu yu zu, xs ys zs with ix iy iz, or xsu ysu zsu");
  }

  if (!asRead) layout.columnsRead = layout.form;
  layout.kind = LayoutKind::Named;
  const ColumnSet positions = PositionSets[static_cast<int>(layout.columnsRead)];
  layout.columns.assign(names.size(), Column::Skip);
  for (std::size_t n = 0; n < Names.size(); ++n) {
    const ColumnSet set = Names[n].set;
    const bool used = set == S::Id || set == S::Type || set == S::Mol || set == positions ||
                      (set == S::Images && (layout.usesImages() || layout.keepsImages));
    if (used && at[n] >= 0) layout.columns[static_cast<std::size_t>(at[n])] = Names[n].column;
  }
  layout.hasType = at[1] >= 0;
  layout.hasMol = at[2] >= 0;
  return layout;
}

}  // namespace msd
