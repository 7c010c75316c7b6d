#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace msd {

class FrameText;

// Which coordinates the records give, in the order they are preferred.
enum class PositionForm {
  Wrapped,          // x y z with ix iy iz
  Unwrapped,        // xu yu zu
  Scaled,           // xs ys zs with ix iy iz
  ScaledUnwrapped,  // xsu ysu zsu
};

// What one column of a named layout holds. Values are read into
// value[Px..Iz] of a record.
enum class Column : std::uint8_t { Skip, Id, Type, Mol, Px, Py, Pz, Ix, Iy, Iz };

// How records are laid out.
enum class LayoutKind {
  Fixed,  // id type x y z ix iy iz, fields separated by any white space, line ends included
  Named,  // the columns the ATOMS line names, one record per line
};

// The record layout, parsed once from the ATOMS line.
struct FrameLayout {
  LayoutKind kind = LayoutKind::Fixed;
  PositionForm form = PositionForm::Wrapped;
  // The columns the positions are read from: form's own, except that
  // positions kept as read (see parseAtomsLine) read x y z or xs ys zs
  // without their image counts.
  PositionForm columnsRead = PositionForm::Wrapped;
  std::vector<Column> columns;  // Named: one entry per column
  bool hasType = true;
  bool hasMol = false;
  // Positions kept as read, with their image counts read beside them (for
  // unwrapping by jumps with the counts' changes).
  bool keepsImages = false;

  bool usesImages() const {
    return form == PositionForm::Wrapped || form == PositionForm::Scaled;
  }
  // Where nothing keeps the image counts: their columns are not read.
  void dropImages();
  // The columns read, for the echo: "id type xu yu zu".
  std::string readColumns() const;
};

// The layout that line 9 (`line`, line `lineNumber` of the file) names:
// `ITEM: ATOMS` and column names. A line that names no columns, or names
// exactly id type x y z ix iy iz, gives the fixed layout. Throws MsdError
// (status 1) for names that give no id or no usable positions. asRead: the
// positions are kept as the records give them, for unwrapping by jumps:
// x y z (preferred, image counts unread), else xs ys zs (put in the box),
// else xu yu zu, else xsu ysu zsu; with x y z or xs ys zs, ix iy iz too
// where the line names them (keepsImages).
FrameLayout parseAtomsLine(std::string_view line, const FrameText& text, std::int64_t lineNumber,
                           bool asRead = false);

}  // namespace msd
