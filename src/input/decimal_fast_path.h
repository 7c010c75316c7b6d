#pragma once

#include <cstdint>

#include "input/white_space.h"

namespace msd {

// The exact fast path for decimal reals (Clinger): a decimal of at most 19
// significant digits, mantissa m <= 2^53 and decimal exponent |e| <= 22 is
// exactly double(m) * 10^e or double(m) / 10^e, since both operands are exact
// doubles and the one operation rounds correctly. That covers every %g
// field of a frame file.
//
// Reads digits, an optional point and fraction, an optional exponent (e or
// E, optional sign, digits) from first, no sign, followed by white space or
// last. On success stores the nonnegative value and returns the end of the
// number; otherwise returns nullptr and the caller must take the general
// path, which also decides whether the text is a number at all.
inline const char* parseDecimalFastPath(const char* first, const char* last, double& value) {
  static constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int MaxDigits = 19;  // any 19 digits fit in a uint64
  const auto digitAt = [](const char* p) { return static_cast<unsigned>(*p - '0'); };
  const char* p = first;
  std::uint64_t m = 0;
  int digits = 0;  // significant digits taken, leading zeros excluded
  int exponent = 0;
  bool any = false;
  for (; p != last && digitAt(p) < 10; ++p) {
    any = true;
    if (m == 0 && *p == '0') continue;
    if (digits == MaxDigits) return nullptr;
    m = m * 10 + digitAt(p);
    ++digits;
  }
  if (p != last && *p == '.') {
    for (++p; p != last && digitAt(p) < 10; ++p) {
      any = true;
      --exponent;
      if (m == 0 && *p == '0') continue;
      if (digits == MaxDigits) return nullptr;
      m = m * 10 + digitAt(p);
      ++digits;
    }
  }
  if (!any) return nullptr;
  if (p != last && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = p != last && *p == '-';
    if (p != last && (*p == '-' || *p == '+')) ++p;
    if (p == last || digitAt(p) >= 10) return nullptr;
    int e = 0;
    for (; p != last && digitAt(p) < 10; ++p) {
      if (e > 9999) return nullptr;
      e = e * 10 + static_cast<int>(digitAt(p));
    }
    exponent += negative ? -e : e;
  }
  if (p != last && !isSpace(*p)) return nullptr;
  if (m == 0) {
    value = 0;
    return p;
  }
  if (m > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return nullptr;
  const auto mantissa = static_cast<double>(m);
  value = exponent < 0 ? mantissa / PowersOfTen[-exponent] : mantissa * PowersOfTen[exponent];
  return p;
}

}  // namespace msd
