#include "formats/lammps_text/fast_records.h"

#include "formats/lammps_text/record_scan.h"
#include "formats/lammps_text/record_scan_avx2.h"

namespace msd {
namespace {

#if defined(__x86_64__)
// The fixed layout's AVX2 records, stored with the scalar formulas.
__attribute__((target("avx2,bmi,bmi2,popcnt"))) std::int64_t readRunAvx2(
    const char* first, const char*& p, const char* last, std::int64_t& line, std::int64_t count,
    const RecordTarget& target) {
  const std::int32_t beads = target.row.beads;
  std::int64_t done = 0;
  for (; done < count; ++done) {
    record_scan_avx2::Record r;
    std::int64_t next = line;
    const char* end = record_scan_avx2::readRecord(first, p, last, next, r);
    if (!end || r.id < 1) break;
    if (r.id <= beads) {
      alignas(32) double positions[4], images[4];
      _mm256_store_pd(positions, r.positions);
      _mm256_store_pd(images, r.images);
      if (!storeRecordImages(target, r.id, r.type, 0, positions, images)) break;
    }
    p = end;
    line = next;
  }
  return done;
}
#endif

}  // namespace

RecordsTaken readFixedImageRecords(const char* first, const char*& p, const char* last,
                                   std::int64_t& line, std::int64_t count,
                                   const RecordTarget& target, RecordPath path) {
  RecordsTaken taken;
  if (path == RecordPath::Careful) return taken;
  while (taken.all < count) {
#if defined(__x86_64__)
    if (path == RecordPath::Avx2) {
      const std::int64_t run = readRunAvx2(first, p, last, line, count - taken.all, target);
      taken.all += run;
      taken.vector += run;
      if (taken.all == count) break;
    }
#else
    (void)first;
#endif
    std::int64_t id = 0, type = 0;
    std::int64_t next = line;
    double field[6];  // x y z ix iy iz
    const char* end = record_scan::record(p, last, next, id, type, field);
    if (!end || id < 1) break;
    if (id <= target.row.beads && !storeRecordImages(target, id, type, 0, field, field + 3)) break;
    p = end;
    line = next;
    ++taken.all;
  }
  return taken;
}

RecordsTaken readNamedImageRecords(const char*, const char*& p, const char* last,
                                   std::int64_t& line, std::int64_t count,
                                   const RecordTarget& target, const FrameLayout& layout,
                                   RecordPath path) {
  RecordsTaken taken;
  if (path == RecordPath::Careful) return taken;
  for (; taken.all < count; ++taken.all) {
    std::int64_t ints[3] = {0, 0, 0};  // id type mol
    double values[6] = {0, 0, 0, 0, 0, 0};
    const char* end = record_scan::namedRecord(p, last, layout.columns.data(),
                                               layout.columns.size(), ints, values);
    if (!end || ints[0] < 1) break;
    if (ints[0] <= target.row.beads &&
        !storeRecordImages(target, ints[0], ints[1], ints[2], values, values + 3)) {
      break;
    }
    p = end;
    ++line;
  }
  return taken;
}

}  // namespace msd
