#include "formats/lammps_text/fast_records.h"

#include <limits>

#include "formats/lammps_text/record_scan.h"
#include "formats/lammps_text/record_scan_avx2.h"
#include "formats/lammps_text/record_scan_named_avx2.h"

namespace msd {
namespace {

#if defined(__x86_64__)
// The box as vectors, lane 3 unused.
struct VectorBox {
  __m256d lengths, lo;
};

__attribute__((target("avx2"))) VectorBox vectorBox(const FrameBox& box) {
  return {_mm256_set_pd(0.0, box.L[2], box.L[1], box.L[0]),
          _mm256_set_pd(0.0, box.lo[2], box.lo[1], box.lo[0])};
}

// storeRecord for a record in AVX2 form: each lane computed as the scalar
// formula computes it; a tilted box takes the scalar formulas.
__attribute__((target("avx2"), always_inline)) inline bool storeAvx2(
    const RecordTarget& target, const VectorBox& box, const record_scan_avx2::Record& r,
    std::int64_t mol) {
  if (target.box.tilted) {
    alignas(32) double positions[4], images[4];
    _mm256_store_pd(positions, r.positions);
    _mm256_store_pd(images, r.images);
    return storeRecord(target, r.id, r.type, mol, positions, images);
  }
  __m256d u = r.positions;
  switch (target.form) {
    case PositionForm::Wrapped:
      u = _mm256_add_pd(_mm256_mul_pd(box.lengths, r.images), r.positions);
      break;
    case PositionForm::Unwrapped:
      break;
    case PositionForm::Scaled:
      u = _mm256_add_pd(box.lo, _mm256_mul_pd(_mm256_add_pd(r.positions, r.images), box.lengths));
      break;
    case PositionForm::ScaledUnwrapped:
      u = _mm256_add_pd(box.lo, _mm256_mul_pd(r.positions, box.lengths));
      break;
  }
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(u, magnitude),
                                       _mm256_set1_pd(std::numeric_limits<double>::max()),
                                       _CMP_LE_OQ);
  if ((_mm256_movemask_pd(finite) & 7) != 7) return false;
  const FrameRow& row = target.row;
  const auto i = static_cast<std::size_t>(r.id - 1);
  const __m128d xy = _mm256_castpd256_pd128(u);
  _mm_storel_pd(row.posx + i, xy);
  _mm_storeh_pd(row.posy + i, xy);
  _mm_storel_pd(row.posz + i, _mm256_extractf128_pd(u, 1));
  if (row.type) row.type[i] = r.type;
  if (row.mol) row.mol[i] = mol;
  return true;
}

// Records that the AVX2 path takes, up to count of them; stops at the first
// it leaves (or that must go to the careful path) without touching it.
__attribute__((target("avx2,bmi,bmi2,popcnt"))) std::int64_t readRunAvx2(
    const char* first, const char*& p, const char* last, std::int64_t& line, std::int64_t count,
    const RecordTarget& target) {
  const VectorBox box = vectorBox(target.box);
  const std::int32_t beads = target.row.beads;
  const char* at = p;  // locals, so that they stay in registers
  std::int64_t lines = line;
  std::int64_t done = 0;
  for (; done < count; ++done) {
    record_scan_avx2::Record r;
    std::int64_t next = lines;
    const char* end = record_scan_avx2::readRecord(first, at, last, next, r);
    if (!end || r.id < 1) break;
    if (r.id <= beads && !storeAvx2(target, box, r, 0)) break;
    at = end;
    lines = next;
  }
  p = at;
  line = lines;
  return done;
}

// The same for a named layout whose columns read end at column Fields.
template <int Fields>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) std::int64_t readNamedRunAvx2(
    const char* first, const char*& p, const char* last, std::int64_t count,
    const RecordTarget& target, const record_scan_avx2::NamedPlan& plan) {
  const VectorBox box = vectorBox(target.box);
  const std::int32_t beads = target.row.beads;
  const char* at = p;
  std::int64_t done = 0;
  for (; done < count; ++done) {
    record_scan_avx2::Record r;
    std::int64_t mol = 0;
    const char* end = record_scan_avx2::namedRecord<Fields>(first, at, last, plan, r, mol);
    if (!end || r.id < 1) break;
    if (r.id <= beads && !storeAvx2(target, box, r, mol)) break;
    at = end;
  }
  p = at;
  return done;
}

using NamedRun = std::int64_t (*)(const char*, const char*&, const char*, std::int64_t,
                                  const RecordTarget&, const record_scan_avx2::NamedPlan&);

// The run for the plan, or nullptr where none fits.
NamedRun namedRunAvx2(const record_scan_avx2::NamedPlan& plan) {
  if (!plan.fits()) return nullptr;
  static constexpr NamedRun Runs[] = {
      readNamedRunAvx2<4>, readNamedRunAvx2<5>,  readNamedRunAvx2<6>,
      readNamedRunAvx2<7>, readNamedRunAvx2<8>,  readNamedRunAvx2<9>,
      readNamedRunAvx2<10>, readNamedRunAvx2<11>, readNamedRunAvx2<12>};
  return Runs[plan.fields - 4];
}
#endif

// One record by the portable path; false if it must go to the careful path.
bool readOne(const char*& p, const char* last, std::int64_t& line, const RecordTarget& target) {
  std::int64_t id = 0, type = 0;
  std::int64_t next = line;
  double field[6];  // x y z ix iy iz
  const char* end = record_scan::record(p, last, next, id, type, field);
  if (!end || id < 1) return false;
  if (id <= target.row.beads && !storeRecord(target, id, type, 0, field, field + 3)) return false;
  p = end;
  line = next;
  return true;
}

// The same for a record of a named layout.
bool readNamedOne(const char*& p, const char* last, std::int64_t& line, const RecordTarget& target,
                  const FrameLayout& layout) {
  std::int64_t ints[3] = {0, 0, 0};  // id type mol
  double values[6] = {0, 0, 0, 0, 0, 0};
  const char* end =
      record_scan::namedRecord(p, last, layout.columns.data(), layout.columns.size(), ints, values);
  if (!end || ints[0] < 1) return false;
  if (ints[0] <= target.row.beads &&
      !storeRecord(target, ints[0], ints[1], ints[2], values, values + 3)) {
    return false;
  }
  p = end;
  ++line;
  return true;
}

}  // namespace

RecordsTaken readFixedRecords(const char* first, const char*& p, const char* last,
                              std::int64_t& line, std::int64_t count, const RecordTarget& target,
                              RecordPath path) {
  if (target.row.image[0]) return readFixedImageRecords(first, p, last, line, count, target, path);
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
    if (!readOne(p, last, line, target)) break;
    ++taken.all;
  }
  return taken;
}

RecordsTaken readNamedRecords(const char* first, const char*& p, const char* last,
                              std::int64_t& line, std::int64_t count, const RecordTarget& target,
                              const FrameLayout& layout, RecordPath path) {
  if (target.row.image[0]) {
    return readNamedImageRecords(first, p, last, line, count, target, layout, path);
  }
  RecordsTaken taken;
  if (path == RecordPath::Careful) return taken;
#if defined(__x86_64__)
  const record_scan_avx2::NamedPlan plan(layout);
  const NamedRun run = path == RecordPath::Avx2 ? namedRunAvx2(plan) : nullptr;
#else
  (void)first;
#endif
  while (taken.all < count) {
#if defined(__x86_64__)
    if (run) {
      const std::int64_t records = run(first, p, last, count - taken.all, target, plan);
      taken.all += records;
      taken.vector += records;
      line += records;
      if (taken.all == count) break;
    }
#endif
    if (!readNamedOne(p, last, line, target, layout)) break;
    ++taken.all;
  }
  return taken;
}

}  // namespace msd
