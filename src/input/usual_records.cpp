#include "input/usual_records.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "input/record_scan.h"
#include "input/record_scan_avx2.h"
#include "input/record_scan_named_avx2.h"

namespace msd {
namespace {

#if defined(__x86_64__)
// Records that the AVX2 path takes, up to count of them; stops at the first
// it leaves (or that must go to the careful path) without touching it.
__attribute__((target("avx2,bmi,bmi2,popcnt"))) std::int64_t readRunAvx2(
    const char* first, const char*& p, const char* last, std::int64_t& line, std::int64_t count,
    const RecordTarget& target) {
  const __m256d lengths = _mm256_set_pd(0.0, target.box.L[2], target.box.L[1], target.box.L[0]);
  const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const FrameRow row = target.row;
  const bool tilted = target.box.tilted;
  const char* at = p;  // locals, so that they stay in registers
  std::int64_t lines = line;
  std::int64_t done = 0;
  for (; done < count; ++done) {
    record_scan_avx2::Record r;
    std::int64_t next = lines;
    const char* end = record_scan_avx2::readRecord(first, at, last, next, r);
    if (!end || r.id < 1) break;
    if (r.id <= row.beads) {
      if (tilted) {
        alignas(32) double positions[4], images[4];
        _mm256_store_pd(positions, r.positions);
        _mm256_store_pd(images, r.images);
        if (!storeRecord(target, r.id, r.type, 0, positions, images)) break;
      } else {
        // Lx * ix + x and so on, lane by lane as the scalar code computes it.
        const __m256d u = _mm256_add_pd(_mm256_mul_pd(lengths, r.images), r.positions);
        const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(u, magnitude), largest, _CMP_LE_OQ);
        if (_mm256_movemask_pd(finite) != 0xf) break;
        const auto i = static_cast<std::size_t>(r.id - 1);
        const __m128d xy = _mm256_castpd256_pd128(u);
        _mm_storel_pd(row.posx + i, xy);
        _mm_storeh_pd(row.posy + i, xy);
        _mm_storel_pd(row.posz + i, _mm256_extractf128_pd(u, 1));
        if (row.type) row.type[i] = r.type;
      }
    }
    at = end;
    lines = next;
  }
  p = at;
  line = lines;
  return done;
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

}  // namespace

std::int64_t readUsualRecords(const char* first, const char*& p, const char* last,
                              std::int64_t& line, std::int64_t count, const RecordTarget& target,
                              RecordPath path) {
  if (path == RecordPath::Careful) return 0;
  std::int64_t done = 0;
  while (done < count) {
#if defined(__x86_64__)
    if (path == RecordPath::Avx2) {
      done += readRunAvx2(first, p, last, line, count - done, target);
      if (done == count) break;
    }
#else
    (void)first;
#endif
    if (!readOne(p, last, line, target)) break;
    ++done;
  }
  return done;
}

std::int64_t readNamedRecords(const char* first, const char*& p, const char* last,
                              std::int64_t& line, std::int64_t count, const RecordTarget& target,
                              const FrameLayout& layout, RecordPath path) {
  if (path == RecordPath::Careful) return 0;
  const Column* columns = layout.columns.data();
  const std::size_t width = layout.columns.size();
  const std::int32_t beads = target.row.beads;
#if defined(__x86_64__)
  // Only where the lines fit its window, judged by the first one.
  const void* newline =
      std::memchr(p, '\n', static_cast<std::size_t>(std::min<std::ptrdiff_t>(last - p, 64)));
  const bool avx2 = path == RecordPath::Avx2 && newline && static_cast<const char*>(newline) - p < 62;
#else
  (void)first;
#endif
  std::int64_t done = 0;
  for (; done < count; ++done) {
    std::int64_t ints[3] = {0, 0, 0};  // id type mol
    double values[6] = {0, 0, 0, 0, 0, 0};
    const char* end = nullptr;
#if defined(__x86_64__)
    if (avx2) end = record_scan_avx2::namedRecord(first, p, last, columns, width, ints, values);
#endif
    if (!end) end = record_scan::namedRecord(p, last, columns, width, ints, values);
    if (!end || ints[0] < 1) break;
    if (ints[0] <= beads && !storeRecord(target, ints[0], ints[1], ints[2], values, values + 3)) {
      break;
    }
    p = end;
    ++line;
  }
  return done;
}

}  // namespace msd
