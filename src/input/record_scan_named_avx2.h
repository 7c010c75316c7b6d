#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "input/frame_layout.h"
#include "input/record_scan_avx2.h"

namespace msd {

// The AVX2 path for named layouts: one record per line of up to 61 bytes,
// whatever its columns. One 64-byte window gives the field boundaries; the fields the layout reads go to slots as in today's AVX2
// path (at most 8 digits, no exponent, ids and integers without a sign)
// and are converted four at a time. Skipped columns may hold any word.
// Anything else returns nullptr and goes to the next path. Reads the
// RoomBefore bytes before p and up to NamedRoomAfter bytes from p.
namespace record_scan_avx2 {

inline constexpr std::ptrdiff_t NamedRoomAfter = 80;

// The fields of one line in one 64-byte window.
class LineFields {
 public:
  __attribute__((target("avx2,bmi,bmi2"))) explicit LineFields(const char* p) : p_(p) {
    constexpr char None = static_cast<char>(0xff);
    const __m256i whiteByLowBits =
        _mm256_setr_epi8(' ', None, None, None, None, None, None, None, None, '\t', '\n', '\v',
                         '\f', '\r', None, None, ' ', None, None, None, None, None, None, None,
                         None, '\t', '\n', '\v', '\f', '\r', None, None);
    std::uint64_t space = 0;
    for (int half = 0; half < 2; ++half) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
      const int shift = 32 * half;
      space |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(whiteByLowBits, v), v)), shift);
      newlines_ |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))), shift);
      points_ |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('.'))), shift);
      minus_ |= bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('-'))), shift);
    }
    const std::uint64_t text = ~space;
    starts_ = text & ~(text << 1);
    ends_ = text & ~(text >> 1);  // bit 63 may be a field cut off by the window
  }

  // The next field as an unsigned integer: its slot.
  __attribute__((target("avx2,bmi,bmi2"))) __m128i integer() {
    next();
    return slot(end_ + 1 - start_, 0);
  }

  // The next field as a real without a point; divisor gets 1 or -1.
  __attribute__((target("avx2,bmi,bmi2"))) __m128i wholeReal(double& divisor) {
    next();
    const std::int64_t sign = static_cast<std::int64_t>(minus_ >> start_) & 1;
    divisor = Divisors[sign][0];
    return slot(end_ + 1 - start_ - sign, 0);
  }

  // The next field as a real: its slot and divisor.
  __attribute__((target("avx2,bmi,bmi2"))) __m128i real(double& divisor) {
    next();
    const std::int64_t sign = static_cast<std::int64_t>(minus_ >> start_) & 1;
    const std::int64_t point = std::countr_zero(points_);
    const bool hasPoint = point <= end_;
    points_ = hasPoint ? points_ & (points_ - 1) : points_;
    const std::int64_t fraction = hasPoint ? end_ - point : 0;
    divisor = Divisors[sign][fraction & 15];
    return slot(end_ + 1 - start_ - sign - hasPoint, fraction);
  }

  // A column that is not read: any word. Points in it are its own.
  __attribute__((target("avx2,bmi,bmi2"))) void skip() {
    next();
    points_ &= ~((std::uint64_t{2} << end_) - 1);
  }

  // After the last field: the end of the record's line (past its newline),
  // or nullptr when the line goes on, holds a newline before its last
  // field, or leaves the window.
  __attribute__((target("bmi"))) const char* lineEnd() const {
    if (end_ > 61) return nullptr;
    const std::uint64_t before = (std::uint64_t{2} << end_) - 1;
    if (newlines_ & before) return nullptr;
    const std::uint64_t after = newlines_ & ~before;
    if (after == 0) return nullptr;
    const std::int64_t newline = std::countr_zero(after);
    if (std::countr_zero(starts_) < newline) return nullptr;
    return p_ + newline + 1;
  }

 private:
  static std::uint64_t bits(int mask, int shift) {
    return std::uint64_t{static_cast<std::uint32_t>(mask)} << shift;
  }

  __attribute__((target("bmi"))) void next() {
    // Past the window's fields, both fall back to 63: the line fails.
    start_ = std::countr_zero(starts_ | std::uint64_t{1} << 63);
    starts_ &= starts_ - 1;
    end_ = std::countr_zero(ends_ | std::uint64_t{1} << 63);
    ends_ &= ends_ - 1;
  }

  __attribute__((target("avx2"))) __m128i slot(std::int64_t n, std::int64_t fraction) {
    const __m128i text = _mm_xor_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + end_ - 14)), _mm_set1_epi8('0'));
    const std::uint64_t digits =
        n < 0 ? 15 : std::min(static_cast<std::uint64_t>(n), std::uint64_t{15});
    const auto* control = reinterpret_cast<const __m128i*>(Shuffles.control[digits][fraction & 15]);
    return _mm_shuffle_epi8(text, _mm_load_si128(control));
  }

  const char* p_;
  std::uint64_t starts_ = 0;
  std::uint64_t ends_ = 0;
  std::uint64_t newlines_ = 0;
  std::uint64_t points_ = 0;
  std::uint64_t minus_ = 0;
  std::int64_t start_ = 0;
  std::int64_t end_ = 0;
};

// One record of a named layout from the start of its line, as
// record_scan::namedRecord gives it.
__attribute__((target("avx2,bmi,bmi2"))) inline const char* namedRecord(
    const char* first, const char* p, const char* last, const Column* columns, std::size_t count,
    std::int64_t ints[3], double values[6]) {
  if (p - first < RoomBefore || last - p < NamedRoomAfter) return nullptr;
  LineFields fields(p);
  // Up to 9 columns are read (id type mol, 3 positions, 3 images): slots
  // in groups of four, then where each value goes.
  __m128i slots[12];
  alignas(32) double divisors[12];
  int where[12];
  int used = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const Column column = columns[c];
    if (column == Column::Skip) {
      fields.skip();
      continue;
    }
    if (used == 9) return nullptr;  // a name read twice cannot happen
    if (column <= Column::Mol) {
      slots[used] = fields.integer();
      divisors[used] = 1;
    } else if (column >= Column::Ix) {
      slots[used] = fields.wholeReal(divisors[used]);
    } else {
      slots[used] = fields.real(divisors[used]);
    }
    where[used] = static_cast<int>(column);
    ++used;
  }
  const char* end = fields.lineEnd();
  if (!end) return nullptr;
  // Fill the last group (used is at most 9, the arrays hold 12).
  for (int s = used; s < used + 3; ++s) {
    slots[s] = _mm_setzero_si128();
    divisors[s] = 1;
  }
  std::uint32_t notDigits = 0;
  alignas(32) double out[12];
  for (int g = 0; g < used; g += 4) {
    const __m128i v = slotValues(slots[g], slots[g + 1], slots[g + 2], slots[g + 3], notDigits);
    _mm256_store_pd(out + g, _mm256_div_pd(_mm256_cvtepi32_pd(v), _mm256_load_pd(divisors + g)));
  }
  if (notDigits != 0) return nullptr;
  for (int s = 0; s < used; ++s) {
    if (where[s] <= static_cast<int>(Column::Mol)) {
      ints[where[s] - static_cast<int>(Column::Id)] = static_cast<std::int64_t>(out[s]);
    } else {
      values[where[s] - static_cast<int>(Column::Px)] = out[s];
    }
  }
  return end;
}

}  // namespace record_scan_avx2
}  // namespace msd

#endif  // __x86_64__
