#include "common/number_format.h"

#include <charconv>

#include "common/real_format_fast.h"

namespace msd {

char* formatReal(char* first, double x) {
  if (char* end = formatRealFastPath(first, x)) return end;
  return std::to_chars(first, first + MaxNumberChars, x,
                       std::chars_format::general, 6)
      .ptr;
}

char* formatInteger(char* first, std::int64_t value) {
  return std::to_chars(first, first + MaxNumberChars, value).ptr;
}

void appendReal(std::string& out, double x) {
  char text[MaxNumberChars];
  out.append(text, formatReal(text, x));
}

void appendInteger(std::string& out, std::int64_t value) {
  char text[MaxNumberChars];
  out.append(text, formatInteger(text, value));
}

std::string realText(double x) {
  std::string out;
  appendReal(out, x);
  return out;
}

std::string exactRealText(double x) {
  char text[MaxNumberChars];
  const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 17).ptr;
  return std::string(text, end);
}

}  // namespace msd
