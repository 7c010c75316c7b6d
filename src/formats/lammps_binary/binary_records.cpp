#include "formats/lammps_binary/binary_records.h"

#include <cmath>
#include <cstring>

namespace msd {
namespace {

// Beyond 2^53 a double no longer holds every integer.
constexpr double WholeLimit = 9007199254740992.0;

bool whole(double v, std::int64_t& out) {
  if (!(std::fabs(v) <= WholeLimit)) return false;
  out = static_cast<std::int64_t>(v);
  return static_cast<double>(out) == v;
}

template <PositionForm Form, bool Tilted>
std::int64_t storeAs(const char* records, std::int64_t count, std::size_t width,
                     const std::size_t at[9], const RecordTarget& given) {
  // A copy whose form and box shape the compiler knows, so that unwrap's
  // choice leaves the loop.
  RecordTarget target = given;
  target.form = Form;
  target.box.tilted = Tilted;
  static constexpr double Zero = 0;
  // A missing value reads the same zero for every record.
  const char* from[9];
  std::size_t step[9];
  for (int n = 0; n < 9; ++n) {
    const bool held = at[n] < width;
    from[n] = held ? records + at[n] * sizeof(double) : reinterpret_cast<const char*>(&Zero);
    step[n] = held ? width * sizeof(double) : 0;
  }
  const auto value = [&](int n, std::int64_t j) {
    double v;
    std::memcpy(&v, from[n] + static_cast<std::size_t>(j) * step[n], sizeof v);
    return v;
  };
  const std::int32_t beads = target.row.beads;
  for (std::int64_t j = 0; j < count; ++j) {
    std::int64_t id, type, mol;
    if (!whole(value(0, j), id) || !whole(value(1, j), type) || !whole(value(2, j), mol) || id < 1) {
      return j;
    }
    if (id > beads) continue;
    const double p[3] = {value(3, j), value(4, j), value(5, j)};
    const double i[3] = {value(6, j), value(7, j), value(8, j)};
    if (!storeRecord(target, id, type, mol, p, i)) return j;
  }
  return count;
}

template <PositionForm Form>
std::int64_t storeIn(const char* records, std::int64_t count, std::size_t width,
                     const std::size_t at[9], const RecordTarget& target) {
  return target.box.tilted ? storeAs<Form, true>(records, count, width, at, target)
                           : storeAs<Form, false>(records, count, width, at, target);
}

}  // namespace

std::int64_t storeWholeRecords(const char* records, std::int64_t count, std::size_t width,
                               const std::size_t at[9], const RecordTarget& target) {
  switch (target.form) {
    case PositionForm::Wrapped:
      return storeIn<PositionForm::Wrapped>(records, count, width, at, target);
    case PositionForm::Unwrapped:
      return storeIn<PositionForm::Unwrapped>(records, count, width, at, target);
    case PositionForm::Scaled:
      return storeIn<PositionForm::Scaled>(records, count, width, at, target);
    case PositionForm::ScaledUnwrapped:
      return storeIn<PositionForm::ScaledUnwrapped>(records, count, width, at, target);
  }
  return 0;
}

}  // namespace msd
