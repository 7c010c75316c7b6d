#include "common/real_format_fast.h"

#include <cstdint>
#include <cstring>

namespace msd {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t PowersOfTen[] = {1ULL,
                                         10ULL,
                                         100ULL,
                                         1000ULL,
                                         10000ULL,
                                         100000ULL,
                                         1000000ULL,
                                         10000000ULL,
                                         100000000ULL,
                                         1000000000ULL,
                                         10000000000ULL,
                                         100000000000ULL,
                                         1000000000000ULL,
                                         10000000000000ULL,
                                         100000000000000ULL,
                                         1000000000000000ULL,
                                         10000000000000000ULL,
                                         100000000000000000ULL,
                                         1000000000000000000ULL,
                                         10000000000000000000ULL};

Wide powerOfTen(int n) {  // n in 0 .. 38
  return n < 20 ? Wide{PowersOfTen[n]} : Wide{PowersOfTen[n - 19]} * PowersOfTen[19];
}

constexpr int Digits = 6;  // %g's default precision

// floor(m 2^e 10^s) and whether the rest is below, at or above one half:
// -1, 0 or 1. False when an operand would not fit in 127 bits.
bool scale(std::uint64_t m, int e, int s, std::uint64_t& q, int& rest) {
  // t = (m 10^a 2^b) / (10^c 2^d)
  const int a = s > 0 ? s : 0, c = s < 0 ? -s : 0;
  const int b = e > 0 ? e : 0, d = e < 0 ? -e : 0;
  if (a > 22 || b > 40 || d > 126 || (a > 0 && b > 0)) return false;
  const Wide numerator = (Wide{m} * powerOfTen(a)) << b;  // below 2^127
  if (c == 0) {
    q = static_cast<std::uint64_t>(numerator >> d);
    const Wide remainder = numerator - (Wide{q} << d);
    const Wide half = d > 0 ? Wide{1} << (d - 1) : 0;
    rest = d == 0 ? -1 : remainder < half ? -1 : remainder == half ? 0 : 1;
    return (numerator >> d) < (Wide{1} << 63);
  }
  if (c > 19 || d > 60) return false;
  const Wide denominator = powerOfTen(c) << d;
  const Wide quotient = numerator / denominator;
  const Wide remainder = numerator - quotient * denominator;
  q = static_cast<std::uint64_t>(quotient);
  rest = 2 * remainder < denominator ? -1 : 2 * remainder == denominator ? 0 : 1;
  return true;
}

char* writeDigits(char* out, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + count;
}

}  // namespace

char* formatRealFastPath(char* first, double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  char* out = first;
  if (bits >> 63) *out++ = '-';
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0 && fraction == 0) {
    *out++ = '0';
    return out;
  }
  if (biased == 0 || biased == 0x7ff) return nullptr;  // subnormal, infinite, not a number
  const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
  const int e = biased - 1075;  // |x| = m 2^e
  // The decimal exponent X of |x| is X0 or X0 + 1 (log10 2 < 0.30103).
  const int binary = biased - 1023;
  int X = (binary * 78913) >> 18;  // floor(binary log10 2) for |binary| < 2^11
  if (X < -17 || X > 20) return nullptr;
  std::uint64_t q;
  int rest;
  ++X;
  if (!scale(m, e, Digits - 1 - X, q, rest)) return nullptr;
  if (q < PowersOfTen[Digits - 1]) {
    --X;
    if (!scale(m, e, Digits - 1 - X, q, rest)) return nullptr;
  }
  if (q < PowersOfTen[Digits - 1] || q >= PowersOfTen[Digits]) return nullptr;
  if (rest > 0 || (rest == 0 && (q & 1))) ++q;
  if (q == PowersOfTen[Digits]) {
    q = PowersOfTen[Digits - 1];
    ++X;
  }
  auto digits = static_cast<std::uint32_t>(q);
  int kept = Digits;  // trailing zeros dropped
  while (kept > 1 && digits % 10 == 0) {
    digits /= 10;
    --kept;
  }
  if (X < -4 || X >= Digits) {
    *out = static_cast<char>('0' + digits / PowersOfTen[kept - 1]);
    ++out;
    if (kept > 1) {
      *out++ = '.';
      out = writeDigits(out, static_cast<std::uint32_t>(digits % PowersOfTen[kept - 1]), kept - 1);
    }
    *out++ = 'e';
    *out++ = X < 0 ? '-' : '+';
    const int magnitude = X < 0 ? -X : X;
    return writeDigits(out, static_cast<std::uint32_t>(magnitude), 2);  // |X| < 100
  }
  if (X >= 0) {
    const int whole = X + 1;
    if (kept <= whole) {
      return writeDigits(out, digits * static_cast<std::uint32_t>(PowersOfTen[whole - kept]), whole);
    }
    out = writeDigits(out, static_cast<std::uint32_t>(digits / PowersOfTen[kept - whole]), whole);
    *out++ = '.';
    return writeDigits(out, static_cast<std::uint32_t>(digits % PowersOfTen[kept - whole]), kept - whole);
  }
  *out++ = '0';
  *out++ = '.';
  for (int z = 0; z < -X - 1; ++z) *out++ = '0';
  return writeDigits(out, digits, kept);
}

}  // namespace msd
